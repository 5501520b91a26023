// Where the program puts tiles: copies from ROM into the tile area of video
// RAM (0x8000-0x97FF), seen by running the code the analysis found in the
// path machine (analysis/cpu/path_machine.h) from each routine, whatever the
// shape of the copy: arguments in registers, on the stack or in RAM, nested
// counters, tables of sources walked by a loop, the bank selected first,
// CGB DMA; a one-plane font written twice or beside a constant. The palette
// is the one the same path sets (a constant CGB palette through rBCPD
// first, else rBGP). Where anything is unsure, nothing is reported.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/map/rom_map.h"
#include "gb/memory_map.h"

namespace tovik {

inline constexpr uint16_t kTileAreaStart = kVideoRamStart;
inline constexpr uint16_t kTileAreaEnd = 0x9800;

// What one search saw, for a second search of the same ROM on a map whose
// roles changed in places: a routine whose runs looked only at places
// where they did not finds the same again, at the same cost, without
// running.
struct TileSearchRecord {
    // A routine searched: its start, the search's instructions left before
    // it, what it cost, and its ranges of `pieces` and `found`.
    struct Routine {
        uint32_t start;
        uint64_t stepsLeft, cost;
        uint32_t pieces, piecesEnd, found, foundEnd;
    };
    std::vector<Routine> routines;  // in the order searched
    std::vector<uint32_t> pieces;   // the pieces of the ROM (PieceWatch::kBits) whose roles its runs read
    std::vector<ImageBlock> found;  // each block the routine gave the search, in order, kept or not
    std::vector<bool> changed;      // by piece: a role differs in the map searched next
};

// Marks in `record` the pieces where `after` gives a byte another role
// than `before`, the map `record` was made on.
void MarkChangedRoles(const RomMap& before, const RomMap& after, TileSearchRecord& record);

// The ROM bytes copied into the tile area, one block per copy seen (blocks
// may overlap), in no particular order; which of their tiles may be images
// is PlaceImages's to say. The map is not changed. With a `record` not yet
// marked, the search is kept in it; once marked, what it tells is used.
std::vector<ImageBlock> FindTileCopies(std::span<const uint8_t> rom, const RomMap& map,
                                       TileSearchRecord* record = nullptr);

} // namespace tovik
