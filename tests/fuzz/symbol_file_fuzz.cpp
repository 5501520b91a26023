// Fuzz target for the symbol-file reader: the first 3 bytes of the input give
// a ROM size (up to 256 KiB), the rest is the file's text. The reader either
// refuses the text with "FILE:LINE: ..." or returns names the assembler
// takes and ranges of at least one byte; the ranges' hints then cover
// exactly the ROM, with flags that belong together.
#include <cstring>
#include <string>
#include <string_view>

#include "hints/symbol_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr uint32_t kMaxRomSize = 0x3FFFF;  // 16 banks: room for ranges cut at the end and banks past it

TOVIK_FUZZ_ORACLE void CheckFlags(const tovik::CodeHints& hints)
{
    using namespace tovik;
    for (uint8_t f : hints.flags) {
        FUZZ_CHECK((f & ~(kHintCode | kHintStart | kHintData | kHintText | kHintImage | kHintOnePlane |
                          kHintImageStart)) == 0);
        FUZZ_CHECK(!(f & (kHintOnePlane | kHintImageStart)) || (f & kHintImage));
        FUZZ_CHECK(!(f & kHintStart) || (f & kHintCode));
        FUZZ_CHECK(!(f & (kHintText | kHintImage)) || (f & kHintData));
    }
}

// The ROM offset a range starts at when it starts inside the ROM, or -1:
// bank 0 spans 0x0000-0x7FFF, other banks sit at bank * 0x4000 whatever the
// window.
TOVIK_FUZZ_ORACLE int64_t StartInRom(const tovik::SymbolRange& r, uint32_t romSize)
{
    if (r.address >= 0x8000)
        return -1;
    const int64_t start = r.bank == 0 ? r.address : int64_t(r.bank) * 0x4000 + (r.address & 0x3FFF);
    return start < romSize ? start : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tovik;
    if (size < 3)
        return 0;
    const uint32_t romSize = (uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16) & kMaxRomSize;
    const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

    SymbolFileContents contents;
    try {
        contents = ParseSymbolFile(text, "fuzz.sym");
    } catch (const SymbolFileError& error) {
        const std::string prefix = "fuzz.sym:" + std::to_string(error.Line()) + ": ";
        FUZZ_CHECK(error.Line() >= 1);
        FUZZ_CHECK(std::strncmp(error.what(), prefix.c_str(), prefix.size()) == 0);
        FUZZ_CHECK(std::strlen(error.what()) > prefix.size());
        return 0;
    }
    for (const Symbol& s : contents.names)
        FUZZ_CHECK(IsAssemblerName(s.name));
    for (const SymbolRange& r : contents.ranges)
        FUZZ_CHECK(r.length >= 1);
    // Ranges never come back as names: the written names read back alone.
    const SymbolFileContents again = ParseSymbolFile(FormatSymbolFile(contents.names), "again.sym");
    FUZZ_CHECK(again.names.size() == contents.names.size());
    FUZZ_CHECK(again.ranges.empty());

    CodeHints hints;
    AddRangeHints(hints, contents.ranges, romSize);
    FUZZ_CHECK(hints.flags.size() == romSize);
    CheckFlags(hints);
    for (const SymbolRange& r : contents.ranges) {
        const int64_t start = StartInRom(r, romSize);
        if (start >= 0)
            FUZZ_CHECK(hints.flags[size_t(start)] != 0);
        if (start >= 0 && r.kind == RangeKind::Code)
            FUZZ_CHECK(hints.flags[size_t(start)] & kHintStart);
    }
    return 0;
}
