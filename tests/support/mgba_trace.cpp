// Runs a ROM in mGBA's Game Boy core one instruction at a time (the
// emulator's Emulation) and notes the ROM offset of each opcode the CPU
// fetches, with how control first reached it.
#include "tests/support/mgba_trace.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>

#include "emulator/emulation.h"
#include "emulator/key_script.h"

namespace tovik::trace {
namespace {

using namespace tovik::emulator;

constexpr uint32_t kFramesPerButton = 30;  // each scripted button gets this many frames...
constexpr uint32_t kFramesHeld = 6;        // ...and is held for the first few of them

// Start and A move most title screens and menus; the directions and B
// wander through what follows.
constexpr std::array<uint32_t, 12> kButtonScript = {
    kButtonStart, kButtonA, kButtonA, kButtonDown, kButtonA, kButtonRight,
    kButtonB, kButtonUp, kButtonLeft, kButtonStart, kButtonSelect, kButtonB,
};

// The tile area of each 8 KiB bank of video RAM (0x8000-0x97FF).
constexpr size_t kVideoBankSize = 0x2000;
constexpr size_t kTileAreaSize = 0x1800;

// Adds each tile of the tile areas that is not all one value.
void NoteTiles(std::span<const uint8_t> vram, std::set<Tile>& tiles)
{
    for (size_t bank = 0; bank + kVideoBankSize <= vram.size(); bank += kVideoBankSize)
        for (size_t at = bank; at < bank + kTileAreaSize; at += sizeof(Tile)) {
            Tile tile;
            std::copy_n(vram.begin() + at, tile.size(), tile.begin());
            if (std::any_of(tile.begin(), tile.end(), [&](uint8_t b) { return b != tile[0]; }))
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
    Emulation emulation(rom);
    std::vector<bool> executed(rom.size(), false);
    std::unordered_map<uint32_t, Origin> origins;
    Origin last;  // the instruction fetched before, as the next one's origin
    uint32_t keysFrame = UINT32_MAX;
    std::set<Tile> tiles;
    // Each turn runs one instruction, or lets a halted CPU's clock run on.
    for (uint64_t step = 0; step < options.maxSteps; ++step) {
        const uint32_t frame = emulation.Frame();
        if (frame >= options.frames)
            break;
        if (frame != keysFrame) {
            if (options.recordTiles && keysFrame != UINT32_MAX)
                NoteTiles(emulation.VideoRam(), tiles);
            if (options.pressButtons)
                emulation.SetButtons(options.keys ? options.keys->ButtonsAt(frame) : ScriptedButtons(frame));
            keysFrame = frame;
        }
        const Step ran = emulation.Run();
        if (ran.kind == Step::Kind::Interrupt) {
            last.interrupt = true;
        } else if (ran.kind == Step::Kind::Instruction) {
            if (ran.romOffset >= 0 && !executed[size_t(ran.romOffset)]) {
                executed[size_t(ran.romOffset)] = true;
                origins.emplace(uint32_t(ran.romOffset), last);
            }
            last = Origin{true, false, ran.pc, ran.romOffset};
        }
    }

    ExecutedRun run;
    run.tiles.assign(tiles.begin(), tiles.end());
    for (uint32_t offset = 0; offset < executed.size(); ++offset) {
        if (executed[offset]) {
            run.starts.push_back(offset);
            run.origins.push_back(origins.at(offset));
        }
    }
    return run;
}

std::vector<uint32_t> ExecutedStarts(std::span<const uint8_t> rom, const TraceOptions& options)
{
    return RecordRun(rom, options).starts;
}

} // namespace tovik::trace
