// Fuzz target for the decoder: the input is a stream of (opcode, b1, b2)
// triples. Every triple must decode to 1 to 3 bytes and the text of the
// hand-written tables, which shows those bytes and puts the mnemonic in
// column 10 (column 20 of the listing line, after the address and its two
// spaces).
#include <cstring>
#include <memory>
#include <string>

#include "engine/decoder.h"
#include "engine/hex.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/hex_text.h"
#include "tests/support/reference_tables.h"

namespace {

TOVIK_FUZZ_ORACLE void CheckTriple(uint8_t opcode, uint8_t b1, uint8_t b2)
{
    using namespace tovik;
    const DecodedInstruction d = DecodeInstruction(opcode, b1, b2);
    FUZZ_CHECK(d.length >= 1 && d.length <= 3);
    FUZZ_CHECK(d.length == InstructionLength(opcode));

    const std::string& text = d.text;
    FUZZ_CHECK(text == tovik::test::ReferenceText(opcode, b1, b2));  // the hand-written tables
    const uint8_t bytes[3] = {opcode, b1, b2};
    const size_t column = 2 * size_t(d.length);
    FUZZ_CHECK(text.size() > 10);
    for (int i = 0; i < d.length; ++i)
        FUZZ_CHECK(text.compare(2 * size_t(i), 2, HexByte(bytes[i])) == 0);
    for (size_t i = column; i < 10; ++i)
        FUZZ_CHECK(text[i] == ' ');
    FUZZ_CHECK(text[10] != ' ');
    // Plain ASCII without tabs or line breaks: the listing is 8-bit text
    // that the pager splits at CR and LF.
    for (char c : text)
        FUZZ_CHECK(c >= 0x20 && c < 0x7F);

    // Bytes past the instruction's length do not change its text.
    if (d.length == 1)
        FUZZ_CHECK(DecodeInstruction(opcode, uint8_t(~b1), uint8_t(~b2)).text == text);
    if (d.length == 2)
        FUZZ_CHECK(DecodeInstruction(opcode, b1, uint8_t(~b2)).text == text);

    // The run's allocation-free form frames the same text as a listing line
    // and stays inside its room (a heap block of exactly that size, so ASan
    // sees overruns).
    const uint32_t address = uint32_t(b2) << 24 | uint32_t(opcode) << 16 | uint32_t(b1) << 8 | b2;
    auto buffer = std::make_unique<char[]>(kListingLineRoom);
    int length = 0;
    const size_t size = FormatListingLine(buffer.get(), address, opcode, b1, b2, &length);
    FUZZ_CHECK(length == d.length);
    FUZZ_CHECK(std::string(buffer.get(), size) == tovik::test::Hex(address, 8) + "  " + text + "\r\n");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; i += 3) {
        const uint8_t b1 = i + 1 < size ? data[i + 1] : 0;
        const uint8_t b2 = i + 2 < size ? data[i + 2] : 0;
        CheckTriple(data[i], b1, b2);
    }
    return 0;
}
