// Tables of tile blocks in the data: records in a row, each with a far
// pointer to a block that opens with its count of tiles, each record picked
// by a far pointer elsewhere. The ROMs are built here, their blocks known
// by construction.
#include "analysis/graphics/tile_tables.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/code_analysis.h"

namespace tovik {
namespace {

constexpr uint32_t kBank = 0x4000;
constexpr uint32_t kRecords = 1 * kBank + 0x100;  // bank 1, 0x4100
constexpr uint32_t kStride = 14;
constexpr uint32_t kField = 2;  // the far pointer's place in a record
constexpr uint32_t kPickers = 3 * kBank + 0x3F00;  // far pointers to the records

struct Layout {
    uint32_t records = 3;
    std::vector<uint32_t> blocks = {2 * kBank + 0x0000, 2 * kBank + 0x0400, 3 * kBank + 0x0000};  // count word
    std::vector<uint16_t> tiles = {4, 6, 2};
    bool picked = true;
};

void PutFar(std::vector<uint8_t>& rom, uint32_t at, uint32_t target)
{
    rom[at] = uint8_t(target / kBank);
    rom[at + 1] = uint8_t(target % kBank);
    rom[at + 2] = uint8_t(0x40 | (target % kBank) >> 8);
}

// A 64 KiB MBC5 cartridge whose code is one `jr $`, with the tables of
// `layout` in its data.
std::vector<uint8_t> RomWith(const Layout& layout)
{
    std::vector<uint8_t> rom(4 * kBank, 0x00);
    rom[0x100] = 0x00, rom[0x101] = 0xC3, rom[0x102] = 0x50, rom[0x103] = 0x01;  // nop ; jp 0150
    rom[0x147] = 0x19;
    rom[0x150] = 0x18, rom[0x151] = 0xFE;  // jr $
    for (uint32_t k = 0; k < layout.records; ++k) {
        const uint32_t record = kRecords + k * kStride;
        rom[record] = 20, rom[record + 1] = 18;  // what else a record holds
        const uint32_t block = layout.blocks[k % layout.blocks.size()];
        PutFar(rom, record + kField, block);
        const uint16_t tiles = layout.tiles[k % layout.tiles.size()];
        rom[block] = uint8_t(tiles), rom[block + 1] = uint8_t(tiles >> 8);
        for (uint32_t i = 0; i < 16u * std::min<uint16_t>(tiles, 8); ++i)
            rom[block + 2 + i] = uint8_t(0x3C ^ (i * 7 + k));
        if (layout.picked)
            PutFar(rom, kPickers + 3 * k, record);
    }
    return rom;
}

std::vector<std::pair<uint32_t, uint32_t>> Blocks(const std::vector<ImageBlock>& found)
{
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    for (const ImageBlock& b : found)
        blocks.emplace_back(b.offset, b.length);
    std::sort(blocks.begin(), blocks.end());
    return blocks;
}

TEST(TileTables, RecordsInARowLeadToTheirTiles)
{
    const std::vector<std::pair<uint32_t, uint32_t>> three = {
        {2 * kBank + 2, 4 * 16}, {2 * kBank + 0x402, 6 * 16}, {3 * kBank + 2, 2 * 16}};
    struct Case {
        const char* what;
        std::function<void(Layout&)> change;
        std::vector<std::pair<uint32_t, uint32_t>> blocks;
    };
    const Case cases[] = {
        {"three records, three blocks", [](Layout&) {}, three},
        {"records sharing a block: the block once",
         [](Layout& l) {
             l.records = 4;
             l.blocks = {2 * kBank, 2 * kBank + 0x400};
             l.tiles = {4, 6};
         },
         {{2 * kBank + 2, 4 * 16}, {2 * kBank + 0x402, 6 * 16}}},
        {"two records are no table", [](Layout& l) { l.records = 2; }, {}},
        {"records nothing picks are no table", [](Layout& l) { l.picked = false; }, {}},
        {"a count past the tile area breaks the row", [](Layout& l) { l.tiles = {4, 385, 2}; }, {}},
        {"a block running past its bank breaks the row",
         [](Layout& l) { l.blocks = {2 * kBank, 2 * kBank + 0x3FC0, 3 * kBank}; }, {}},
        {"blocks that overlap are no tiles",
         [](Layout& l) { l.blocks = {2 * kBank, 2 * kBank + 0x20, 3 * kBank}; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout layout;
        c.change(layout);
        EXPECT_EQ(Blocks(FindTileTables(RomWith(layout))), c.blocks);
    }
}

// The blocks become the map's images; a block the code runs through does not.
TEST(TileTables, BlocksBecomeImagesWhereTheyAreData)
{
    std::vector<uint8_t> rom = RomWith({});
    const RomMap map = AnalyzeRom(rom, {});
    EXPECT_EQ(Blocks(map.images),
              (std::vector<std::pair<uint32_t, uint32_t>>{
                  {2 * kBank + 2, 4 * 16}, {2 * kBank + 0x402, 6 * 16}, {3 * kBank + 2, 2 * 16}}));

    // The code now jumps into the second block: it stays as the code found
    // it, and none of that block is an image (a block that meets code is
    // no block of tiles).
    const std::vector<uint8_t> code = {0x3E, 0x02, 0xEA, 0x00, 0x20,  // ld a,2 ; ld (2000),a
                                       0xC3, 0x10, 0x44};             // jp 4410: the second block, in bank 2
    std::copy(code.begin(), code.end(), rom.begin() + 0x150);
    rom[2 * kBank + 0x410] = 0x18, rom[2 * kBank + 0x411] = 0xFE;  // jr $
    const RomMap traced = AnalyzeRom(rom, {});
    ASSERT_TRUE(traced.IsStart(2 * kBank + 0x410));
    const uint32_t second = 2 * kBank + 0x402, secondEnd = second + 6 * 16;
    for (const ImageBlock& b : traced.images)
        EXPECT_FALSE(b.offset < secondEnd && second < b.End()) << b.offset;
    EXPECT_EQ(traced.images.size(), 2u);
}

// A table of resources: records of a bank and an offset into it, one after
// the other; the blocks of tiles open with a count of one byte and lie back
// to back, each ending where another record leads.
struct Chain {
    std::vector<uint8_t> counts = {3, 5, 2};  // the blocks, from 2:0100 on
    uint32_t gap = 0;                         // bytes between one block and the next
    bool endLed = true;                       // a record leads to the end of the last block
};

std::vector<uint8_t> RomWithChain(const Chain& chain)
{
    std::vector<uint8_t> rom = RomWith({0, {}, {}, false});
    std::vector<uint32_t> targets;
    uint32_t at = 2 * kBank + 0x100;
    for (uint8_t count : chain.counts) {
        targets.push_back(at);
        rom[at] = count;
        for (uint32_t i = 0; i < 16u * count; ++i)
            rom[at + 1 + i] = uint8_t(0x5A ^ (i * 3 + count));
        at += 1 + 16u * count + chain.gap;
    }
    at -= chain.gap;
    rom[at] = 20, rom[at + 1] = 18;  // what the table holds next: no tiles
    if (chain.endLed)
        targets.push_back(at);
    for (size_t k = 0; k < targets.size(); ++k) {
        const uint32_t record = 1 * kBank + 0x200 + 3 * uint32_t(k);
        rom[record] = uint8_t(targets[k] / kBank);
        rom[record + 1] = uint8_t(targets[k] % kBank);
        rom[record + 2] = uint8_t((targets[k] % kBank) >> 8);
    }
    return rom;
}

TEST(TileTables, BlocksBackToBackInATableOfOffsets)
{
    const uint32_t first = 2 * kBank + 0x100;
    struct Case {
        const char* what;
        Chain chain;
        std::vector<std::pair<uint32_t, uint32_t>> blocks;
    };
    const Case cases[] = {
        {"three blocks back to back, then something else",
         {},
         {{first + 1, 3 * 16}, {first + 0x32, 5 * 16}, {first + 0x83, 2 * 16}}},
        {"the last block's end led to by no record: two blocks are no table", {{3, 5, 2}, 0, false}, {}},
        {"four blocks, the last one's end led to by no record: the three before",
         {{3, 5, 2, 1}, 0, false},
         {{first + 1, 3 * 16}, {first + 0x32, 5 * 16}, {first + 0x83, 2 * 16}}},
        {"a byte between the blocks: no chain", {{3, 5, 2}, 1, true}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Blocks(FindTileTables(RomWithChain(c.chain))), c.blocks);
    }
}

} // namespace
} // namespace tovik
