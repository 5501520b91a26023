// DecodeInstruction: lengths, texts and the mnemonic column of the base table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "engine/cb_mnemonic.h"
#include "engine/decoder.h"
#include "engine/hex.h"
#include "tests/support/hex_text.h"
#include "tests/support/reference_tables.h"

namespace tovik {
namespace {

// The tests call DecodeInstruction with an opcode and the two bytes after it, and compare the
// length and text it returns. Some expected texts are written out by hand, some are built from the
// bit pattern of the opcode, and others come from the reference tables, so a mistake in the
// decoder's table has to get past independent sources. InstructionLength, CbMnemonic and
// FormatListingLine are checked against the same data, which keeps the different ways of reading
// an instruction in agreement.
struct LineCase {
    uint8_t opcode, b1, b2;
    int length;
    const char* text;
};

void ExpectDecodes(const LineCase& c)
{
    // The trace adds the three input bytes to a failure message, since many cases go through this
    // one helper.
    SCOPED_TRACE(HexByte(c.opcode) + " " + HexByte(c.b1) + " " + HexByte(c.b2));
    DecodedInstruction d = DecodeInstruction(c.opcode, c.b1, c.b2);
    EXPECT_EQ(d.length, c.length);
    EXPECT_EQ(d.text, c.text);
}

// Consecutive instructions from 0x150 on, as they appear in a listing.
TEST(DecodeInstruction, WorkedLines)
{
    // The text starts with the instruction's own bytes in memory order, while a 16-bit operand is
    // printed high byte first: 01 34 12 shows $1234. Bytes past the length are there to be
    // ignored, as 18 FE is after the nop. Jump offsets stay as raw hex and are not resolved to an
    // address.
    const LineCase cases[] = {
        {0x01, 0x34, 0x12, 3, "013412    ld BC,$1234"},
        {0x3E, 0x0A, 0x00, 2, "3E0A      ld A,0A"},
        {0x00, 0x18, 0xFE, 1, "00        nop"},
        {0x18, 0xFE, 0xCB, 2, "18FE      jr (PC+FE)"},
        {0xCB, 0x7C, 0xC3, 2, "CB7C      bit 7,H"},
        {0xC3, 0x50, 0x01, 3, "C35001    jp 0150"},
        {0xD3, 0xE0, 0x40, 1, "D3        NON SUPPORTATO     "},
        {0xE0, 0x40, 0xF8, 2, "E040      ld (FF00+40),A"},
        {0xF8, 0xFE, 0x00, 2, "F8FE      ld HL,SP+FE"},
    };
    for (const auto& c : cases)
        ExpectDecodes(c);
}

// Rows that differ from their neighbours on purpose.
TEST(DecodeInstruction, QuirkRows)
{
    // The uneven spelling is part of the expected output: "jr c" is lower case beside "jr NC",
    // 16-bit loads carry a $ for BC, DE and HL but not for SP, and cp is written with a $ where
    // and, sub and add are not. Making the table uniform would break these rows.
    const LineCase cases[] = {
        {0x38, 0x02, 0x00, 2, "3802      jr c,(PC+02)"},
        {0x30, 0x02, 0x00, 2, "3002      jr NC,(PC+02)"},
        {0x20, 0x80, 0x00, 2, "2080      jr NZ,(PC+80)"},
        {0x28, 0x7F, 0x00, 2, "287F      jr Z,(PC+7F)"},
        {0xD8, 0x00, 0x00, 1, "D8        ret C"},
        {0xDA, 0x34, 0x12, 3, "DA3412    jp C,(1234)"},
        {0xDC, 0x34, 0x12, 3, "DC3412    call C,(1234)"},
        {0x31, 0xFE, 0xFF, 3, "31FEFF    ld SP,FFFE"},
        {0x11, 0x34, 0x12, 3, "113412    ld DE,$1234"},
        {0x21, 0x00, 0xC0, 3, "2100C0    ld HL,$C000"},
        {0x08, 0x34, 0x12, 3, "083412    ld (1234),SP"},
        {0xEA, 0x34, 0x12, 3, "EA3412    ld (1234),A"},
        {0xFA, 0x34, 0x12, 3, "FA3412    ld A,(1234)"},
        {0xC2, 0x34, 0x12, 3, "C23412    jp NZ,(1234)"},
        {0xCD, 0x34, 0x12, 3, "CD3412    call (1234)"},
        {0xC4, 0x34, 0x12, 3, "C43412    call NZ,(1234)"},
        {0xE9, 0x00, 0x00, 1, "E9        jp (HL)"},
        {0xFE, 0x89, 0x00, 2, "FE89      cp $89"},
        {0x06, 0x89, 0x00, 2, "0689      ld B,89"},
        {0xE6, 0x0F, 0x00, 2, "E60F      and 0F"},
        {0xD6, 0x01, 0x00, 2, "D601      sub 01"},
        {0xC6, 0x01, 0x00, 2, "C601      add A,01"},
        {0xCE, 0x01, 0x00, 2, "CE01      adc A,01"},
        {0xDE, 0x01, 0x00, 2, "DE01      sbc A,01"},
        {0x90, 0x00, 0x00, 1, "90        sub A,B"},
        {0xC7, 0x00, 0x00, 1, "C7        rst 0h"},
        {0xCF, 0x00, 0x00, 1, "CF        rst 8h"},
        {0xD7, 0x00, 0x00, 1, "D7        rst 10h"},
        {0xFF, 0x00, 0x00, 1, "FF        rst 38h"},
        {0x10, 0x00, 0x00, 1, "10        stop"},
        {0xF0, 0x44, 0x00, 2, "F044      ld A,(FF00+44)"},
        {0xE2, 0x00, 0x00, 1, "E2        ld (FF00+C),A"},
        {0xF2, 0x00, 0x00, 1, "F2        ld A,(FF00+C)"},
        {0x22, 0x00, 0x00, 1, "22        ldi (HL),A"},
        {0x2A, 0x00, 0x00, 1, "2A        ldi A,(HL)"},
        {0x32, 0x00, 0x00, 1, "32        ldd (HL),A"},
        {0x3A, 0x00, 0x00, 1, "3A        ldd A,(HL)"},
        {0x76, 0x00, 0x00, 1, "76        halt"},
        {0xE8, 0xFE, 0x00, 2, "E8FE      add SP,FE"},
        {0xCB, 0xCB, 0x00, 2, "CBCB      set 1,E"},
    };
    for (const auto& c : cases)
        ExpectDecodes(c);
}

// The spaces after the message belong to the text, so trimming them fails here. The length must
// stay 1, so that decoding goes on at the very next byte.
TEST(DecodeInstruction, UndefinedOpcodesAreOneByteWithTheSameText)
{
    for (uint8_t op : {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD})
        ExpectDecodes({op, 0x12, 0x34, 1, (HexByte(op) + "        NON SUPPORTATO     ").c_str()});
}

TEST(DecodeInstruction, LengthsSplit213Ones26Twos17Threes)
{
    int count[4] = {};
    for (int op = 0; op < 256; ++op) {
        int length = DecodeInstruction(uint8_t(op), 0, 0).length;
        // ASSERT rather than EXPECT, because length is used as an index into count just below.
        ASSERT_GE(length, 1);
        ASSERT_LE(length, 3);
        ++count[length];
        EXPECT_EQ(InstructionLength(uint8_t(op)), length);
    }
    EXPECT_EQ(count[1], 213);
    EXPECT_EQ(count[2], 26);
    EXPECT_EQ(count[3], 17);
}

// 0x40-0x7F are register loads, 0x80-0xBF register arithmetic: written out
// independently of the table.
TEST(DecodeInstruction, RegisterBlockFollowsItsRule)
{
    static const char* const regs[] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
    static const char* const ops[] = {"add A,", "adc A,", "sub A,", "sbc A,", "and ", "xor ", "or ", "cp "};
    for (int op = 0x40; op < 0xC0; ++op) {
        std::string mnemonic;
        // By the pattern of its neighbours 0x76 would be "ld (HL),(HL)", but that slot is halt.
        if (op == 0x76)
            mnemonic = "halt";
        else if (op < 0x80)
            mnemonic = std::string("ld ") + regs[(op - 0x40) >> 3] + "," + regs[op & 7];
        else
            mnemonic = std::string(ops[(op - 0x80) >> 3]) + regs[op & 7];
        // The temporary string behind c_str() lives until the end of this full expression, so the
        // pointer stays valid during the call; storing the LineCase for later use would leave it
        // dangling.
        ExpectDecodes({uint8_t(op), 0xAA, 0xBB, 1, (HexByte(uint8_t(op)) + "        " + mnemonic).c_str()});
    }
}

// Column 20 of the listing line is column 10 of the decoder's text. The
// text depends only on the bytes the instruction has.
TEST(DecodeInstruction, MnemonicColumnAndByteIndependence)
{
    for (int op = 0; op < 256; ++op) {
        for (int b1 : {0x00, 0x5A, 0xFF}) {
            DecodedInstruction d = DecodeInstruction(uint8_t(op), uint8_t(b1), 0x00);
            SCOPED_TRACE(d.text);
            // This has to stop the test on a short text, since d.text[10] is read below.
            ASSERT_GT(d.text.size(), 10u);
            // The bytes take two digits each and spaces fill the rest up to column 10: a 3-byte
            // instruction has 6 digits and 4 spaces.
            EXPECT_EQ(d.text.substr(2 * d.length, 10 - 2 * d.length), std::string(10 - 2 * d.length, ' '));
            EXPECT_NE(d.text[10], ' ');
            std::string bytes = HexByte(uint8_t(op));
            if (d.length >= 2)
                bytes += HexByte(uint8_t(b1));
            if (d.length == 3)
                bytes += HexByte(0x00);
            EXPECT_EQ(d.text.substr(0, 2 * d.length), bytes);

            // Only the third byte changes, from 0x00 to 0x77. Instructions of one or two bytes
            // must give the same text, and those of three must show the difference.
            DecodedInstruction otherB2 = DecodeInstruction(uint8_t(op), uint8_t(b1), 0x77);
            if (d.length < 3) {
                EXPECT_EQ(otherB2.text, d.text);
            } else {
                EXPECT_NE(otherB2.text, d.text);
            }
        }
        if (InstructionLength(uint8_t(op)) == 1) {
            EXPECT_EQ(DecodeInstruction(uint8_t(op), 0x12, 0x34).text, DecodeInstruction(uint8_t(op), 0xFE, 0xDC).text);
        }
    }
}

TEST(DecodeInstruction, CbPrefixIsTwoBytesForEverySecondByte)
{
    for (int b1 = 0; b1 < 256; ++b1) {
        DecodedInstruction d = DecodeInstruction(0xCB, uint8_t(b1), 0x99);
        EXPECT_EQ(d.length, 2);
        // Four hex digits and six spaces make up the ten columns before the mnemonic; the 0x99
        // that follows must not appear among them.
        EXPECT_EQ(d.text.substr(0, 10), "CB" + HexByte(uint8_t(b1)) + "      ");
        EXPECT_NE(d.text[10], ' ');
    }
}

// Every row against the base table and the CB table of the fixture files:
// a changed letter, length or column in any of the 512 texts fails here.
TEST(DecodeInstruction, EveryBaseRowMatchesTheFixture)
{
    const auto& table = test::ReferenceBaseTable();
    for (int op = 0; op < 256; ++op) {
        EXPECT_EQ(InstructionLength(uint8_t(op)), table[op].length) << "opcode " << test::Hex(unsigned(op), 2);
        // The byte pairs are asymmetric apart from the first, so swapping the two operand bytes
        // would show up.
        for (auto [b1, b2] : {std::pair{0x00, 0x00}, {0x34, 0x12}, {0x9A, 0xF3}, {0xFF, 0x01}}) {
            const DecodedInstruction d = DecodeInstruction(uint8_t(op), uint8_t(b1), uint8_t(b2));
            EXPECT_EQ(d.length, table[op].length) << "opcode " << test::Hex(unsigned(op), 2);
            EXPECT_EQ(d.text, test::ReferenceText(uint8_t(op), uint8_t(b1), uint8_t(b2)));
        }
    }
}

TEST(DecodeInstruction, EveryCbTextMatchesTheFixture)
{
    const auto& cb = test::ReferenceCbTable();
    for (int b1 = 0; b1 < 256; ++b1) {
        // The same fixture row checks the mnemonic alone and then the decoded instruction, so the
        // table and the decoder's use of it are both covered.
        EXPECT_EQ(CbMnemonic(uint8_t(b1)), cb[b1]) << "CB " << test::Hex(unsigned(b1), 2);
        const DecodedInstruction d = DecodeInstruction(0xCB, uint8_t(b1), 0x5A);
        EXPECT_EQ(d.length, 2);
        EXPECT_EQ(d.text, "CB" + test::Hex(unsigned(b1), 2) + "      " + cb[b1]);
    }
}

// The run formats whole lines into a buffer: the address column, two
// spaces, the row's text, CR LF, and nothing written past its room.
TEST(FormatListingLine, EveryLineMatchesTheFixtureAndStaysInItsRoom)
{
    const auto& table = test::ReferenceBaseTable();
    for (uint32_t address : {0u, 0x150u, 0x9ABCDEFu, 0xFFFFFFFFu}) {
        for (int op = 0; op < 256; ++op) {
            // Only 0xCB needs every second byte, because there it selects the mnemonic. Other
            // opcodes step by 0x5B and try 0x00, 0x5B and 0xB6.
            for (int b1 = 0; b1 < 256; b1 += op == 0xCB ? 1 : 0x5B) {
                // The 8 extra bytes are a guard zone: they are filled with '#' and must still hold
                // it after the call.
                char buffer[kListingLineRoom + 8];
                std::memset(buffer, '#', sizeof buffer);
                int length = 0;
                size_t size = FormatListingLine(buffer, address, uint8_t(op), uint8_t(b1), 0xF3, &length);
                EXPECT_EQ(std::string(buffer, size),
                          test::Hex(address, 8) + "  " + test::ReferenceText(uint8_t(op), uint8_t(b1), 0xF3) + "\r\n");
                // This is the instruction's length in bytes, which a caller needs to step forward;
                // the size returned above counts the characters of the line, CR LF included.
                EXPECT_EQ(length, table[op].length);
                EXPECT_EQ(std::string(buffer + kListingLineRoom, 8), std::string(8, '#'));
            }
        }
    }
}

} // namespace
} // namespace tovik
