// Where pictures go, on maps and tile layouts built here: the tiles a run
// saw join the pictures the analysis found and never cut them.
#include "analysis/graphics/image_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tovik {
namespace {

struct Block {
    uint32_t offset, length;
    bool operator==(const Block&) const = default;
};

// GoogleTest prints a failed comparison through this, so a block reads as 0x1000+0x40.
std::ostream& operator<<(std::ostream& out, const Block& b)
{
    return out << std::hex << "0x" << b.offset << "+0x" << b.length;
}

ImageBlock Found(uint32_t offset, uint32_t length, bool onePlane = false)
{
    ImageBlock b;
    b.offset = offset;
    b.length = length;
    b.onePlane = onePlane;
    return b;
}

struct Case {
    const char* name;
    std::vector<ImageBlock> found;   // as the tile finders give them
    std::vector<uint32_t> seen;      // tiles a run saw, by ROM offset
    std::vector<Block> expected;
    std::vector<ImageBlock> repeats = {};  // data repeating the pictures' tiles, placed after them
};

TEST(AddSeenTiles, SeenTilesJoinPicturesAndNeverCutThem)
{
    constexpr uint32_t kCode = 0x3004;         // an instruction the analysis found
    constexpr uint32_t kHinted = 0x5000;       // a picture of 0x18 bytes the symbol file marks
    // A seen offset stands for a tile of 16 bytes. One that overlaps a placed picture, code or the
    // header, or crosses a bank's end, adds nothing: 0x3FF8 would run to 0x4007, so only the tile
    // at 0x4000 stays. 0x5010 overlaps the hinted picture, which ends at 0x5018, while 0x5020 gets
    // its own block. Seen tiles join each other but not a picture beside them, as 0x1040 shows.
    const Case cases[] = {
        {"seen inside a picture", {Found(0x1000, 0x40)}, {0x1000, 0x1010, 0x1030}, {{0x1000, 0x40}}},
        {"seen across a picture's tiles", {Found(0x1000, 0x40)}, {0x0FF8, 0x1008, 0x1038}, {{0x1000, 0x40}}},
        {"seen one after another", {}, {0x2000, 0x2010, 0x2020}, {{0x2000, 0x30}}},
        {"seen overlapping, out of line", {}, {0x2000, 0x2008, 0x2010}, {{0x2000, 0x20}}},
        {"seen apart", {}, {0x2000, 0x2030}, {{0x2000, 0x10}, {0x2030, 0x10}}},
        {"seen next to a copied block", {Found(0x1000, 0x40)}, {0x1040}, {{0x1000, 0x40}, {0x1040, 0x10}}},
        {"seen over code", {}, {kCode - 4, kCode + 0x10}, {{kCode + 0x10, 0x10}}},
        {"seen across a bank's end", {}, {0x3FF8, 0x4000}, {{0x4000, 0x10}}},
        {"seen over the header", {}, {0x0100, 0x0140, 0x0150}, {{0x0150, 0x10}}},
        {"seen in a one-plane font", {Found(0x1000, 0x40, true)}, {0x1010, 0x1038}, {{0x1000, 0x40}}},
        {"seen over a hinted picture", {}, {kHinted + 0x10, kHinted + 0x20}, {{kHinted, 0x18}, {kHinted + 0x20, 0x10}}},
        {"seen across a repeat", {Found(0x1000, 0x40)}, {0x5FFA}, {{0x1000, 0x40}, {0x6000, 0x40}}, {Found(0x6000, 0x40)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RomMap map;
        map.size = 0x8000;
        map.role.resize(map.size);
        map.why.resize(map.size);
        map.label.resize(map.size);
        // No analysis runs here, so the header, the one instruction and the hinted bytes are
        // marked by hand.
        for (uint32_t i = kHeaderStart; i < kHeaderEnd; ++i)
            map.why[i] = DataWhy::Header;
        map.role[kCode] = ByteRole::Start;
        CodeHints hints;
        hints.flags.assign(map.size, 0);
        for (uint32_t i = kHinted; i < kHinted + 0x18; ++i)
            hints.flags[i] = kHintData | kHintImage;
        hints.flags[kHinted] |= kHintImageStart;
        for (uint32_t i = kHinted; i < kHinted + 0x18; ++i)
            map.why[i] = DataWhy::HintData;
        hints.seenTiles = c.seen;
        std::vector<Block> expected = c.expected;
        // The hinted picture is in every map, so each row expects it; the row that lists it itself
        // must not get it twice.
        if (std::none_of(expected.begin(), expected.end(), [](const Block& b) { return b.offset == kHinted; }))
            expected.push_back({kHinted, 0x18});
        // The comparison below depends on order, and the hinted picture was appended last: with a
        // repeat at 0x6000 it has to move in front.
        std::sort(expected.begin(), expected.end(), [](const Block& a, const Block& b) { return a.offset < b.offset; });
        // Seen tiles come last because they may only fill what the found, hinted and repeated
        // pictures leave. Added before the repeats, the tile at 0x5FFA would already hold bytes
        // that the picture at 0x6000 needs.
        PlaceImages(map, hints, c.found);
        AddImages(map, c.repeats);
        AddSeenTiles(map, hints);
        std::vector<Block> placed;
        for (const ImageBlock& b : map.images)
            placed.push_back({b.offset, b.length});
        EXPECT_EQ(placed, expected);
        // The byte map has to agree with the list of blocks: even the hinted bytes, set to
        // HintData above, must read Image once placed. The first byte that does not ends the whole
        // test.
        for (const ImageBlock& b : map.images)
            for (uint32_t i = b.offset; i < b.End(); ++i)
                ASSERT_EQ(map.why[i], DataWhy::Image) << std::hex << i;
    }
}

} // namespace
} // namespace tovik
