// What an SM83 instruction is, apart from how it is written: one row per
// opcode with its length, its operand and where control goes after it. The
// listing's texts and the source export's rows are both indexed by this
// table, so lengths and flow are stated once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace tovik {

// The bytes after the opcode.
enum class OperandKind : uint8_t {
    None,
    Byte,  // one byte: immediate, ldh offset, jr or sp displacement
    Word,  // two bytes, little-endian: immediate or address
    Cb,    // the second byte of a 0xCB instruction
};

// Where control goes after the instruction.
enum class Flow : uint8_t {
    Next,       // falls through to the next instruction
    Jump,       // jp nn, jr e (and their conditional forms)
    Call,       // call nn (and conditional forms)
    Return,     // ret, reti (and conditional forms)
    Rst,        // rst n: a call to the vector n
    JumpHl,     // jp (hl): goes where HL points
    Stop,       // stop
    Halt,       // halt: waits, then falls through
    Undefined,  // an opcode the CPU does not define: never code
};

struct OpcodeInfo {
    uint8_t length;       // 1 to 3, the listing's length (stop counts 1)
    OperandKind operand;
    Flow flow;
    bool conditional;     // jp cc, jr cc, call cc, ret cc: may also fall through
    bool relative;        // jr: the operand is a signed displacement
};

constexpr uint8_t LengthOf(OperandKind operand)
{
    return operand == OperandKind::Word ? 3 : operand == OperandKind::None ? 1 : 2;
}

namespace detail {
constexpr std::array<OpcodeInfo, 256> MakeOpcodeTable()
{
    using enum OperandKind;
    std::array<OperandKind, 256> operand{};
    // Immediate bytes: ld r,n; ALU a,n; ldh; jr; add sp,e; ld hl,sp+e.
    for (int op : {0x06, 0x0E, 0x16, 0x1E, 0x26, 0x2E, 0x36, 0x3E, 0xC6, 0xCE, 0xD6, 0xDE, 0xE6, 0xEE, 0xF6,
                   0xFE, 0xE0, 0xF0, 0x18, 0x20, 0x28, 0x30, 0x38, 0xE8, 0xF8})
        operand[op] = Byte;
    // Words: ld rr,nn; ld (nn),sp; jp; call; ld (nn),a; ld a,(nn).
    for (int op : {0x01, 0x11, 0x21, 0x31, 0x08, 0xC2, 0xC3, 0xCA, 0xD2, 0xDA, 0xC4, 0xCC, 0xCD, 0xD4, 0xDC,
                   0xEA, 0xFA})
        operand[op] = Word;
    operand[0xCB] = Cb;

    std::array<OpcodeInfo, 256> table{};
    for (int op = 0; op < 256; ++op)
        table[op] = {LengthOf(operand[op]), operand[op], Flow::Next, false, false};
    auto set = [&](std::initializer_list<int> ops, Flow flow, bool conditional) {
        for (int op : ops) {
            table[op].flow = flow;
            table[op].conditional = conditional;
        }
    };
    set({0xC3, 0x18}, Flow::Jump, false);
    set({0xC2, 0xCA, 0xD2, 0xDA, 0x20, 0x28, 0x30, 0x38}, Flow::Jump, true);
    set({0xCD}, Flow::Call, false);
    set({0xC4, 0xCC, 0xD4, 0xDC}, Flow::Call, true);
    set({0xC9, 0xD9}, Flow::Return, false);
    set({0xC0, 0xC8, 0xD0, 0xD8}, Flow::Return, true);
    set({0xC7, 0xCF, 0xD7, 0xDF, 0xE7, 0xEF, 0xF7, 0xFF}, Flow::Rst, false);
    set({0xE9}, Flow::JumpHl, false);
    set({0x10}, Flow::Stop, false);
    set({0x76}, Flow::Halt, false);
    set({0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD}, Flow::Undefined, false);
    for (int op : {0x18, 0x20, 0x28, 0x30, 0x38})
        table[op].relative = true;
    return table;
}
} // namespace detail

// The one table: every opcode's length, operand and flow.
inline constexpr std::array<OpcodeInfo, 256> kOpcodeTable = detail::MakeOpcodeTable();

// One decoded instruction.
struct Instruction {
    uint8_t opcode;
    uint8_t length;       // as in kOpcodeTable
    OperandKind operand;
    uint16_t value;       // the operand: b1, or b1 | b2 << 8; 0 without one
    Flow flow;
    bool conditional;
    bool hasTarget;       // jp nn, jr e, call nn, rst n
    uint16_t target;      // where a jump, call or rst goes (jr: pc + 2 + e)
};

// Decodes the instruction whose bytes are opcode, b1, b2 (bytes past its
// length are ignored) at CPU address `pc`.
constexpr Instruction Decode(uint8_t opcode, uint8_t b1, uint8_t b2, uint16_t pc)
{
    const OpcodeInfo& row = kOpcodeTable[opcode];
    Instruction ins{opcode, row.length, row.operand, 0, row.flow, row.conditional, false, 0};
    if (row.operand == OperandKind::Word)
        ins.value = uint16_t(b1 | b2 << 8);
    else if (row.operand != OperandKind::None)
        ins.value = b1;
    if (row.flow == Flow::Rst) {
        ins.hasTarget = true;
        ins.target = uint16_t(opcode & 0x38);
    } else if (row.flow == Flow::Jump || row.flow == Flow::Call) {
        ins.hasTarget = true;
        ins.target = row.relative ? uint16_t(pc + 2 + int8_t(b1)) : ins.value;
    }
    return ins;
}

// Decode on a buffer with `available` bytes (at least 1): bytes past the end
// read as 0. The caller compares `length` with `available` to see a cut.
constexpr Instruction DecodeAt(const uint8_t* bytes, size_t available, uint16_t pc)
{
    return Decode(bytes[0], available > 1 ? bytes[1] : 0, available > 2 ? bytes[2] : 0, pc);
}

} // namespace tovik
