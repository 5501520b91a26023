// What a ROM shows of itself when it is played: run headless in mGBA for a
// number of frames on a button script, every instruction it executes, every
// ROM byte it reads, the tiles it puts in video RAM and the code it copies to
// RAM and runs there, as hints for the code/data analysis.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "emulator/key_script.h"
#include "hints/code_hints.h"

namespace tovik::emulator {

struct RunOptions {
    uint32_t frames = 3600;  // one minute of play
    KeyScript script = KeyScript::Default();
    // Called after each frame with the frames run and `frames`; may be empty.
    std::function<void(uint32_t done, uint32_t total)> progress;
};

// Why the run ended.
enum class RunEnd : uint8_t {
    Completed,  // all the frames ran
    Undefined,  // the CPU met an undefined opcode and hangs on it
    LockedUp,   // halted with every interrupt disabled, or stuck without drawing a frame
};

using tovik::RamCode;

struct GameRun {
    // One flag byte per ROM byte: kHintCode and kHintStart for the
    // instructions that ran from the ROM, kHintCode for those that ran from
    // RAM at the place they were copied from (a copy is seen as a byte read
    // from the ROM, then stored), kHintRead for the bytes read; the
    // instructions run from RAM; and the places whose 16 bytes were seen as
    // a tile in video RAM.
    CodeHints hints;
    uint32_t frames = 0;           // the frames that ran
    RunEnd end = RunEnd::Completed;
    uint16_t endPc = 0;            // where the undefined opcode was met
};

// Plays `rom`. The same ROM, frames and script give the same result. Throws
// EmulationError when mGBA does not take the ROM.
GameRun RunGame(std::span<const uint8_t> rom, const RunOptions& options);

} // namespace tovik::emulator
