// What a ROM really runs: the ROM runs in mGBA's Game Boy core (from 0x0100
// with the registers the boot ROM leaves, no boot ROM file), with buttons
// pressed on a fixed script, and every instruction start it executes from
// ROM is recorded as a ROM offset. A measuring tool for the code/data
// analysis, not part of the installed program.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tovik::emulator {
class KeyScript;
}

namespace tovik::trace {

struct TraceOptions {
    uint32_t frames = 3000;          // run until the core has drawn this many frames
    uint64_t maxSteps = 80'000'000;  // ... or executed this many instructions
    bool pressButtons = true;        // follow the button script (menus move on)
    bool recordTiles = false;        // keep the tiles video RAM holds after each frame
    // A script of the user's form (tovik-dump --run-keys) in place of the
    // fixed one; not owned, null for the fixed one.
    const emulator::KeyScript* keys = nullptr;
};

using Tile = std::array<uint8_t, 16>;

// The buttons held during `frame` (mGBA's GB key bits: A, B, Select,
// Start, Right, Left, Up, Down from bit 0), cycling through a fixed list.
uint32_t ScriptedButtons(uint32_t frame);

// The ROM offsets of the instructions that were executed, sorted, each
// once. An address of 0x4000-0x7FFF counts in the bank the MBC had mapped
// when its opcode was fetched; code run from RAM is not recorded. Throws
// std::runtime_error when mGBA does not take the ROM.
std::vector<uint32_t> ExecutedStarts(std::span<const uint8_t> rom, const TraceOptions& options = {});


// How control first reached an executed start: the instruction that ran
// before it, and whether an interrupt came in between.
struct Origin {
    bool known = false;      // false for the first instruction of the run
    bool interrupt = false;  // an interrupt was dispatched after `pc` ran
    uint16_t pc = 0;         // CPU address of the instruction before
    int32_t romOffset = -1;  // its ROM offset; -1 when it ran from RAM
};

struct ExecutedRun {
    std::vector<uint32_t> starts;  // as ExecutedStarts returns them
    std::vector<Origin> origins;   // one per start: how it was first reached
    // With recordTiles: each distinct tile of the tile area (0x8000-0x97FF,
    // both CGB banks) seen after a frame, sorted.
    std::vector<Tile> tiles;
};

// The same run, with how each start was first reached.
ExecutedRun RecordRun(std::span<const uint8_t> rom, const TraceOptions& options = {});

} // namespace tovik::trace
