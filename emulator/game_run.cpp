// A played run turned into hints: the recorder watches every step and
// memory access of an Emulation and keeps one flag byte per ROM byte.
#include "emulator/game_run.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <unordered_map>

#include "emulator/emulation.h"

namespace tovik::emulator {
namespace {

constexpr uint32_t kTileBytes = 16;
constexpr uint32_t kTileArea = 0x1800;      // 0x8000-0x97FF of each video RAM bank
constexpr uint32_t kVramBankSize = 0x2000;
constexpr uint32_t kFirstRamAddress = 0x8000;
// A frame is 17556 machine cycles, so it never holds more steps than that;
// a CPU that runs this many without a frame has stopped the video for good.
constexpr uint64_t kMaxStepsPerFrame = 4 * 17556;

using Tile = std::array<uint8_t, kTileBytes>;

uint64_t FirstHalf(const uint8_t* bytes)
{
    uint64_t half = 0;
    std::memcpy(&half, bytes, sizeof half);
    return half;
}

// The tiles seen in video RAM, each once; a tile of one repeated byte says
// nothing about where it came from and is left out.
class TileSet {
public:
    void Look(std::span<const uint8_t> vram)
    {
        if (last_.size() != vram.size())
            last_.assign(vram.size(), 0);
        for (uint32_t bank = 0; bank < vram.size() / kVramBankSize; ++bank) {
            for (uint32_t at = bank * kVramBankSize; at < bank * kVramBankSize + kTileArea; at += kTileBytes) {
                if (std::memcmp(&last_[at], &vram[at], kTileBytes) == 0)
                    continue;
                std::memcpy(&last_[at], &vram[at], kTileBytes);
                if (std::all_of(&vram[at], &vram[at + kTileBytes], [&](uint8_t b) { return b == vram[at]; }))
                    continue;
                Tile tile;
                std::memcpy(tile.data(), &vram[at], kTileBytes);
                byFirstHalf_[FirstHalf(tile.data())].insert(tile);
            }
        }
    }

    // Every ROM place that holds a seen tile, in order.
    void Find(std::span<const uint8_t> rom, std::vector<uint32_t>& places) const
    {
        if (byFirstHalf_.empty() || rom.size() < kTileBytes)
            return;
        for (size_t at = 0; at + kTileBytes <= rom.size(); ++at) {
            auto found = byFirstHalf_.find(FirstHalf(&rom[at]));
            if (found == byFirstHalf_.end())
                continue;
            for (const Tile& tile : found->second) {
                if (std::memcmp(tile.data(), &rom[at], kTileBytes) == 0) {
                    places.push_back(uint32_t(at));
                    break;
                }
            }
        }
    }

private:
    std::vector<uint8_t> last_;  // video RAM as last looked at
    std::unordered_map<uint64_t, std::set<Tile>> byFirstHalf_;
};

// Follows the run: what ran and was read goes into the flags at once; a
// byte read from the ROM and then stored is remembered as copied there.
class Recorder : public MemoryWatcher {
public:
    explicit Recorder(std::span<const uint8_t> rom) : rom_(rom), copiedFrom_(0x10000, -1)
    {
        flags_.assign(rom.size(), 0);
    }

    void ReadRom(uint32_t romOffset, uint8_t value) override
    {
        flags_[romOffset] |= kHintRead;
        lastRead_ = int32_t(romOffset);
        lastValue_ = value;
    }

    // A copy is a ROM byte stored as it was read, before any other store;
    // anything else stored there ends what was known of the place.
    void Stored(uint16_t address, uint8_t value) override
    {
        if (address < kFirstRamAddress)
            return;  // a write to the cartridge's controller
        copiedFrom_[address] = lastRead_ >= 0 && lastValue_ == value ? lastRead_ : -1;
        lastRead_ = -1;
    }

    // Every instruction that ran is code and a start, as in an emulator's
    // log; one run from RAM is code at the place it was copied from and a
    // start at the address it ran at.
    void Ran(const Step& step)
    {
        if (step.romOffset >= 0) {
            MarkCode(uint32_t(step.romOffset), step.length, kHintStart);
        } else if (const int32_t offset = CopiedFrom(step); offset >= 0) {
            MarkCode(uint32_t(offset), step.length, 0);
            ranFromRam_.insert(RamCode{step.pc, uint32_t(offset)});
        }
    }

    GameRun Finish(const TileSet& tiles)
    {
        GameRun run;
        run.hints.ramCode.assign(ranFromRam_.begin(), ranFromRam_.end());
        tiles.Find(rom_, run.hints.seenTiles);
        run.hints.flags = std::move(flags_);
        return run;
    }

private:
    void MarkCode(uint32_t offset, uint32_t length, uint8_t start)
    {
        flags_[offset] |= start | kHintCode;
        for (uint32_t i = 1; i < length && offset + i < flags_.size(); ++i)
            flags_[offset + i] |= kHintCode;
    }

    // The ROM offset a RAM instruction's bytes were copied from, all of them
    // in order and still as the ROM holds them, or -1.
    int32_t CopiedFrom(const Step& step) const
    {
        const int32_t origin = copiedFrom_[step.pc];
        if (origin < 0 || rom_[size_t(origin)] != step.opcode)
            return -1;
        for (uint32_t i = 1; i < step.length; ++i) {
            const uint16_t address = uint16_t(step.pc + i);
            if (copiedFrom_[address] != origin + int32_t(i))
                return -1;
        }
        return origin;
    }

    std::span<const uint8_t> rom_;
    std::vector<uint8_t> flags_;
    std::vector<int32_t> copiedFrom_;  // per CPU address: the ROM offset its byte was copied from, or -1
    int32_t lastRead_ = -1;            // the last ROM byte read and not yet stored
    uint8_t lastValue_ = 0;
    std::set<RamCode> ranFromRam_;
};

} // namespace

GameRun RunGame(std::span<const uint8_t> rom, const RunOptions& options)
{
    Recorder recorder(rom);
    TileSet tiles;
    Emulation emulation(rom, &recorder);
    RunEnd end = RunEnd::Completed;
    uint16_t endPc = 0;
    uint32_t frame = emulation.Frame();
    uint64_t stepsThisFrame = 0;
    emulation.SetButtons(options.script.ButtonsAt(frame));
    while (frame < options.frames) {
        const Step step = emulation.Run();
        if (step.kind == Step::Kind::Instruction) {
            if (IsUndefinedOpcode(step.opcode)) {
                end = RunEnd::Undefined;
                endPc = step.pc;
                break;
            }
            recorder.Ran(step);
        }
        if (emulation.LockedUp() || ++stepsThisFrame > kMaxStepsPerFrame) {
            end = RunEnd::LockedUp;
            break;
        }
        if (const uint32_t now = emulation.Frame(); now != frame) {
            frame = now;
            stepsThisFrame = 0;
            tiles.Look(emulation.VideoRam());
            emulation.SetButtons(options.script.ButtonsAt(frame));
            if (options.progress)
                options.progress(std::min(frame, options.frames), options.frames);
        }
    }
    GameRun run = recorder.Finish(tiles);
    run.frames = std::min(frame, options.frames);
    run.end = end;
    run.endPc = endPc;
    return run;
}

} // namespace tovik::emulator
