// Fuzz target for the emulator code/data-log reader. The input is a control
// byte, a ROM size (2 bytes, little-endian), then the log. Control bit 0
// writes the ROM's CRC-32 into a Mesen 2 log, and bit 1 sizes the ROM to the
// bytes a Mesen 2 log holds, so that the fuzzer reaches past those checks.
// The reader either refuses the log with "FILE: ..." or returns one flag byte
// per ROM byte, each code or data, never both.
#include <cstring>
#include <string>
#include <vector>

#include "hints/code_data_log.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t kMesenHeader = 9;  // "CDLv2" and the CRC-32

TOVIK_FUZZ_ORACLE void CheckHints(const tovik::CodeHints& hints, size_t romSize)
{
    using namespace tovik;
    FUZZ_CHECK(hints.flags.size() == romSize);
    for (uint8_t f : hints.flags) {
        FUZZ_CHECK(f == 0 || f == kHintCode || f == (kHintCode | kHintStart) || f == kHintData);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tovik;
    if (size < 3)
        return 0;
    const uint8_t control = data[0];
    std::string log(reinterpret_cast<const char*>(data + 3), size - 3);
    const bool mesen = log.size() >= kMesenHeader && log.starts_with("CDLv2");

    size_t romSize = size_t(data[1]) | size_t(data[2]) << 8;
    if ((control & 2) && mesen)
        romSize = log.size() - kMesenHeader;
    std::vector<uint8_t> rom(romSize);
    for (size_t i = 0; i < romSize; ++i)
        rom[i] = uint8_t(i * 13 + (i >> 8));
    if ((control & 1) && mesen) {
        const uint32_t crc = Crc32(rom);
        for (int i = 0; i < 4; ++i)
            log[5 + size_t(i)] = char(crc >> (8 * i));
    }

    try {
        CheckHints(ParseCodeDataLog(log, rom, "fuzz.cdl"), romSize);
    } catch (const CodeDataLogError& error) {
        FUZZ_CHECK(std::strncmp(error.what(), "fuzz.cdl: ", 10) == 0);
        FUZZ_CHECK(std::strlen(error.what()) > 10);
    }
    return 0;
}
