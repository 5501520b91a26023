// Which ROM bytes become images: the blocks the symbol file asks for and
// the tile copies the code makes, placed in the map under its rules (never
// on code or the header, never across a bank's end, never overlapping).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/map/rom_map.h"
#include "hints/code_hints.h"

namespace tovik {

// Fills map.images and marks their bytes DataWhy::Image: first every
// hinted image (cut where code or the header interrupts it and at each
// bank's end), then each `found` block whose bytes are all data nobody gave
// another reason, whole tiles, inside one bank. Found blocks that overlap
// are joined when their tiles line up, else the later one is dropped.
void PlaceImages(RomMap& map, const CodeHints& hints, std::vector<ImageBlock> found);

// Adds to map.images each of `blocks` whose bytes are all free (as
// WhollyFree says): blocks found once the others are placed.
void AddImages(RomMap& map, const std::vector<ImageBlock>& blocks);

// Adds the tiles a run saw (hints.seenTiles), once every other picture is
// placed: they join those pictures and never cut them.
void AddSeenTiles(RomMap& map, const CodeHints& hints);

// Whether every byte of `block` is free for a found block: data for no
// other reason than not being code. A block that is all or nothing (one a
// table in the data points to) is placed only so.
bool WhollyFree(const RomMap& map, const ImageBlock& block);

// For the linear sweep, which decodes every byte: the bytes of hinted
// images become data again, and so do the instructions they cut.
void FreeHintedImages(std::span<const uint8_t> rom, const CodeHints& hints, RomMap& map);

} // namespace tovik
