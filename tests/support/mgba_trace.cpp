// Runs a ROM in mGBA's Game Boy core one instruction at a time and notes
// the ROM offset of each opcode the CPU fetches.
//
// Where the offset comes from: mGBA's CPU reads every byte of the
// instruction stream (opcode and operands) through cpu->memory.cpuLoad8,
// and core->step runs exactly one instruction (or one interrupt dispatch,
// which reads nothing through it). So the first such read of a step is the
// opcode fetch, and the bank mapped at that moment is the one it came from.
// Reading cpu->pc between steps would not do: a step may start with an
// interrupt dispatch instead of the instruction at pc.
//
// mGBA swaps cpuLoad8 for a faster reader of the region pc is in, whenever
// pc moves to another region (setActiveRegion); the hook keeps the reader
// it chose and stays in front of it.
#include "tests/support/mgba_trace.h"

#include <mgba-util/vfs.h>
#include <mgba/core/core.h>
#include <mgba/core/log.h>
#include <mgba/internal/gb/gb.h>
#include <mgba/internal/gb/input.h>
#include <mgba/internal/sm83/sm83.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace tovik::trace {
namespace {

constexpr uint32_t kBankSize = 0x4000;
constexpr uint32_t kFramesPerButton = 30;  // each scripted button gets this many frames...
constexpr uint32_t kFramesHeld = 6;        // ...and is held for the first few of them

// Start and A move most title screens and menus; the directions and B
// wander through what follows.
constexpr std::array<uint32_t, 12> kButtonScript = {
    1u << GB_KEY_START, 1u << GB_KEY_A, 1u << GB_KEY_A, 1u << GB_KEY_DOWN,
    1u << GB_KEY_A, 1u << GB_KEY_RIGHT, 1u << GB_KEY_B, 1u << GB_KEY_UP,
    1u << GB_KEY_LEFT, 1u << GB_KEY_START, 1u << GB_KEY_SELECT, 1u << GB_KEY_B,
};

// mGBA logs game errors (undefined opcodes, the halt bug) to stderr
// otherwise; the trace is quiet.
void IgnoreLog(mLogger*, int, mLogLevel, const char*, va_list) {}
mLogger gQuietLogger = {IgnoreLog, nullptr};

// The core's configuration (set up right after init) is not freed by the
// core's own deinit.
struct CoreDeleter {
    void operator()(mCore* core) const
    {
        mCoreConfigDeinit(&core->config);
        core->deinit(core);
    }
};
using CorePtr = std::unique_ptr<mCore, CoreDeleter>;

// The state of one run, reached from the fetch hook (mGBA's callback has
// no user pointer; one run per thread at a time).
struct Recorder {
    GB* gb = nullptr;
    uint8_t (*load)(SM83Core*, uint16_t) = nullptr;  // mGBA's reader for the current region
    void (*setRegion)(SM83Core*, uint16_t) = nullptr;  // mGBA's setActiveRegion
    bool awaitingOpcode = false;
    std::vector<bool> executed;  // one per ROM byte
    std::unordered_map<uint32_t, Origin> origins;
    Origin last;  // the instruction fetched before, as the next one's origin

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
        return offset < executed.size() ? int32_t(offset) : -1;
    }

    void Note(uint16_t address)
    {
        const int32_t offset = RomOffset(address);
        if (offset >= 0 && !executed[offset]) {
            executed[offset] = true;
            origins.emplace(uint32_t(offset), last);
        }
        last = Origin{true, false, address, offset};
    }

    // A step that fetched nothing dispatched an interrupt.
    void NoteInterrupt() { last.interrupt = true; }
};
thread_local Recorder* tRecorder = nullptr;

uint8_t RecordingLoad(SM83Core* cpu, uint16_t address)
{
    Recorder& recorder = *tRecorder;
    if (recorder.awaitingOpcode) {
        recorder.awaitingOpcode = false;
        recorder.Note(address);
    }
    return recorder.load(cpu, address);
}

// Puts the hook in front of whatever reader mGBA has chosen last.
void Hook(SM83Core* cpu)
{
    if (cpu->memory.cpuLoad8 != RecordingLoad) {
        tRecorder->load = cpu->memory.cpuLoad8;
        cpu->memory.cpuLoad8 = RecordingLoad;
    }
}

void RecordingSetRegion(SM83Core* cpu, uint16_t address)
{
    tRecorder->setRegion(cpu, address);
    Hook(cpu);
}

