// What a ROM really runs: the ROM runs in mGBA's Game Boy core (from 0x0100
// with the registers the boot ROM leaves, no boot ROM file), with buttons
// pressed on a fixed script, and every instruction start it executes from
// ROM is recorded as a ROM offset. A measuring tool for the code/data
// analysis, not part of the installed program.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tovik::trace {

struct TraceOptions {
    uint32_t frames = 3000;          // run until the core has drawn this many frames
    uint64_t maxSteps = 80'000'000;  // ... or executed this many instructions
    bool pressButtons = true;        // follow the button script (menus move on)
};

// The buttons held during `frame` (mGBA's GB key bits: A, B, Select,
// Start, Right, Left, Up, Down from bit 0), cycling through a fixed list.
uint32_t ScriptedButtons(uint32_t frame);

// The ROM offsets of the instructions that were executed, sorted, each
// once. An address of 0x4000-0x7FFF counts in the bank the MBC had mapped
// when its opcode was fetched; code run from RAM is not recorded. Throws
// std::runtime_error when mGBA does not take the ROM.
std::vector<uint32_t> ExecutedStarts(std::span<const uint8_t> rom, const TraceOptions& options = {});

} // namespace tovik::trace
