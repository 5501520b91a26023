// Records reached through a split far table, and the handlers their fields name.
#include "analysis/trace/far_records.h"

#include <algorithm>

#include "analysis/trace/uncalled_routines.h"
#include "gb/rom_place.h"

namespace tovik {
namespace {

// Finds split far tables by scanning indexed pages for runs of bank bytes, then reads handler
// addresses out of the records they lead to. SplitFarTables picks where a run starts and tries
// lengths, ReadTable accepts or refuses one length, and RecordHandlers takes an accepted table and
// collects routine offsets. The stages share a RomMap they never change, and a byte counts only
// while the map holds it as unreached data.
bool Unreached(const RomMap& map, uint32_t offset)
{
    return offset < map.size && map.role[offset] == ByteRole::Data && map.why[offset] == DataWhy::Unreached;
}

bool IsBank(uint8_t byte, uint32_t banks) { return byte != 0 && byte < banks; }

// The table of `n` banks opening at `at` with the addresses after it, when both hold.
bool ReadTable(std::span<const uint8_t> rom, const RomMap& map, uint32_t at, uint32_t n, const IndexedPage& indexed,
               SplitFarTable& table)
{
    const uint32_t bank = at / kRomBankSize, bankEnd = std::min<uint32_t>((bank + 1) * kRomBankSize, map.size);
    const uint32_t words = at + n;
    // Both tables must end inside the bank: three banks at 0x7FF8 put the addresses at 0x7FFB and
    // their end at 0x8001, past 0x8000, so that length is refused.
    if (words + 2 * n > bankEnd || !indexed(bank, uint8_t(CpuAddressOf(words) >> 8)))
        return false;
    // Drops the records left by a longer length that failed partway.
    table = {at, n, {}};
    for (uint32_t i = 0; i < n; ++i) {
        if (!Unreached(map, words + 2 * i) || !Unreached(map, words + 2 * i + 1))
            return false;
        const uint16_t address = uint16_t(rom[words + 2 * i] | rom[words + 2 * i + 1] << 8);
        if (address < kSwitchableStart || address >= kRomSpaceEnd)
            return false;
        const uint32_t record = OffsetOf(rom[at + i], address);
        if (record >= rom.size() || !Unreached(map, record))
            return false;
        table.records.push_back(record);
    }
    return true;
}

} // namespace

std::vector<SplitFarTable> SplitFarTables(std::span<const uint8_t> rom, const RomMap& map, uint32_t banks,
                                          const IndexedPage& indexed)
{
    std::vector<SplitFarTable> tables;
    const uint32_t size = std::min<uint32_t>(map.size, uint32_t(rom.size()));
    for (uint32_t page = kRomBankSize; page < size; page += 0x100) {
        const uint32_t bank = page / kRomBankSize;
        if (!indexed(bank, uint8_t(CpuAddressOf(page) >> 8)))
            continue;
        for (uint32_t at = page; at < page + 0x100 && at < size; ++at) {
            // A run is taken only from its first byte. The byte before a bank's start belongs to
            // another bank, so it cannot continue a run.
            if (!Unreached(map, at) || !IsBank(rom[at], banks) ||
                (at % kRomBankSize != 0 && Unreached(map, at - 1) && IsBank(rom[at - 1], banks)))
                continue;
            // The addresses' low bytes may read as banks too: the longest
            // table that holds.
            uint32_t run = 0;
            const uint32_t bankEnd = std::min<uint32_t>((bank + 1) * kRomBankSize, size);
            while (at + run < bankEnd && Unreached(map, at + run) && IsBank(rom[at + run], banks))
                ++run;
            SplitFarTable table;
            // With 8 banks, 01 02 03 05 41 20 42 opens with a run of four: n = 4 reads the first
            // address as 0x2041 and fails, n = 3 reads it as 0x4105.
            for (uint32_t n = run; n >= kMinFarRecords; --n)
                if (ReadTable(rom, map, at, n, indexed, table)) {
                    tables.push_back(std::move(table));
                    break;
                }
            // The loop's own step then lands just past the run, which holds at least the byte it
            // began with.
            at += run - 1;
        }
    }
    return tables;
}

std::vector<uint32_t> RecordHandlers(std::span<const uint8_t> rom, const RomMap& map, const SplitFarTable& table)
{
    std::vector<uint32_t> sorted = table.records;
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint32_t> found;
    for (uint32_t record : table.records) {
        const uint32_t bank = record / kRomBankSize;
        uint32_t end = std::min<uint32_t>({record + kMaxRecordFields, (bank + 1) * kRomBankSize, map.size});
        // Looks past equal offsets, so two entries naming one record do not cut its window to
        // nothing.
        const auto next = std::upper_bound(sorted.begin(), sorted.end(), record);
        if (next != sorted.end())
            end = std::min(end, *next);
        uint32_t last = record;
        while (last < end && Unreached(map, last))
            ++last;
        // Steps by one byte, since a field may start anywhere: 3E 00 41 gives 0x003E, then 0x4100.
        for (uint32_t at = record; at + 1 < last; ++at) {
            const uint16_t address = uint16_t(rom[at] | rom[at + 1] << 8);
            if (address < kSwitchableStart || address >= kRomSpaceEnd)
                continue;
            const uint32_t target = OffsetOf(bank, address);
            if ((target >= record && target < last) || !Unreached(map, target) ||
                std::find(found.begin(), found.end(), target) != found.end() ||
                InsideAnInstructionBefore(rom, map, target) || !ReadsAsRoutine(rom, map, target))
                continue;
            found.push_back(target);
        }
    }
    return found;
}

} // namespace tovik
