// A cartridge that shows each thing a run records: a tile copied to video
// RAM, code copied to RAM and called there, a data read, and a loop that
// jumps through a table into a second routine. The table is copied to RAM
// with the code, so only a run finds where it leads.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/mgba_trace/cartridge.h"

namespace tovik::test {

constexpr uint32_t kTileSource = 0x0400;    // 16 bytes copied to 0x8010
constexpr uint32_t kRamCodeSource = 0x0200; // ld a,05 ; ret, copied to 0xC000
constexpr uint32_t kTable = 0x0204;         // .dw 0x0280, copied to 0xC004
constexpr uint32_t kDataByte = 0x0310;      // read by ld a,(0310)
constexpr uint32_t kSecondRoutine = 0x0280; // ld a,01 ; jp 0172
constexpr uint32_t kLoop = 0x0172;

inline std::vector<uint8_t> RunRom()
{
    std::vector<uint8_t> rom = cartridge::Cartridge({
        0x31, 0xFE, 0xFF,              // 0150 ld sp,FFFE
        0xAF,                          // 0153 xor a
        0xE0, 0x40,                    // 0154 ldh (40),a: the screen off, video RAM free
        0x21, 0x00, 0x04,              // 0156 ld hl,0400
        0x11, 0x10, 0x80,              // 0159 ld de,8010
        0x0E, 0x10,                    // 015C ld c,16
        0x2A, 0x12, 0x13, 0x0D, 0x20, 0xFA,  // 015E copy loop
        0x21, 0x00, 0x02,              // 0164 ld hl,0200
        0x11, 0x00, 0xC0,              // 0167 ld de,C000
        0x0E, 0x06,                    // 016A ld c,6
        0x2A, 0x12, 0x13, 0x0D, 0x20, 0xFA,  // 016C copy loop
        0xCD, 0x00, 0xC0,              // 0172 call C000
        0xFA, 0x10, 0x03,              // 0175 ld a,(0310)
        0x21, 0x04, 0xC0,              // 0178 ld hl,C004
        0x2A, 0x66, 0x6F,              // 017B ld a,(hl+) ; ld h,(hl) ; ld l,a
        0xE9,                          // 017E jp (hl)
    });
    cartridge::Place(rom, kRamCodeSource, {0x3E, 0x05, 0xC9, 0x00});
    cartridge::Place(rom, kTable, {0x80, 0x02});
    cartridge::Place(rom, kDataByte, {0x42});
    // An undefined opcode in front: the padding's nops do not run into it.
    cartridge::Place(rom, kSecondRoutine - 1, {0xD3, 0x3E, 0x01, 0xC3, 0x72, 0x01});
    cartridge::Place(rom, kTileSource, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                        0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF1, 0xF2});
    return rom;
}

// 0150 ld a,01 ; 0152 an undefined opcode.
inline std::vector<uint8_t> UndefinedOpcodeRom()
{
    return cartridge::Cartridge({0x3E, 0x01, 0xD3});
}

// 0150 di ; xor a ; ldh (FF),a ; halt: nothing can wake it.
inline std::vector<uint8_t> LockUpRom()
{
    return cartridge::Cartridge({0xF3, 0xAF, 0xE0, 0xFF, 0x76});
}

} // namespace tovik::test
