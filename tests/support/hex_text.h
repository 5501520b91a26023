// Uppercase hexadecimal for the tests' expectations and messages. Written
// with the C library on purpose: the listings and sources the tests expect
// must not come from engine/hex.h, which they check.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tovik::test {

// `value` in at least `digits` uppercase hex digits, zero-padded.
inline std::string Hex(uint32_t value, int digits = 1)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, unsigned(value));
    return text;
}

} // namespace tovik::test
