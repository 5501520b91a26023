// Data that repeats the tiles of an image is graphics too. The images here
// are the user's (symbol-file hints), the repeats put in the ROM by the
// test, so every expected block is known by construction.
#include "analysis/graphics/tile_repeats.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/code_analysis.h"
#include "tests/support/rom_map_check.h"

namespace tovik {
namespace {

constexpr uint32_t kBank = 0x4000;
constexpr uint32_t kImage = 1 * kBank;             // five strong tiles, a weak one, a blank one
constexpr uint32_t kFont = 1 * kBank + 0x200;      // four one-plane tiles
constexpr uint32_t kAnywhere = 2 * kBank + 0x123;  // not on a tile's boundary

using Bytes = std::vector<uint8_t>;

// A tile of many values, different for each `n`.
Bytes StrongTile(uint32_t n, uint32_t length = 16)
{
    Bytes tile(length);
    for (uint32_t j = 0; j < length; ++j)
        tile[j] = uint8_t((n * 16 + j) * 37 + 5);
    return tile;
}

const Bytes kWeak = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
const Bytes kBlank(16, 0x00);
// A strong tile that is also code: ld a,1 ... ld a,7 ; jr $
const Bytes kCodeTile = {0x3E, 0x01, 0x3E, 0x02, 0x3E, 0x03, 0x3E, 0x04,
                         0x3E, 0x05, 0x3E, 0x06, 0x3E, 0x07, 0x18, 0xFE};
constexpr uint32_t kJumpedInto = 1 * kBank + 0x1000;  // where the code may jump: bank 1, 0x5000

Bytes Join(const std::vector<Bytes>& tiles)
{
    Bytes all;
    for (const Bytes& t : tiles)
        all.insert(all.end(), t.begin(), t.end());
    return all;
}

// A 64 KiB cartridge whose code is `jr $` (or a jump to kJumpedInto), the
// two images its symbol file names, and `repeat` at `at`.
Bytes RomWith(uint32_t at, const Bytes& repeat, bool jumpIn)
{
    Bytes rom(4 * kBank, 0x00);
    rom[0x100] = 0x00, rom[0x101] = 0xC3, rom[0x102] = 0x50, rom[0x103] = 0x01;  // nop ; jp 0150
    rom[0x147] = 0x19;
    rom[0x150] = 0x18, rom[0x151] = 0xFE;  // jr $
    if (jumpIn)
        rom[0x150] = 0xC3, rom[0x151] = 0x00, rom[0x152] = 0x50;  // jp 5000
    const Bytes image =
        Join({StrongTile(0), StrongTile(1), StrongTile(2), StrongTile(3), kWeak, kBlank, kCodeTile});
    std::copy(image.begin(), image.end(), rom.begin() + kImage);
    for (uint32_t n = 0; n < 4; ++n) {
        const Bytes glyph = StrongTile(10 + n, 8);
        std::copy(glyph.begin(), glyph.end(), rom.begin() + kFont + 8 * n);
    }
    std::copy(repeat.begin(), repeat.end(), rom.begin() + at);
    return rom;
}

CodeHints ImageHints(size_t size)
{
    CodeHints hints;
    hints.flags.assign(size, 0);
    for (uint32_t i = 0; i < 7 * 16; ++i)
        hints.flags[kImage + i] = kHintData | kHintImage;
    for (uint32_t i = 0; i < 4 * 8; ++i)
        hints.flags[kFont + i] = kHintData | kHintImage | kHintOnePlane;
    hints.flags[kImage] |= kHintImageStart;
    hints.flags[kFont] |= kHintImageStart;
    return hints;
}

using Block = std::tuple<uint32_t, uint32_t, bool>;  // offset, length, one plane

TEST(TileRepeats, DataRepeatingAnImagesTilesIsAnImage)
{
    struct Case {
        const char* what;
        uint32_t at;
        Bytes repeat;
        std::vector<Block> blocks;
        bool jumpIn = false;
    };
    const Case cases[] = {
        {"tiles of the image in another order, anywhere",
         kAnywhere,
         Join({StrongTile(2), StrongTile(0), StrongTile(1)}),
         {{kAnywhere, 48, false}}},
        {"weak tiles carried between strong ones, left at the ends",
         kAnywhere,
         Join({kWeak, StrongTile(0), kWeak, StrongTile(3), kWeak}),
         {{kAnywhere + 16, 48, false}}},
        {"one strong tile is chance", kAnywhere, Join({StrongTile(1), kWeak, kWeak}), {}},
        {"a blank tile repeats nothing", kAnywhere, Join({StrongTile(1), kBlank, StrongTile(2)}), {}},
        {"a tile no image holds breaks the repeat",
         kAnywhere,
         Join({StrongTile(1), StrongTile(7), StrongTile(2)}),
         {}},
        {"cut at the bank's end",
         3 * kBank - 40,
         Join({StrongTile(0), StrongTile(1), StrongTile(2)}),
         {{3 * kBank - 40, 32, false}}},
        {"cut where the code begins",
         kJumpedInto - 32,
         Join({StrongTile(0), StrongTile(1), kCodeTile, StrongTile(2)}),
         {{kJumpedInto - 32, 32, false}},
         true},
        {"one-plane tiles repeat as one plane",
         kAnywhere,
         Join({StrongTile(11, 8), StrongTile(12, 8), StrongTile(10, 8)}),
         {{kAnywhere, 24, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes rom = RomWith(c.at, c.repeat, c.jumpIn);
        const RomMap map = AnalyzeRom(rom, ImageHints(rom.size()));
        EXPECT_EQ(test::RomMapViolation(map, rom), "");
        EXPECT_EQ(map.IsStart(kJumpedInto), c.jumpIn);
        std::vector<Block> repeats;
        for (const ImageBlock& b : map.images)
            if (b.offset != kImage && b.offset != kFont)
                repeats.emplace_back(b.offset, b.length, b.onePlane);
        EXPECT_EQ(repeats, c.blocks);
    }
}

} // namespace
} // namespace tovik
