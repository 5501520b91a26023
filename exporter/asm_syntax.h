// One SM83 instruction as a line of sdasgb source that assembles back to the
// very same bytes, or the reason it has to be written as data instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovik {

// Why bytes are written as data rather than as an instruction.
enum class DataReason : uint8_t {
    None,         // an instruction: no data
    Unsupported,  // an opcode the CPU does not define
    Cut,          // the instruction runs past the end of its bank or the file
    Stop,         // STOP not followed by 00: the assembler always writes 10 00
    Encoding,     // the assembler would encode this instruction differently
};

struct AsmInstruction {
    int length;         // bytes the line stands for; 0 when reason != None
    DataReason reason;
};

// Classifies the instruction at `bytes` (`available` >= 1 bytes left before
// the end of its bank) and, when it is one, appends its source text to `out`
// (no indent, no line end). The length is the listing's instruction length,
// except STOP followed by 00, which is one two-byte `stop`. `pc` is the CPU
// address of bytes[0]. A non-empty `label` is written in place of the branch
// target of jp/call/jr.
AsmInstruction FormatAsmInstruction(const uint8_t* bytes, size_t available, uint16_t pc,
                                    std::string_view label, std::string& out);

// Room that FormatAsmLine may scribble on past the text it writes, on top of
// the size of its label.
inline constexpr size_t kAsmLineRoom = 64;

// FormatAsmInstruction writing at `out`, which must have kAsmLineRoom +
// label.size() bytes of room (bytes past the text are scratch), for callers
// that fill a buffer of their own. Stores the text's size in *size (0 for
// data). Never allocates.
AsmInstruction FormatAsmLine(char* out, const uint8_t* bytes, size_t available, uint16_t pc,
                             std::string_view label, size_t* size);

enum class BranchKind : uint8_t { None, Jp, Call, Jr };

// Where a jp nn, jp cc,nn, call nn, call cc,nn, jr e or jr cc,e at `pc`
// goes (jr: pc + 2 + e, in 16 bits). Anything else, or an instruction cut
// short by `available`, has kind None.
struct BranchTarget {
    BranchKind kind;
    uint16_t address;
};
BranchTarget BranchTargetOf(const uint8_t* bytes, size_t available, uint16_t pc);

} // namespace tovik
