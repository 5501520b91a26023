// A small ROM whose export touches every kind of name: a branch target, a
// hardware register, a RAM variable, a data label and text. Bank 0 jumps to
// 0x0150, which calls 0x4000 in bank 1 (no MBC: two banks) and loops there.
#pragma once

#include <cstdint>
#include <vector>

namespace tovik::test {

inline std::vector<uint8_t> NamedRom()
{
    std::vector<uint8_t> rom(0x4018, 0x00);
    auto put = [&](size_t at, std::vector<uint8_t> bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            rom[at + i] = bytes[i];
    };
    put(0x100, {0x00, 0xC3, 0x50, 0x01});  // nop ; jp 0150
    put(0x150, {0xCD, 0x00, 0x40,          // call 4000
                0x18, 0xFE});              // jr .
    put(0x4000, {0xF0, 0x44,               // ldh a,(FF44)
                 0xFE, 0x90,               // cp a,#0x90
                 0x20, 0xFA,               // jr nz,4000
                 0xEA, 0x00, 0xC0,         // ld (C000),a
                 0x21, 0x0E, 0x40,         // ld hl,#400E
                 0xC9,                     // ret
                 0x00,                     // 400D: never reached
                 'H', 'E', 'L', 'L', 'O', ',', ' ', 'G', 'B', 0x00});  // 400E
    return rom;
}

} // namespace tovik::test
