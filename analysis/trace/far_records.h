// Records reached through a split far table: a table of bank numbers and,
// right after it, a table of as many addresses, entry i of both naming one
// record (a level's header, say) at address P[i] of bank B[i]. A loader
// reads both by one index, selects the bank, walks the record and calls the
// handlers whose addresses its fields hold with that bank still selected
// (through a call-HL helper, or after keeping them in RAM). Which tables
// hold, and which words of their records name such handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "analysis/map/rom_map.h"

namespace tovik {

// Fewest entries a split far table must have.
inline constexpr uint32_t kMinFarRecords = 3;
// How far into a record its fields are read: a header of fields, not the
// bulk data (a level's blocks) that may follow it.
inline constexpr uint32_t kMaxRecordFields = 256;

struct SplitFarTable {
    uint32_t banksAt = 0;               // ROM offset of the table of banks
    uint32_t entries = 0;
    std::vector<uint32_t> records;      // ROM offsets, by entry
};

// Whether the program reads bytes by an index from the 256-byte page
// `high` of `bank` (a table whose address has a known high byte).
using IndexedPage = std::function<bool(uint32_t bank, uint8_t high)>;

// The split far tables of `banks`-bank `rom`: a table of banks (each 1 to
// banks - 1; kMinFarRecords or more in a row, no bank byte before them)
// right after which come as many addresses in 0x4000-0x7FFF, each at
// unreached data of its own entry's bank, both tables on pages the program
// reads by an index.
std::vector<SplitFarTable> SplitFarTables(std::span<const uint8_t> rom, const RomMap& map, uint32_t banks,
                                          const IndexedPage& indexed);

// The handlers the records of `table` name: words of a record's first
// kMaxRecordFields bytes (up to where its unreached data ends or another
// record of the table begins) in 0x4000-0x7FFF that point, in the record's
// own bank, outside the record, at unreached bytes that read as a clean
// routine and that no instruction the bytes before them open runs over. ROM offsets, in order, once each.
std::vector<uint32_t> RecordHandlers(std::span<const uint8_t> rom, const RomMap& map, const SplitFarTable& table);

} // namespace tovik
