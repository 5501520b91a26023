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

// Room that FormatInstruction may scribble on past the text it returns.
inline constexpr size_t kFormatBufferSize = 48;

// The allocation-free form of DecodeInstruction: writes the text at `out`,
// which must have kFormatBufferSize bytes of room (bytes past the returned
// size are scratch), stores the length in *length and returns the text's size.
size_t FormatInstruction(char* out, uint8_t opcode, uint8_t b1, uint8_t b2, int* length);

} // namespace tovik
