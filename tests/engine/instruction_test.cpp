// The opcode table against what the SM83 defines: control flow written out
// here by hand, lengths and operands against the hand-written base table
// fixture; Decode's operand values and branch targets as worked cases.
#include "engine/instruction.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/hex_text.h"
#include "tests/support/reference_tables.h"

namespace tovik {
namespace {

struct FlowRow {
    Flow flow;
    bool conditional;
    bool relative;
};

// Every SM83 opcode that does not simply fall through to the next
// instruction; every other opcode is Flow::Next, unconditional.
const std::map<int, FlowRow>& ExpectedFlows()
{
    static const std::map<int, FlowRow> flows = {
        {0xC3, {Flow::Jump, false, false}},   // jp nn
        {0xC2, {Flow::Jump, true, false}},    // jp nz,nn
        {0xCA, {Flow::Jump, true, false}},    // jp z,nn
        {0xD2, {Flow::Jump, true, false}},    // jp nc,nn
        {0xDA, {Flow::Jump, true, false}},    // jp c,nn
        {0x18, {Flow::Jump, false, true}},    // jr e
        {0x20, {Flow::Jump, true, true}},     // jr nz,e
        {0x28, {Flow::Jump, true, true}},     // jr z,e
        {0x30, {Flow::Jump, true, true}},     // jr nc,e
        {0x38, {Flow::Jump, true, true}},     // jr c,e
        {0xE9, {Flow::JumpHl, false, false}}, // jp (hl)
        {0xCD, {Flow::Call, false, false}},   // call nn
        {0xC4, {Flow::Call, true, false}},    // call nz,nn
        {0xCC, {Flow::Call, true, false}},    // call z,nn
        {0xD4, {Flow::Call, true, false}},    // call nc,nn
        {0xDC, {Flow::Call, true, false}},    // call c,nn
        {0xC9, {Flow::Return, false, false}}, // ret
        {0xD9, {Flow::Return, false, false}}, // reti
        {0xC0, {Flow::Return, true, false}},  // ret nz
        {0xC8, {Flow::Return, true, false}},  // ret z
        {0xD0, {Flow::Return, true, false}},  // ret nc
        {0xD8, {Flow::Return, true, false}},  // ret c
        {0xC7, {Flow::Rst, false, false}},    // rst 0x00
        {0xCF, {Flow::Rst, false, false}},    // rst 0x08
        {0xD7, {Flow::Rst, false, false}},    // rst 0x10
        {0xDF, {Flow::Rst, false, false}},    // rst 0x18
        {0xE7, {Flow::Rst, false, false}},    // rst 0x20
        {0xEF, {Flow::Rst, false, false}},    // rst 0x28
        {0xF7, {Flow::Rst, false, false}},    // rst 0x30
        {0xFF, {Flow::Rst, false, false}},    // rst 0x38
        {0x10, {Flow::Stop, false, false}},   // stop
        {0x76, {Flow::Halt, false, false}},   // halt
        {0xD3, {Flow::Undefined, false, false}},
        {0xDB, {Flow::Undefined, false, false}},
        {0xDD, {Flow::Undefined, false, false}},
        {0xE3, {Flow::Undefined, false, false}},
        {0xE4, {Flow::Undefined, false, false}},
        {0xEB, {Flow::Undefined, false, false}},
        {0xEC, {Flow::Undefined, false, false}},
        {0xED, {Flow::Undefined, false, false}},
        {0xF4, {Flow::Undefined, false, false}},
        {0xFC, {Flow::Undefined, false, false}},
        {0xFD, {Flow::Undefined, false, false}},
    };
    return flows;
}

TEST(OpcodeTable, FlowOfEveryOpcode)
{
    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE("opcode " + test::Hex(unsigned(op), 2));
        const auto found = ExpectedFlows().find(op);
        const FlowRow expected = found != ExpectedFlows().end() ? found->second : FlowRow{Flow::Next, false, false};
        const OpcodeInfo& row = kOpcodeTable[size_t(op)];
        EXPECT_EQ(row.flow, expected.flow);
        EXPECT_EQ(row.conditional, expected.conditional);
        EXPECT_EQ(row.relative, expected.relative);
    }
}

// The fixture's row names its operand: a byte, a word, the CB mnemonic, or
// none (stop counts one byte in the listing).
TEST(OpcodeTable, LengthsAndOperandsMatchTheBaseTableFixture)
{
    const auto& reference = test::ReferenceBaseTable();
    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE("opcode " + test::Hex(unsigned(op), 2));
        const test::ReferenceRow& expected = reference[size_t(op)];
        OperandKind operand = OperandKind::None;
        for (const test::RowPiece& piece : expected.pieces) {
            if (piece.kind == test::RowPiece::Byte) operand = OperandKind::Byte;
            if (piece.kind == test::RowPiece::Word) operand = OperandKind::Word;
            if (piece.kind == test::RowPiece::Cb) operand = OperandKind::Cb;
        }
        const OpcodeInfo& row = kOpcodeTable[size_t(op)];
        EXPECT_EQ(row.length, expected.length);
        EXPECT_EQ(row.operand, operand);
    }
}

