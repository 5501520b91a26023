// Tiles that only data leads to: a table of records in a row, each holding
// a far pointer (a bank, then an address in 0x4000-0x7FFF) to a block that
// opens with its count of tiles (16 bits) and goes on with the tiles. Games
// whose scenes are picked by a script keep their graphics so: the code that
// loads them is handed the record by the script, which the analysis does
// not run. The shape must hold many times over before it is believed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/map/rom_map.h"

namespace tovik {

// A run of records is taken when at least this many lie one after the other.
inline constexpr uint32_t kTableRecords = 3;
// Records are at most this long, at least as long as their far pointer.
inline constexpr uint32_t kMaxRecordBytes = 32;
// A block holds at most this many tiles (the whole tile area of video RAM).
inline constexpr uint32_t kMaxTableTiles = 384;

// The tiles of every table found (count words left out), in no particular
// order; one block per distinct place. Taken only where:
// - the records lie in one bank at one stride, each record's pointer at the
//   same place in it, and each record is itself the target of a far
//   pointer somewhere in the ROM (the script's, that picks it);
// - every block lies inside its bank, apart from the others (records may
//   share one) and from the table;
// - no table of another stride claims the same records: a shape that reads
//   two ways is no shape.
// Also the blocks of tables of resources: records of a bank and an offset
// into it (three bytes) one after the other, whose blocks open with a count
// of tiles of one byte and lie back to back, each ending where another
// record of the same table leads; at least kTableRecords such blocks, apart
// from one another and from the table.
std::vector<ImageBlock> FindTileTables(std::span<const uint8_t> rom);

} // namespace tovik
