// CbMnemonic: the 256 texts behind the prefix byte 0xCB.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/cb_mnemonic.h"

namespace tovik {
namespace {

// The rule the table must follow, written out independently of the table.
std::string ExpectedCb(int b)
{
    // Bits 0-2 of the byte pick the operand, in the order of this array.
    static const char* const operands[] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
    static const char* const shifts[] = {"rlc", "rrc", "rl", "rr", "sla", "sra", "swap", "srl"};
    static const char* const groups[] = {"", "bit", "res", "set"};
    std::string operand = operands[b & 7];
    // Below 0x40 bits 3-5 name the shift: 0x36 has 6 there and 6 in the low bits, giving "swap
    // (HL)".
    if (b < 0x40)
        return std::string(shifts[(b >> 3) & 7]) + " " + operand;
    // Bits 6-7 pick the group and bits 3-5 the bit number, so 0xCB gives "set 1,E". The empty
    // first entry of groups keeps the index equal to b >> 6.
    return std::string(groups[b >> 6]) + " " + std::to_string((b >> 3) & 7) + "," + operand;
}

TEST(CbMnemonic, EveryValueFollowsTheRule)
{
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(CbMnemonic(uint8_t(b)), ExpectedCb(b)) << "b = " << b;
}

TEST(CbMnemonic, Examples)
{
    const struct { uint8_t b; const char* text; } cases[] = {
        {0x00, "rlc B"}, {0x06, "rlc (HL)"}, {0x11, "rl C"}, {0x36, "swap (HL)"},
        {0x3F, "srl A"}, {0x40, "bit 0,B"}, {0x46, "bit 0,(HL)"}, {0x7C, "bit 7,H"},
        {0x86, "res 0,(HL)"}, {0xBF, "res 7,A"}, {0xC0, "set 0,B"}, {0xCB, "set 1,E"},
        {0xFE, "set 7,(HL)"}, {0xFF, "set 7,A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CbMnemonic(c.b), c.text);
}

TEST(CbMnemonic, TextsAreDistinctAndFrom4To10Characters)
{
    std::set<std::string_view> seen;
    int shortest = 0, longest = 0;
    for (int b = 0; b < 256; ++b) {
        std::string_view text = CbMnemonic(uint8_t(b));
        EXPECT_TRUE(seen.insert(text).second) << text;
        EXPECT_GE(text.size(), 4u);
        EXPECT_LE(text.size(), 10u);
        EXPECT_NE(text.front(), ' ');
        EXPECT_NE(text.back(), ' ');
        shortest += text.size() == 4;
        longest += text.size() == 10;
    }
    // The 4-character texts are rl and rr with each of the seven one-letter registers: 2 * 7 = 14.
    EXPECT_EQ(shortest, 14);
    // The 10-character texts are bit, res and set on (HL) for each bit number: 3 * 8 = 24.
    EXPECT_EQ(longest, 24);
}

} // namespace
} // namespace tovik
