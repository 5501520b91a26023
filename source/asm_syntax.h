// One SM83 instruction as a line of sdasgb source that assembles back to the
// very same bytes, or the reason it has to be written as data instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/instruction.h"

namespace tovik {

// Why bytes are written as data rather than as an instruction.
enum class DataReason : uint8_t {
    None,         // an instruction: no data
    Unsupported,  // an opcode the CPU does not define
    Cut,          // the instruction runs past the end of its bank or the file
    Stop,         // STOP not followed by 00: the assembler always writes 10 00
};

struct AsmInstruction {
    int length;         // bytes the line stands for; 0 when reason != None
    DataReason reason;
};

// Classifies the instruction at `bytes` (`available` >= 1 bytes left before
// the end of its bank) and, when it is one, appends its source text to `out`
// (no indent, no line end). The length is the listing's instruction length,
// except STOP followed by 00, which is one two-byte `stop`. `pc` is the CPU
// address of bytes[0].
//
// A non-empty `name` is written in place of the number of an operand that
// NameableOperandOf reports (see there): `jp Start`, `ld (rROMB0),a`,
// `ldh (rLCDC),a`, `ld hl,#rSTAT`. Other instructions ignore it. sdasgb keeps
// the encoding whatever the name's value: `ld (nn),a`, `ld a,(nn)` and
// `ld (nn),sp` stay three bytes even for a value in 0xFF00-0xFFFF or below
// 0x100, while `ldh` writes the value's low byte without any check, so the
// name given for an ldh must be that of 0xFF00 + n.
// The export writes through FormatAsmLine; this form stays as the one the
// syntax's tests and benchmark drive byte by byte against sdasgb.
AsmInstruction FormatAsmInstruction(const uint8_t* bytes, size_t available, uint16_t pc,
                                    std::string_view name, std::string& out);

// Room that FormatAsmLine may scribble on past the text it writes, on top of
// the size of its name.
inline constexpr size_t kAsmLineRoom = 64;

// FormatAsmInstruction writing at `out`, which must have kAsmLineRoom +
// name.size() bytes of room (bytes past the text are scratch), for callers
// that fill a buffer of their own. Stores the text's size in *size (0 for
// data). Never allocates.
AsmInstruction FormatAsmLine(char* out, const uint8_t* bytes, size_t available, uint16_t pc,
                             std::string_view name, size_t* size);

// What an instruction's operand stands for, when a name may replace it.
enum class OperandRole : uint8_t {
    None,       // no operand that a name can stand for
    Target,     // jp nn, call nn, jr e (conditional or not): where control goes
    Read,       // ld a,(nn), ldh a,(n): an address read
    Write,      // ld (nn),a, ld (nn),sp, ldh (n),a: an address written
    Immediate,  // ld bc/de/hl/sp,#nn: a word that may be an address
};

// The operand's role and the address a name for it must have: the branch
// target (jr: pc + 2 + e), the word nn, or 0xFF00 + n for ldh. Role None for
// other instructions, STOP, undefined opcodes and instructions cut short by
// `available`.
struct NamedOperand {
    OperandRole role;
    uint16_t address;
};
NamedOperand NameableOperandOf(const Instruction& ins);
// The same from raw bytes, for the syntax's tests, which sweep bytes with
// no map.
NamedOperand NameableOperandOf(const uint8_t* bytes, size_t available, uint16_t pc);

// Why the decoded instruction `ins` at `bytes` (`available` >= 1 bytes left
// before the end of its bank) cannot be written as source, or None. Its
// source length is then SourceLength(ins).
DataReason AsmReasonOf(const Instruction& ins, const uint8_t* bytes, size_t available);
// The bytes a written instruction stands for: the listing's length, but two
// for stop, which sdasgb always writes as 10 00.
constexpr uint32_t SourceLength(const Instruction& ins) { return ins.flow == Flow::Stop ? 2 : ins.length; }

enum class BranchKind : uint8_t { None, Jp, Call, Jr };

// Where a jp nn, jp cc,nn, call nn, call cc,nn, jr e or jr cc,e at `pc`
// goes (jr: pc + 2 + e, in 16 bits). Anything else, or an instruction cut
// short by `available`, has kind None.
struct BranchTarget {
    BranchKind kind;
    uint16_t address;
};
// The analysis and the export read Instruction::target; this stays for the
// syntax's tests and benchmark, which label targets in a plain sweep.
BranchTarget BranchTargetOf(const uint8_t* bytes, size_t available, uint16_t pc);

} // namespace tovik
