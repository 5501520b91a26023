// Tiles repeated in the data: where free data repeats, tile for tile, the
// tiles of images already placed, the repeat is graphics too. A game keeps
// a second copy of its font that the code reaches through a computed
// address, or a tileset of a scene the analysis cannot reach that shares
// its tiles with one it can. A tile of one or two byte values (a solid
// fill, a line) also matches other data, so only tiles of three or more
// values open and close a repeat; the weak ones only carry it between them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/map/rom_map.h"

namespace tovik {

// A repeat is taken when it holds at least this many strong tiles (of
// three or more byte values). One alone is too easily chance.
inline constexpr uint32_t kRepeatStrongTiles = 2;

// Every repeat of the tiles of map.images: a stretch of whole tiles inside
// one bank, each equal to a tile of an image of the same kind (one or two
// planes) and not all one value, its bytes free for a found block (as
// WhollyFree says), opening and closing on a strong tile and holding at
// least kRepeatStrongTiles of them. In address order and apart; each takes
// the shades of the image its first tile repeats. The map is not changed.
std::vector<ImageBlock> FindRepeatedTiles(std::span<const uint8_t> rom, const RomMap& map);

} // namespace tovik
