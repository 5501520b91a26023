// Fuzz target for the whole run: the input is the content of a ROM file.
// The run must end in the one outcome the file allows (error 100 for a file
// shorter than 0x104 bytes or an entry word not below its size, a complete
// listing otherwise), and a complete listing must account for every byte
// from the entry word on, in order, with the gauge moved exactly at the
// multiples of 1000.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/disassembler.h"
#include "engine/errors.h"
#include "engine/hex.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/listing_lines.h"
#include "tests/support/recorders.h"
#include "tests/support/reference_tables.h"

namespace {

using tovik::HexAddress;
using tovik::HexByte;

using Calls = std::vector<std::string>;

TOVIK_FUZZ_ORACLE bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// What a complete run over `rom` must have written and reported.
TOVIK_FUZZ_ORACLE void CheckCompleteRun(const std::vector<uint8_t>& rom, uint32_t entry,
                                        const std::string& listing, int32_t lineCount,
                                        const Calls& calls)
{
    const uint32_t size = uint32_t(rom.size());
    std::string unended;
    const std::vector<std::string> lines = tovik::test::SplitListing(listing, &unended);
    FUZZ_CHECK(unended.empty());  // every line, the last included, ends with CR LF
    FUZZ_CHECK(int64_t(lines.size()) == int64_t(lineCount) - 1);
    // Line by line what the hand-written tables give for these bytes.
    FUZZ_CHECK(listing == tovik::test::ExpectedListing(rom));

    auto byteAt = [&](uint64_t offset) -> uint8_t { return offset < size ? rom[offset] : 0; };
    Calls expectedCalls = {"Visible(true)", "MaxValue(" + std::to_string(size) + ")"};
    std::string bytesColumns;
    uint64_t p = entry;
    for (const std::string& line : lines) {
        FUZZ_CHECK(p < size);  // no line for an instruction that starts past the end
        FUZZ_CHECK(line.size() > 20);
        FUZZ_CHECK(line.compare(0, 8, HexAddress(uint32_t(p))) == 0);
        FUZZ_CHECK(line.compare(8, 2, "  ") == 0);
        size_t digits = 0;
        while (10 + digits < line.size() && IsHexDigit(line[10 + digits]))
            ++digits;
        FUZZ_CHECK(digits == 2 || digits == 4 || digits == 6);
        const uint32_t length = uint32_t(digits / 2);
        for (size_t i = 10 + digits; i < 20; ++i)
            FUZZ_CHECK(line[i] == ' ');
        FUZZ_CHECK(line[20] != ' ');
        bytesColumns.append(line, 10, digits);

        const uint64_t position = std::min<uint64_t>(p + 3, size);
        if (position % 1000 == 0)
            expectedCalls.push_back("Progress(" + std::to_string(position) + ")");
        p += length;  // addresses rise by each line's length
    }
    FUZZ_CHECK(p >= size);  // the lines reach the end of the file

    // The bytes columns, end to end, give back the file from the entry word
    // on, followed by 00 for the window bytes past its end.
    std::string expectedBytes;
    for (uint64_t offset = entry; offset < p; ++offset)
        expectedBytes += HexByte(byteAt(offset));
    FUZZ_CHECK(bytesColumns == expectedBytes);

    expectedCalls.push_back("Visible(false)");
    FUZZ_CHECK(calls == expectedCalls);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tovik;
    const std::string rom = fuzz::ScratchDir() + "/rom.gb";
    const std::string listing = fuzz::ScratchDir() + "/temp.txt";
    fuzz::WriteWhole(rom, data, size);
    std::remove(listing.c_str());

    tovik::test::RecordingGauge gauge;
    int32_t lineCount = 0;
    int errorCode = 0;
    try {
        DisassembleRom(rom, gauge, lineCount, ListingTarget{listing});
    } catch (const EInOutError& error) {
        errorCode = error.Code();
        FUZZ_CHECK(error.what() == InOutErrorText(errorCode));
    }

    const std::vector<uint8_t> bytes(data, data + size);
    if (size < 0x104) {
        // Refused before the gauge or the listing are touched.
        FUZZ_CHECK(errorCode == kReadPastEndCode);
        FUZZ_CHECK(gauge.calls.empty());
        FUZZ_CHECK(lineCount == 0);
        FUZZ_CHECK(access(listing.c_str(), F_OK) != 0);
        return 0;
    }
    const uint32_t entry = data[0x102] | uint32_t(data[0x103]) << 8;
    if (entry >= size) {
        // Refused at the first instruction: gauge shown, listing emptied.
        FUZZ_CHECK(errorCode == kReadPastEndCode);
        FUZZ_CHECK((gauge.calls == Calls{"Visible(true)", "MaxValue(" + std::to_string(size) + ")"}));
        FUZZ_CHECK(lineCount == 0);
        FUZZ_CHECK(fuzz::ReadWhole(listing).empty());
        return 0;
    }
    FUZZ_CHECK(errorCode == 0);
    CheckCompleteRun(bytes, entry, fuzz::ReadWhole(listing), lineCount, gauge.calls);
    return 0;
}
