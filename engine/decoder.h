// Decoding one SM83 instruction into its listing text: the bytes column,
// the aligning spaces and the mnemonic column (which starts in column 20 of
// the listing line, after the 8-digit address and two spaces).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovik {

struct DecodedInstruction {
    int length;        // 1, 2 or 3 bytes
    std::string text;  // everything after the address column and its two spaces
};

DecodedInstruction DecodeInstruction(uint8_t opcode, uint8_t b1, uint8_t b2);

// The length of the instruction that starts with `opcode`.
int InstructionLength(uint8_t opcode);

// Room that FormatListingLine may scribble on past the line it returns.
inline constexpr size_t kListingLineRoom = 56;

// One whole listing line, as the run writes it: HexAddress of `address`,
// two spaces, the text of DecodeInstruction, CR LF. Writes at `out`, which
// must have kListingLineRoom bytes of room (bytes past the returned size are
// scratch), stores the instruction's length in *length and returns the
// line's size. Never allocates.
size_t FormatListingLine(char* out, uint32_t address, uint8_t opcode, uint8_t b1, uint8_t b2, int* length);

} // namespace tovik
