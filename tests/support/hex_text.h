// Uppercase hexadecimal for the tests' expectations and messages. Written
// with the C library on purpose: the listings and sources the tests expect
// must not come from engine/hex.h, which they check.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "analysis/map/rom_map.h"

namespace tovik::test {

// `value` in at least `digits` uppercase hex digits, zero-padded.
inline std::string Hex(uint32_t value, int digits = 1)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, unsigned(value));
    return text;
}

// "bb:aaaa", a ROM offset as a debugger shows it: the bank, then the address
// where the CPU sees it (bank 0 at 0x0000, any other at 0x4000).
inline std::string BankAddress(uint32_t offset)
{
    const uint32_t bank = offset / kRomBankSize;
    return Hex(bank, 2) + ":" + Hex(offset % kRomBankSize + (bank ? kRomBankSize : 0), 4);
}

} // namespace tovik::test
