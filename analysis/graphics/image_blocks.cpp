// Image blocks placed in the map.
#include "analysis/graphics/image_blocks.h"

#include <algorithm>

#include "engine/instruction.h"

namespace tovik {
namespace {

bool HintedImage(const CodeHints& hints, uint32_t offset)
{
    return !hints.Empty() && (hints.flags[offset] & kHintImage);
}

// Bytes a hinted image may take: data, not the header.
bool FreeForHint(const RomMap& map, uint32_t offset)
{
    return map.IsData(offset) && map.why[offset] != DataWhy::Header;
}

// Bytes a found copy may take: data for no other reason than not being code.
bool FreeForCopy(const RomMap& map, uint32_t offset)
{
    return map.IsData(offset) && (map.why[offset] == DataWhy::Unreached || map.why[offset] == DataWhy::HintData ||
                                 map.why[offset] == DataWhy::ReadInRun);
}

void SortByPlace(std::vector<ImageBlock>& images)
{
    std::sort(images.begin(), images.end(), [](const ImageBlock& a, const ImageBlock& b) { return a.offset < b.offset; });
}

void Mark(RomMap& map, const ImageBlock& block)
{
    std::fill_n(map.why.begin() + block.offset, block.length, DataWhy::Image);
    map.images.push_back(block);
}

// Hinted images: a new block at each marked start, each interruption and
// each bank's end.
void PlaceHinted(RomMap& map, const CodeHints& hints)
{
    if (hints.flags.size() != map.size)
        return;
    for (uint32_t offset = 0; offset < map.size;) {
        if (!HintedImage(hints, offset) || !FreeForHint(map, offset)) {
            ++offset;
            continue;
        }
        ImageBlock block;
        block.offset = offset;
        block.onePlane = hints.flags[offset] & kHintOnePlane;
        const uint32_t bankEnd = std::min(map.size, (offset / kRomBankSize + 1) * kRomBankSize);
        do
            ++offset;
        while (offset < bankEnd && HintedImage(hints, offset) && FreeForHint(map, offset) &&
               !(hints.flags[offset] & kHintImageStart) &&
               bool(hints.flags[offset] & kHintOnePlane) == block.onePlane);
        block.length = offset - block.offset;
        Mark(map, block);
    }
}

// The parts of a found block that may be images: whole tiles inside one
// bank, their bytes all free; where the analysis found code among them (or
// the header), the tiles around it stay images and those it touches do not.
std::vector<ImageBlock> Fitting(const RomMap& map, const ImageBlock& b)
{
    std::vector<ImageBlock> parts;
    if (b.length == 0 || b.length % b.TileBytes() != 0 || b.End() > map.size ||
        b.offset / kRomBankSize != (b.End() - 1) / kRomBankSize)
        return parts;
    const uint32_t tile = b.TileBytes();
    for (uint32_t at = b.offset; at < b.End(); at += tile) {
        bool free = true;
        for (uint32_t i = at; i < at + tile && free; ++i)
            free = FreeForCopy(map, i);
        if (!free)
            continue;
        if (!parts.empty() && parts.back().End() == at) {
            parts.back().length += tile;
        } else {
            ImageBlock part = b;
            part.offset = at;
            part.length = tile;
            parts.push_back(part);
        }
    }
    return parts;
}

} // namespace

bool WhollyFree(const RomMap& map, const ImageBlock& block)
{
    for (uint32_t i = block.offset; i < block.End(); ++i)
        if (!FreeForCopy(map, i))
            return false;
    return true;
}

void PlaceImages(RomMap& map, const CodeHints& hints, std::vector<ImageBlock> found)
{
    map.images.clear();
    PlaceHinted(map, hints);
    std::vector<ImageBlock> fitting;
    for (const ImageBlock& b : found)
        for (const ImageBlock& part : Fitting(map, b))
            fitting.push_back(part);
    found = std::move(fitting);
    std::sort(found.begin(), found.end(), [](const ImageBlock& a, const ImageBlock& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.length > b.length;
    });
    std::vector<ImageBlock> joined;
    for (const ImageBlock& b : found) {
        if (!joined.empty() && b.offset < joined.back().End()) {
            ImageBlock& last = joined.back();
            if (b.onePlane == last.onePlane && (b.offset - last.offset) % b.TileBytes() == 0)
                last.length = std::max(last.End(), b.End()) - last.offset;
            continue;
        }
        joined.push_back(b);
    }
    for (const ImageBlock& b : joined)
        Mark(map, b);
    SortByPlace(map.images);
}

void AddImages(RomMap& map, const std::vector<ImageBlock>& blocks)
{
    for (const ImageBlock& b : blocks)
        if (b.length != 0 && b.End() <= map.size && WhollyFree(map, b))
            Mark(map, b);
    SortByPlace(map.images);
}

// A seen
// tile never cuts a picture (one inside a picture adds nothing, one across
// a picture's edge or over other data is left out), and seen tiles that
// follow one another, lined up, make one picture where no other is. So
// the run only adds: every picture found without it stays whole.
void AddSeenTiles(RomMap& map, const CodeHints& hints)
{
    constexpr uint32_t kTile = kTileBytes;  // what video RAM holds: two planes
    std::vector<ImageBlock> added;
    for (const uint32_t at : hints.seenTiles) {
        const uint32_t end = at + kTile;
        if (end > map.size || at / kRomBankSize != (end - 1) / kRomBankSize)
            continue;
        bool free = true;
        for (uint32_t i = at; i < end && free; ++i)
            free = FreeForCopy(map, i);  // the pictures added here are marked at the end
        if (!free)
            continue;
        if (!added.empty() && at <= added.back().End()) {
            ImageBlock& last = added.back();
            if ((at - last.offset) % kTile == 0 && end > last.End())
                last.length = end - last.offset;
            continue;
        }
        ImageBlock b;
        b.offset = at;
        b.length = kTile;
        added.push_back(b);
    }
    for (const ImageBlock& b : added)
        Mark(map, b);
    SortByPlace(map.images);
}

void FreeHintedImages(std::span<const uint8_t> rom, const CodeHints& hints, RomMap& map)
{
    if (hints.flags.size() != map.size)
        return;
    bool any = false;
    for (uint32_t offset = 0; offset < map.size; ++offset)
        if (HintedImage(hints, offset) && !map.IsData(offset)) {
            map.role[offset] = ByteRole::Data;
            map.why[offset] = DataWhy::Unreached;
            any = true;
        }
    if (!any)
        return;
    // An instruction that lost bytes to an image is data too, cut.
    for (uint32_t offset = 0; offset < map.size; ++offset) {
        const bool orphan = map.role[offset] == ByteRole::Inside && map.IsData(offset - 1);
        bool shortened = false;
        if (map.IsStart(offset)) {
            const Instruction ins = DecodeAt(&rom[offset], map.size - offset, 0);
            const uint32_t length = ins.flow == Flow::Stop ? 2 : ins.length;
            for (uint32_t i = 1; i < length && offset + i < map.size; ++i)
                shortened |= map.role[offset + i] != ByteRole::Inside;
        }
        if (orphan || shortened) {
            map.role[offset] = ByteRole::Data;
            map.why[offset] = DataWhy::Cut;
        }
    }
}

} // namespace tovik
