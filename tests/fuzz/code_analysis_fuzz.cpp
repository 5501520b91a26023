// Fuzz target for the code/data analysis. The input is a control byte, a
// count of hint records, the records (4 bytes each), then the ROM's bytes.
// Control bit 0 asks for the linear sweep; bits 1-2 tile the ROM's bytes up
// to 32, 64 or 128 KiB (the last with an MBC5 cartridge type), so that short
// inputs reach the banks and the code found there. A hint record is a ROM
// offset (3 bytes, little-endian, taken modulo the ROM's size) and a byte
// whose low 5 bits are hint flags and whose top 3 bits give a length of
// 1 << n bytes. Whatever the bytes, the analysis must end and its map must
// keep its rules, and the export's passes must write every byte.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/code_analysis.h"
#include "source/bank_text.h"
#include "source/map_items.h"
#include "source/name_table.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/rom_map_check.h"

namespace {

constexpr size_t kTiledSizes[] = {0, 0x8000, 0x10000, 0x20000};
constexpr size_t kRecordSize = 4;

TOVIK_FUZZ_ORACLE void CheckMap(const tovik::RomMap& map, const std::vector<uint8_t>& rom)
{
    const std::string violation = tovik::test::RomMapViolation(map, rom);
    if (!violation.empty())
        std::fprintf(stderr, "map rule broken: %s\n", violation.c_str());
    FUZZ_CHECK(violation.empty());
}

// The export's passes over the map: each bank's items cover its bytes in
// order, once each, and every name and line can be made from them.
TOVIK_FUZZ_ORACLE void CheckPasses(const tovik::RomMap& map, const std::vector<uint8_t>& rom)
{
    using namespace tovik;
    NameTable names(rom, map, {});
    std::vector<MapItem> items;
    for (uint32_t b = 0; b < BankCount(rom.size()); ++b) {
        const BankSpan bank = BankSpanOf(b, rom.size());
        WalkBank(rom, map, bank, names.Labels(), items);
        uint32_t next = bank.start;
        for (const MapItem& item : items) {
            FUZZ_CHECK(item.offset == next && item.length > 0);
            next = item.offset + item.length;
        }
        FUZZ_CHECK(next == bank.end);
        names.Collect(bank, items);
    }
    names.Seal();
    std::string body;
    for (uint32_t b = 0; b < BankCount(rom.size()); ++b) {
        const BankSpan bank = BankSpanOf(b, rom.size());
        WalkBank(rom, map, bank, names.Labels(), items);
        body.clear();
        FormatBankBody(rom, bank, items, names, {}, body);
        FUZZ_CHECK(!body.empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tovik;
    if (size < 2)
        return 0;
    const uint8_t control = data[0];
    const size_t records = std::min<size_t>(data[1], (size - 2) / kRecordSize);
    const uint8_t* record = data + 2;
    const uint8_t* bytes = record + records * kRecordSize;
    const size_t count = size_t(data + size - bytes);

    const size_t tiled = kTiledSizes[(control >> 1) & 3];
    std::vector<uint8_t> rom(tiled && count ? tiled : count);
    for (size_t i = 0; i < rom.size(); i += count)  // whole copies: a loop a byte costs more traced
        std::memcpy(&rom[i], bytes, std::min(count, rom.size() - i));
    if (tiled == 0x20000 && count)
        rom[0x147] = 0x19;  // MBC5: eight banks to switch between

    CodeHints hints;
    if (records > 0 && !rom.empty()) {
        hints.flags.assign(rom.size(), 0);
        for (size_t r = 0; r < records; ++r, record += kRecordSize) {
            const size_t offset = (size_t(record[0]) | size_t(record[1]) << 8 | size_t(record[2]) << 16) % rom.size();
            const size_t length = size_t(1) << (record[3] >> 5);
            for (size_t i = offset; i < std::min(rom.size(), offset + length); ++i)
                hints.flags[i] |= record[3] & 0x1F;
        }
    }

    AnalysisOptions options;
    options.linear = control & 1;
    const RomMap map = AnalyzeRom(rom, hints, options);
    CheckMap(map, rom);
    CheckPasses(map, rom);
    return 0;
}
