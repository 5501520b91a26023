// The program's tables as the tests know them, read from the hand-written
// fixture files (base opcodes, CB mnemonics, I/O error texts) and never from
// the code under test; and the listing a ROM must give, built from them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::test {

// One part of a base row's text: a literal, or the operand it stands for.
struct RowPiece {
    enum Kind { Literal, Byte, Word, Cb } kind;
    std::string literal;  // for Literal only
};

struct ReferenceRow {
    int length = 0;
    std::vector<RowPiece> pieces;
};

// Every loader throws std::runtime_error, naming the file and the line, for
// a fixture that is missing, malformed, or has a row missing, twice or out
// of order.
const std::array<ReferenceRow, 256>& ReferenceBaseTable();
const std::array<std::string, 256>& ReferenceCbTable();
// Code -> text for the listed codes; "other" -> the pattern with %d.
const std::map<std::string, std::string>& ReferenceErrorTexts();

// The text of an I/O error `code` by the reference table.
std::string ReferenceErrorText(int code);

// The decoder's text for these bytes (bytes column, aligning spaces,
// mnemonic column) by the reference tables.
std::string ReferenceText(uint8_t opcode, uint8_t b1, uint8_t b2);

// The whole listing of `rom` (entry word at 0x102, bytes past the end as
// 00), every line ended by CR LF. Empty when the ROM has no listing.
std::string ExpectedListing(const std::vector<uint8_t>& rom);

} // namespace tovik::test
