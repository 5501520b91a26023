// A small ROM for the explorer's tests: main code that calls one routine,
// then a loop that calls it again, the routine loading the address of a table of bytes nothing
// reaches, and a second bank of zeros.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/mgba_trace/cartridge.h"
#include "tests/support/test_support.h"

namespace tovik::test {

inline constexpr uint32_t kMain = 0x150;       // call 0x0200; jr 0x0160
inline constexpr uint32_t kSecondCall = 0x160; // call 0x0200; jr 0x0160
inline constexpr uint32_t kRoutine = 0x200;   // ld hl,0x0300; ret
inline constexpr uint32_t kTable = 0x300;     // 3E 42 C9 ...: ld a,0x42; ret, were it code
inline constexpr uint32_t kTableLength = 16;

inline std::vector<uint8_t> ExplorerRom()
{
    std::vector<uint8_t> rom = MakeRom(kMain, {0xCD, 0x00, 0x02, 0x18, 0x0B}, 0x8000);
    std::copy(cartridge::kLogo.begin(), cartridge::kLogo.end(), rom.begin() + cartridge::kLogoOffset);  // mGBA runs it
    const std::vector<uint8_t> loop = {0xCD, 0x00, 0x02, 0x18, 0xFB};
    std::copy(loop.begin(), loop.end(), rom.begin() + kSecondCall);
    const std::vector<uint8_t> routine = {0x21, 0x00, 0x03, 0xC9};
    std::copy(routine.begin(), routine.end(), rom.begin() + kRoutine);
    for (uint32_t i = 0; i < kTableLength; ++i)
        rom[kTable + i] = uint8_t(0x10 * i + 7);
    rom[kTable] = 0x3E;
    rom[kTable + 1] = 0x42;
    rom[kTable + 2] = 0xC9;
    return rom;
}

} // namespace tovik::test
