// mGBA's Game Boy core driven one step at a time, with hooks on its memory.
//
// Where each fact comes from: mGBA's CPU reads the instruction stream
// (opcode and operands) through cpu->memory.cpuLoad8, data through
// cpu->memory.load8 and writes through cpu->memory.store8; core->step runs
// exactly one instruction, or one interrupt dispatch, which fetches nothing.
// So the first cpuLoad8 of a step is the opcode fetch, the count of them is
// the instruction's length, and the bank mapped at that moment is the one it
// came from. Reading cpu->pc between steps would not do: a step may start
// with an interrupt dispatch instead of the instruction at pc.
//
// mGBA swaps cpuLoad8 for a faster reader of the region pc is in whenever pc
// moves to another region (setActiveRegion); the hook keeps the reader it
// chose and stays in front of it.
#include "emulator/emulation.h"

#include <mgba-util/vfs.h>
#include <mgba/core/core.h>
#include <mgba/core/log.h>
#include <mgba/internal/gb/gb.h>
#include <mgba/internal/sm83/sm83.h>

#include <cstdlib>

namespace tovik::emulator {
namespace {

constexpr uint32_t kBankSize = 0x4000;
constexpr int64_t kClockTime = 946684800000;  // the clock chip's fixed time: 2000-01-01, in ms

// mGBA logs game errors (undefined opcodes, the halt bug) to stderr
// otherwise; the run is quiet.
void IgnoreLog(mLogger*, int, mLogLevel, const char*, va_list) {}
mLogger gQuietLogger = {IgnoreLog, nullptr};

} // namespace

struct EmulationCore {
    mCore* core = nullptr;
    GB* gb = nullptr;
    SM83Core* cpu = nullptr;
    size_t romSize = 0;
    MemoryWatcher* watcher = nullptr;
    std::unique_ptr<color_t[]> screen;

    // mGBA's own readers and writer, called by the hooks.
    uint8_t (*fetch)(SM83Core*, uint16_t) = nullptr;
    void (*setRegion)(SM83Core*, uint16_t) = nullptr;
    uint8_t (*load)(SM83Core*, uint16_t) = nullptr;
    void (*store)(SM83Core*, uint16_t, int8_t) = nullptr;

    Step step;  // the step being run
    bool fetching = false;

    ~EmulationCore()
    {
        if (!core)
            return;
        if (cpu) {  // mGBA's own pointers back before it tears down
            cpu->memory.cpuLoad8 = fetch;
            cpu->memory.setActiveRegion = setRegion;
            cpu->memory.load8 = load;
            cpu->memory.store8 = store;
        }
        core->unloadROM(core);
        mCoreConfigDeinit(&core->config);
        core->deinit(core);
    }

