// Repeats of placed tiles: every tile of the images indexed, every place of
// the free data looked up (a filter of bits first, so a large ROM of few
// matches costs one multiplication a byte), then the chains of matches one
// tile apart read as stretches.
#include "analysis/graphics/tile_repeats.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "analysis/graphics/image_blocks.h"
#include "gb/rom_place.h"

namespace tovik {
namespace {

constexpr uint32_t kFilterBits = 20;  // 128 KiB: stays in the cache

uint32_t FilterSlot(const uint8_t* bytes)
{
    uint64_t head;
    std::memcpy(&head, bytes, sizeof head);
    return uint32_t((head * 0x9E3779B97F4A7C15ull) >> (64 - kFilterBits));
}

// How many byte values the tile holds, counted up to three.
uint32_t Values(const uint8_t* tile, uint32_t length)
{
    uint8_t seen[3] = {tile[0], 0, 0};
    uint32_t count = 1;
    for (uint32_t i = 1; i < length && count < 3; ++i)
        if (std::find(seen, seen + count, tile[i]) == seen + count)
            seen[count++] = tile[i];
    return count;
}

bool Strong(const uint8_t* tile, uint32_t length) { return Values(tile, length) >= 3; }

// The repeats of the images of one kind (one plane or two).
class Repeats {
public:
    Repeats(std::span<const uint8_t> rom, const RomMap& map, bool onePlane)
        : rom_(rom), map_(map), onePlane_(onePlane), tile_(onePlane ? kOnePlaneTileBytes : kTileBytes)
    {
    }

    std::vector<ImageBlock> Find()
    {
        IndexTiles();
        if (imageOf_.empty())
            return {};
        FindMatches();
        std::vector<ImageBlock> found;
        for (uint32_t at : matches_)
            if (!Matches(at - tile_) || !SameBank(at - tile_, at))
                if (const ImageBlock b = ChainFrom(at); b.length != 0)
                    found.push_back(b);
        return found;
    }

private:
    std::string_view TileAt(uint32_t at) const { return {reinterpret_cast<const char*>(&rom_[at]), tile_}; }

    static bool SameBank(uint32_t a, uint32_t b) { return a / kRomBankSize == b / kRomBankSize; }

    // Every tile of the images of this kind that is not all one value, with
    // the first image that holds it.
    void IndexTiles()
    {
        for (uint32_t k = 0; k < map_.images.size(); ++k) {
            const ImageBlock& image = map_.images[k];
            if (image.onePlane != onePlane_)
                continue;
            for (uint32_t at = image.offset; at + tile_ <= image.End(); at += tile_)
                if (Values(&rom_[at], tile_) > 1 && imageOf_.emplace(TileAt(at), k).second) {
                    const uint32_t slot = FilterSlot(&rom_[at]);
                    filter_[slot / 64] |= uint64_t(1) << (slot % 64);
                }
        }
    }

    // Every place of free data, inside one bank, that holds an indexed tile.
    void FindMatches()
    {
        for (uint32_t at = 0; at + tile_ <= rom_.size(); ++at) {
            const uint32_t slot = FilterSlot(&rom_[at]);
            if (!(filter_[slot / 64] >> (slot % 64) & 1) || !SameBank(at, at + tile_ - 1) ||
                !imageOf_.contains(TileAt(at)))
                continue;
            ImageBlock tile;
            tile.offset = at;
            tile.length = tile_;
            if (WhollyFree(map_, tile))
                matches_.push_back(at);
        }
    }

    bool Matches(uint32_t at) const { return std::binary_search(matches_.begin(), matches_.end(), at); }

    // The stretch of matches one tile apart from `at`, cut to its first and
    // last strong tile; empty when it holds too few strong ones.
    ImageBlock ChainFrom(uint32_t at) const
    {
        uint32_t first = 0, end = 0, strong = 0;
        for (uint32_t p = at; Matches(p) && SameBank(p, at); p += tile_)
            if (Strong(&rom_[p], tile_)) {
                if (strong++ == 0)
                    first = p;
                end = p + tile_;
            }
        if (strong < kRepeatStrongTiles)
            return {};
        ImageBlock block = map_.images[imageOf_.at(TileAt(first))];
        block.offset = first;
        block.length = end - first;
        return block;
    }

    std::span<const uint8_t> rom_;
    const RomMap& map_;
    bool onePlane_;
    uint32_t tile_;
    std::unordered_map<std::string_view, uint32_t> imageOf_;
    std::vector<uint64_t> filter_ = std::vector<uint64_t>((1u << kFilterBits) / 64, 0);
    std::vector<uint32_t> matches_;  // ascending
};

} // namespace

std::vector<ImageBlock> FindRepeatedTiles(std::span<const uint8_t> rom, const RomMap& map)
{
    std::vector<ImageBlock> found = Repeats(rom, map, false).Find();
    const std::vector<ImageBlock> onePlane = Repeats(rom, map, true).Find();
    found.insert(found.end(), onePlane.begin(), onePlane.end());
    std::sort(found.begin(), found.end(),
              [](const ImageBlock& a, const ImageBlock& b) { return a.offset < b.offset; });
    std::vector<ImageBlock> apart;
    for (const ImageBlock& b : found)
        if (apart.empty() || b.offset >= apart.back().End())
            apart.push_back(b);
    return apart;
}

} // namespace tovik
