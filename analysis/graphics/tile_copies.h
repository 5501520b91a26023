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

// The ROM bytes copied into the tile area, one block per copy seen (blocks
// may overlap), in no particular order; which of their tiles may be images
// is PlaceImages's to say. The map is not changed.
std::vector<ImageBlock> FindTileCopies(std::span<const uint8_t> rom, const RomMap& map);

} // namespace tovik