    // The ROM offset that CPU address `address` reads now, or -1.
    int32_t RomOffset(uint16_t address) const
    {
        uint32_t offset = 0;
        if (address < kBankSize)
            offset = uint32_t(gb->memory.currentBank0) * kBankSize + address;
        else if (address < 2 * kBankSize)
            offset = uint32_t(gb->memory.currentBank) * kBankSize + (address - kBankSize);
        else
            return -1;  // RAM, HRAM: not the ROM
        return offset < romSize ? int32_t(offset) : -1;
    }
};

namespace {

thread_local EmulationCore* tCore = nullptr;

uint8_t HookedFetch(SM83Core* cpu, uint16_t address)
{
    EmulationCore& c = *tCore;
    c.fetching = true;
    const uint8_t value = c.fetch(cpu, address);
    c.fetching = false;
    if (c.step.length++ == 0) {
        c.step.pc = address;
        c.step.romOffset = c.RomOffset(address);
        c.step.opcode = value;
    }
    return value;
}

// Puts the fetch hook in front of whatever reader mGBA has chosen last.
void HookFetch(SM83Core* cpu)
{
    if (cpu->memory.cpuLoad8 != HookedFetch) {
        tCore->fetch = cpu->memory.cpuLoad8;
        cpu->memory.cpuLoad8 = HookedFetch;
    }
}

void HookedSetRegion(SM83Core* cpu, uint16_t address)
{
    tCore->setRegion(cpu, address);
    HookFetch(cpu);
}

uint8_t HookedLoad(SM83Core* cpu, uint16_t address)
{
    EmulationCore& c = *tCore;
    const uint8_t value = c.load(cpu, address);
    if (!c.fetching && c.watcher) {
        if (const int32_t offset = c.RomOffset(address); offset >= 0)
            c.watcher->ReadRom(uint32_t(offset), value);
    }
    return value;
}

void HookedStore(SM83Core* cpu, uint16_t address, int8_t value)
{
    EmulationCore& c = *tCore;
    c.store(cpu, address, value);
    if (c.watcher)
        c.watcher->Stored(address, uint8_t(value));
}

// A core holding `rom`, reset, its hooks not yet in place.
mCore* LoadCore(std::span<const uint8_t> rom)
{
    mLogSetDefaultLogger(&gQuietLogger);
    // mGBA keeps the bytes it is given in a chunk of its own.
    VFile* file = VFileMemChunk(rom.data(), rom.size());
    mCore* core = mCoreFindVF(file);
    if (!core || core->platform(core) != mPLATFORM_GB) {
        // Another platform's core, never initialised: its deinit would
        // undo what init never did; the struct is all it holds.
        std::free(core);
        file->close(file);
        throw EmulationError("mGBA non riconosce il file come ROM di Game Boy");
    }
    if (!core->init(core)) {
        std::free(core);
        file->close(file);
        throw EmulationError("il nucleo di mGBA non si avvia");
    }
    // Defaults only: no configuration file is read, no boot ROM is used, so
    // reset starts at 0x0100 with the registers the boot ROM would leave.
    mCoreInitConfig(core, nullptr);
    core->opts.useBios = false;
    core->opts.skipBios = true;
    if (!core->loadROM(core, file)) {
        file->close(file);
        mCoreConfigDeinit(&core->config);
        core->deinit(core);
        throw EmulationError("mGBA non carica la ROM");
    }
    // A clock chip (MBC3) reads the host's time otherwise.
    core->rtc.override = RTC_FIXED;
    core->rtc.value = kClockTime;
    return core;
}

} // namespace

Emulation::Emulation(std::span<const uint8_t> rom, MemoryWatcher* watcher) : core_(std::make_unique<EmulationCore>())
{
    EmulationCore& c = *core_;
    c.core = LoadCore(rom);
    c.romSize = rom.size();
    c.watcher = watcher;
    unsigned width = 0;
    unsigned height = 0;
    c.core->desiredVideoDimensions(c.core, &width, &height);
    c.screen = std::make_unique<color_t[]>(size_t(width) * height);
    c.core->setVideoBuffer(c.core, c.screen.get(), width);
    c.core->reset(c.core);

    c.gb = static_cast<GB*>(c.core->board);
    c.cpu = static_cast<SM83Core*>(c.core->cpu);
    c.setRegion = c.cpu->memory.setActiveRegion;
    c.load = c.cpu->memory.load8;
    c.store = c.cpu->memory.store8;
    c.fetch = c.cpu->memory.cpuLoad8;
    c.cpu->memory.setActiveRegion = HookedSetRegion;
    c.cpu->memory.load8 = HookedLoad;
    c.cpu->memory.store8 = HookedStore;
}

Emulation::~Emulation() = default;

uint32_t Emulation::Frame() const
{
    return core_->core->frameCounter(core_->core);
}

void Emulation::SetButtons(uint32_t buttons)
{
    core_->core->setKeys(core_->core, buttons);
}

Step Emulation::Run()
{
    EmulationCore& c = *core_;
    tCore = &c;
    c.step = Step{};
    if (c.cpu->halted) {
        // core->step never returns from a halt that nothing can end (IE
        // clear); SM83Run lets the clock run to the next event and returns,
        // running no instruction.
        SM83Run(c.cpu);
        c.step.kind = Step::Kind::Halted;
    } else {
        HookFetch(c.cpu);
        c.core->step(c.core);
        if (c.step.length == 0)
            c.step.kind = Step::Kind::Interrupt;
    }
    tCore = nullptr;
    return c.step;
}

bool Emulation::LockedUp() const
{
    return core_->cpu->halted && core_->gb->memory.ie == 0;
}

std::span<const uint8_t> Emulation::VideoRam() const
{
    return {core_->gb->video.vram, GB_SIZE_VRAM};
}

} // namespace tovik::emulator
