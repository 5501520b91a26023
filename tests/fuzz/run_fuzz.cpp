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

#include "engine/decoder.h"
#include "engine/disassembler.h"
#include "engine/hex.h"
#include "engine/errors.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using tovik::DecodedInstruction;
using tovik::DecodeInstruction;
using tovik::HexAddress;
using tovik::HexByte;

struct Call {
    enum Kind { Visible, MaxValue, Progress } kind;
    int64_t value;
    bool operator==(const Call&) const = default;
};

class RecordingGauge : public tovik::Gauge {
public:
    void SetVisible(bool visible) override { calls.push_back({Call::Visible, visible}); }
    void SetMaxValue(int32_t value) override { calls.push_back({Call::MaxValue, value}); }
    void SetProgress(int32_t value) override { calls.push_back({Call::Progress, value}); }
    std::vector<Call> calls;
};

// The listing split at CR LF; every line, the last included, must end so.
TOVIK_FUZZ_ORACLE std::vector<std::string> SplitLines(const std::string& listing)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = listing.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(listing.substr(start, end - start));
    FUZZ_CHECK(start == listing.size());
    return lines;
}

TOVIK_FUZZ_ORACLE bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// What a complete run over `rom` must have written and reported.
TOVIK_FUZZ_ORACLE void CheckCompleteRun(const std::vector<uint8_t>& rom, uint32_t entry,
                                        const std::string& listing, int32_t lineCount,
                                        const std::vector<Call>& calls)
{
    const uint32_t size = uint32_t(rom.size());
    const std::vector<std::string> lines = SplitLines(listing);
    FUZZ_CHECK(int64_t(lines.size()) == int64_t(lineCount) - 1);

    auto byteAt = [&](uint64_t offset) -> uint8_t { return offset < size ? rom[offset] : 0; };
    std::vector<Call> expectedCalls = {{Call::Visible, 1}, {Call::MaxValue, size}};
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
        // The line is the decoder's text for the bytes at p (00 past the end).
        const DecodedInstruction d = DecodeInstruction(byteAt(p), byteAt(p + 1), byteAt(p + 2));
        FUZZ_CHECK(uint32_t(d.length) == length);
        FUZZ_CHECK(line.compare(10, std::string::npos, d.text) == 0);
        bytesColumns.append(line, 10, digits);

        const uint64_t position = std::min<uint64_t>(p + 3, size);
        if (position % 1000 == 0)
            expectedCalls.push_back({Call::Progress, int64_t(position)});
        p += length;  // addresses rise by each line's length
    }
    FUZZ_CHECK(p >= size);  // the lines reach the end of the file

    // The bytes columns, end to end, give back the file from the entry word
    // on, followed by 00 for the window bytes past its end.
    std::string expectedBytes;
    for (uint64_t offset = entry; offset < p; ++offset)
        expectedBytes += HexByte(byteAt(offset));
    FUZZ_CHECK(bytesColumns == expectedBytes);

    expectedCalls.push_back({Call::Visible, 0});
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

    RecordingGauge gauge;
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
        FUZZ_CHECK((gauge.calls == std::vector<Call>{{Call::Visible, 1}, {Call::MaxValue, int64_t(size)}}));
        FUZZ_CHECK(lineCount == 0);
        FUZZ_CHECK(fuzz::ReadWhole(listing).empty());
        return 0;
    }
    FUZZ_CHECK(errorCode == 0);
    CheckCompleteRun(bytes, entry, fuzz::ReadWhole(listing), lineCount, gauge.calls);
    return 0;
}