struct DecodeCase {
    uint8_t opcode, b1, b2;
    uint16_t pc;
    uint16_t value;
    bool hasTarget;
    uint16_t target;
};

TEST(Decode, OperandsAndTargets)
{
    const DecodeCase cases[] = {
        // jr: pc + 2 + e, in 16 bits.
        {0x18, 0xFE, 0x00, 0x4000, 0x00FE, true, 0x4000},  // to itself
        {0x18, 0x80, 0x00, 0x4100, 0x0080, true, 0x4082},  // furthest back
        {0x18, 0x7F, 0x00, 0x0100, 0x007F, true, 0x0181},  // furthest forward
        {0x18, 0x80, 0x00, 0x0000, 0x0080, true, 0xFF82},  // back past 0x0000
        {0x18, 0x7F, 0x00, 0xFFF0, 0x007F, true, 0x0071},  // forward past 0xFFFF
        {0x20, 0x05, 0x00, 0xFFFD, 0x0005, true, 0x0004},  // jr nz, the next instruction already past 0xFFFF
        {0x38, 0xF0, 0x00, 0x4005, 0x00F0, true, 0x3FF7},  // jr c into the bank below
        // rst: the vector in bits 3-5 of the opcode, wherever it stands.
        {0xC7, 0x12, 0x34, 0x4000, 0x0000, true, 0x0000},
        {0xCF, 0x00, 0x00, 0x0150, 0x0000, true, 0x0008},
        {0xD7, 0x00, 0x00, 0x0150, 0x0000, true, 0x0010},
        {0xDF, 0x00, 0x00, 0x0150, 0x0000, true, 0x0018},
        {0xE7, 0x00, 0x00, 0x0150, 0x0000, true, 0x0020},
        {0xEF, 0x00, 0x00, 0x0150, 0x0000, true, 0x0028},
        {0xF7, 0x00, 0x00, 0x0150, 0x0000, true, 0x0030},
        {0xFF, 0x00, 0x00, 0xFFFF, 0x0000, true, 0x0038},
        // jp and call: the little-endian word, conditional or not.
        {0xC3, 0x50, 0x01, 0x0100, 0x0150, true, 0x0150},
        {0xDA, 0x00, 0xC0, 0x0000, 0xC000, true, 0xC000},
        {0xC2, 0xFF, 0xFF, 0x0000, 0xFFFF, true, 0xFFFF},
        {0xCD, 0x12, 0x4A, 0x4000, 0x4A12, true, 0x4A12},
        {0xDC, 0x01, 0x00, 0x4000, 0x0001, true, 0x0001},
        // No target: the operand alone, or nothing.
        {0xFA, 0x34, 0x12, 0x4000, 0x1234, false, 0},  // ld a,(nn)
        {0x08, 0x00, 0xC0, 0x4000, 0xC000, false, 0},  // ld (nn),sp
        {0xE0, 0x40, 0x99, 0x4000, 0x0040, false, 0},  // ldh (n),a: one byte, b2 ignored
        {0xE8, 0xFE, 0x00, 0x4000, 0x00FE, false, 0},  // add sp,e: the raw byte
        {0xCB, 0x37, 0x00, 0x4000, 0x0037, false, 0},  // swap a
        {0xE9, 0x12, 0x34, 0x4000, 0x0000, false, 0},  // jp (hl)
        {0xC9, 0x12, 0x34, 0x4000, 0x0000, false, 0},  // ret
        {0x00, 0x12, 0x34, 0x4000, 0x0000, false, 0},  // nop
        {0xD3, 0x12, 0x34, 0x4000, 0x0000, false, 0},  // undefined
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(test::Hex(c.opcode, 2) + " " + test::Hex(c.b1, 2) + " " + test::Hex(c.b2, 2) + " at " +
                     test::Hex(c.pc, 8));
        const Instruction ins = Decode(c.opcode, c.b1, c.b2, c.pc);
        EXPECT_EQ(ins.opcode, c.opcode);
        EXPECT_EQ(ins.length, kOpcodeTable[c.opcode].length);
        EXPECT_EQ(ins.value, c.value);
        EXPECT_EQ(ins.hasTarget, c.hasTarget);
        if (c.hasTarget) {
            EXPECT_EQ(ins.target, c.target);
        }
    }
}

// DecodeAt reads no byte past `available` and keeps the table's length, so
// that the caller sees the cut.
TEST(Decode, AtTheEndOfABufferReadsMissingBytesAsZero)
{
    const uint8_t bytes[] = {0xC3, 0x34, 0x12};
    const Instruction cut = DecodeAt(bytes, 2, 0x4000);
    EXPECT_EQ(cut.length, 3);
    EXPECT_EQ(cut.value, 0x0034);
    EXPECT_EQ(cut.target, 0x0034);
    const Instruction alone = DecodeAt(bytes, 1, 0x4000);
    EXPECT_EQ(alone.length, 3);
    EXPECT_EQ(alone.value, 0x0000);
    const uint8_t jr[] = {0x18};
    EXPECT_EQ(DecodeAt(jr, 1, 0x4000).target, 0x4002);  // e read as 0
    EXPECT_EQ(DecodeAt(bytes, 3, 0x4000).value, 0x1234);
}

} // namespace
} // namespace tovik
