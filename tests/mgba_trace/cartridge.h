// Small cartridges for the runs in mGBA: code at 0x0150 behind the usual
// nop and jp, and the logo mGBA looks for.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/support/test_support.h"

namespace tovik::test::cartridge {

constexpr size_t k32KiB = 0x8000;
constexpr size_t k64KiB = 0x10000;
constexpr uint32_t kLogoOffset = 0x104;
constexpr uint32_t kCartType = 0x147;
constexpr uint32_t kRomSizeCode = 0x148;

// The logo every cartridge carries at 0x0104; mGBA takes a file as a Game
// Boy ROM by it.
inline const std::vector<uint8_t> kLogo = {
    0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83,
    0x00, 0x0C, 0x00, 0x0D, 0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E,
    0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99, 0xBB, 0xBB, 0x67, 0x63,
    0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E,
};

inline void Place(std::vector<uint8_t>& rom, uint32_t offset, const std::vector<uint8_t>& bytes)
{
    std::copy(bytes.begin(), bytes.end(), rom.begin() + offset);
}

// A cartridge of `size` bytes: nop and jp to `code` at 0x0150, the logo,
// a plain ROM with no MBC.
inline std::vector<uint8_t> Cartridge(const std::vector<uint8_t>& code, size_t size = k32KiB)
{
    std::vector<uint8_t> rom = test::MakeRom(0x150, code, size);
    Place(rom, kLogoOffset, kLogo);
    return rom;
}

} // namespace tovik::test::cartridge
