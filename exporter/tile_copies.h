// Where the program puts tiles: copies from ROM into the tile area of video
// RAM (0x8000-0x97FF), read from the code the analysis found, with the
// palette set on the same path. Recognised by what the code does: a loop
// that reads through one pointer, writes through another and counts a length
// down, inline or in a routine called with constants; CGB DMA programmed
// with constants. Where anything is unsure, nothing is reported.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "exporter/rom_map.h"

namespace tovik {

inline constexpr uint16_t kTileAreaStart = 0x8000;
inline constexpr uint16_t kTileAreaEnd = 0x9800;

// The ROM bytes copied into the tile area, one block per copy seen (blocks
// may overlap or repeat), in no particular order. Only bytes the map holds
// as data; the map is not changed.
std::vector<ImageBlock> FindTileCopies(std::span<const uint8_t> rom, const RomMap& map);

} // namespace tovik