CorePtr LoadCore(std::span<const uint8_t> rom)
{
    mLogSetDefaultLogger(&gQuietLogger);
    // mGBA keeps the bytes it is given in a chunk of its own.
    VFile* file = VFileMemChunk(rom.data(), rom.size());
    mCore* found = mCoreFindVF(file);
    if (!found || found->platform(found) != mPLATFORM_GB) {
        // Another platform's core, never initialised: its deinit would
        // undo what init never did; the struct is all it holds.
        std::free(found);
        file->close(file);
        throw std::runtime_error("mGBA does not take this ROM as a Game Boy ROM");
    }
    CorePtr core(found);
    if (!core->init(core.get())) {
        core.release();  // init failed: nothing to deinit
        file->close(file);
        throw std::runtime_error("mGBA's core does not start");
    }
    // Defaults only: no configuration file is read, no boot ROM is used, so
    // reset starts at 0x0100 with the registers the boot ROM would leave.
    mCoreInitConfig(core.get(), nullptr);
    core->opts.useBios = false;
    core->opts.skipBios = true;
    if (!core->loadROM(core.get(), file)) {
        file->close(file);
        throw std::runtime_error("mGBA does not load this ROM");
    }
    return core;
}

// The tiles of the tile area of both video RAM banks, added to `tiles`.
void NoteTiles(const GB& gb, std::set<Tile>& tiles)
{
    constexpr uint32_t kVramBank = 0x2000, kTileArea = 0x1800;
    for (uint32_t bank = 0; bank < 2; ++bank)
        for (uint32_t at = 0; at < kTileArea; at += 16) {
            Tile tile;
            std::copy_n(gb.video.vram + bank * kVramBank + at, 16, tile.begin());
            tiles.insert(tile);
        }
}

} // namespace

uint32_t ScriptedButtons(uint32_t frame)
{
    if (frame % kFramesPerButton >= kFramesHeld)
        return 0;
    return kButtonScript[(frame / kFramesPerButton) % kButtonScript.size()];
}

ExecutedRun RecordRun(std::span<const uint8_t> rom, const TraceOptions& options)
{
    CorePtr core = LoadCore(rom);
    unsigned width = 0;
    unsigned height = 0;
    core->desiredVideoDimensions(core.get(), &width, &height);
    std::vector<color_t> screen(size_t(width) * height);
    core->setVideoBuffer(core.get(), screen.data(), width);
    core->reset(core.get());

    auto* cpu = static_cast<SM83Core*>(core->cpu);
    Recorder recorder;
    recorder.gb = static_cast<GB*>(core->board);
    recorder.setRegion = cpu->memory.setActiveRegion;
    recorder.executed.assign(rom.size(), false);
    tRecorder = &recorder;
    cpu->memory.setActiveRegion = RecordingSetRegion;

    uint32_t keysFrame = UINT32_MAX;
    uint32_t tilesFrame = 0;
    std::set<Tile> tiles;
    // Each turn runs one instruction, or lets a halted CPU's clock run on.
    for (uint64_t step = 0; step < options.maxSteps; ++step) {
        uint32_t frame = core->frameCounter(core.get());
        if (options.recordTiles && frame != tilesFrame) {
            NoteTiles(*recorder.gb, tiles);
            tilesFrame = frame;
        }
        if (frame >= options.frames)
            break;
        if (options.pressButtons && frame != keysFrame) {
            core->setKeys(core.get(), ScriptedButtons(frame));
            keysFrame = frame;
        }
        if (cpu->halted) {
            // core->step never returns from a halt that nothing can end
            // (IE clear); SM83Run lets the clock run to the next event and
            // returns, running no instruction.
            SM83Run(cpu);
            continue;
        }
        Hook(cpu);
        recorder.awaitingOpcode = true;
        core->step(core.get());
        if (recorder.awaitingOpcode)
            recorder.NoteInterrupt();
    }
    cpu->memory.cpuLoad8 = recorder.load;
    cpu->memory.setActiveRegion = recorder.setRegion;
    tRecorder = nullptr;
    core->unloadROM(core.get());

    ExecutedRun run;
    run.tiles.assign(tiles.begin(), tiles.end());
    for (uint32_t offset = 0; offset < recorder.executed.size(); ++offset) {
        if (recorder.executed[offset]) {
            run.starts.push_back(offset);
            run.origins.push_back(recorder.origins.at(offset));
        }
    }
    return run;
}

std::vector<uint32_t> ExecutedStarts(std::span<const uint8_t> rom, const TraceOptions& options)
{
    return RecordRun(rom, options).starts;
}

} // namespace tovik::trace
