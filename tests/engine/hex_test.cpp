// HexByte and HexAddress: fixed-width uppercase hexadecimal.
#include <gtest/gtest.h>

#include "engine/hex.h"

namespace tovik {
namespace {

// Checks the digits, letter case and zero padding of the two formatters, whose fixed widths of two
// and eight keep the listing's columns in place.
TEST(Hex, ByteIsTwoUppercaseZeroPaddedDigits)
{
    const struct { uint8_t value; const char* text; } cases[] = {
        {0x00, "00"}, {0x0A, "0A"}, {0xAB, "AB"}, {0xFF, "FF"}, {0x10, "10"},
    };
    // The cast makes a failure print a number; a uint8_t would be streamed as a character.
    for (const auto& c : cases)
        EXPECT_EQ(HexByte(c.value), c.text) << int(c.value);
}

TEST(Hex, AddressIsEightUppercaseZeroPaddedDigits)
{
    const struct { uint32_t value; const char* text; } cases[] = {
        {0, "00000000"}, {0x150, "00000150"}, {0x15A, "0000015A"},
        {0x7FFFFFFF, "7FFFFFFF"}, {0xFFFFFFFF, "FFFFFFFF"}, {0x00ABCDEF, "00ABCDEF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexAddress(c.value), c.text) << c.value;
}

} // namespace
} // namespace tovik
