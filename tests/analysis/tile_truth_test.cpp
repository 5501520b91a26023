// The tile finder judged on a ROM whose graphics the toolchain knows: the
// "graphics" truth ROM is built with sdcc at run time, and the bytes its
// linker lists for gfx_data.c are tiles while no other byte is. Its code
// copies them the ways games do (arguments in registers and on the stack, a
// one-plane font written twice, a table of sources walked by a loop, a slot
// only known at run time, the bank selected first) and sets a CGB palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "analysis/code_analysis.h"
#include "tests/support/hex_text.h"
#include "tests/support/rom_map_check.h"
#include "tests/support/test_support.h"
#include "tests/support/truth_rom.h"

namespace tovik {
namespace {

class GraphicsTruth : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new test::TempDir;
        rom_ = new test::TruthRom(test::BuildTruthRom("graphics", dir_->Path() / "graphics"));
    }
    static void TearDownTestSuite()
    {
        delete rom_;
        delete dir_;
    }

    // Whether the byte at `offset` is a tile: listed from gfx_data.c.
    static bool IsTile(uint32_t offset)
    {
        const test::Truth& truth = rom_->truth;
        return truth.source[offset] != test::Truth::kNoSource &&
               truth.sources[truth.source[offset]].rfind("gfx_data.asm:", 0) == 0;
    }

    // The ROM offset of `bytes`, which must be there once.
    static uint32_t Find(const std::vector<uint8_t>& bytes)
    {
        const auto& rom = rom_->rom;
        const auto at = std::search(rom.begin(), rom.end(), bytes.begin(), bytes.end());
        EXPECT_NE(at, rom.end());
        EXPECT_EQ(std::search(at + 1, rom.end(), bytes.begin(), bytes.end()), rom.end());
        return uint32_t(at - rom.begin());
    }

    static const ImageBlock* ImageAt(const RomMap& map, uint32_t offset)
    {
        for (const ImageBlock& b : map.images)
            if (offset >= b.offset && offset < b.End())
                return &b;
        return nullptr;
    }

    static test::TempDir* dir_;
    static test::TruthRom* rom_;
};

test::TempDir* GraphicsTruth::dir_ = nullptr;
test::TruthRom* GraphicsTruth::rom_ = nullptr;

TEST_F(GraphicsTruth, ImagesHoldTheTilesAndOnlyThem)
{
    const std::vector<uint8_t>& rom = rom_->rom;
    const RomMap map = AnalyzeRom(rom, CodeHints{});
    EXPECT_EQ(test::RomMapViolation(map, rom), "");
    uint32_t tiles = 0, tilesInImages = 0, imageBytes = 0, imageTiles = 0;
    std::vector<bool> inImage(rom.size(), false);
    for (const ImageBlock& b : map.images)
        std::fill_n(inImage.begin() + b.offset, b.length, true);
    std::string missed, wrong;
    for (uint32_t offset = 0; offset < rom.size(); ++offset) {
        const bool tile = IsTile(offset);
        tiles += tile;
        tilesInImages += tile && inImage[offset];
        imageBytes += inImage[offset];
        imageTiles += tile && inImage[offset];
        if (tile && !inImage[offset] && missed.size() < 400)
            missed += test::BankAddress(offset) + " ";
        if (!tile && inImage[offset] && wrong.size() < 400)
            wrong += test::BankAddress(offset) + " " + rom_->truth.Where(offset) + "\n";
    }
    // 64 + 96 + 48 + 32 + 80 + 32 bytes of tiles in gfx_data.c.
    ASSERT_EQ(tiles, 352u);
    EXPECT_GE(100.0 * tilesInImages / tiles, 95.0) << tilesInImages << " of " << tiles << "; not in images: " << missed;
    ASSERT_GT(imageBytes, 0u);
    EXPECT_GE(100.0 * imageTiles / imageBytes, 95.0) << imageTiles << " of " << imageBytes << "; not tiles:\n"
                                                      << wrong;
}

TEST_F(GraphicsTruth, FontIsOnePlaneAndPaletteIsTheOneWritten)
{
    const RomMap map = AnalyzeRom(rom_->rom, CodeHints{});
    // The font's first glyph, the ship's first row, the coin's first row.
    const uint32_t font = Find({0x3C, 0x66, 0x6E, 0x76, 0x66, 0x66, 0x3C, 0x00, 0x18, 0x38});
    const uint32_t ship = Find({0x18, 0x18, 0x3C, 0x24, 0x7E, 0x5A, 0xFF, 0x81});
    const uint32_t coin = Find({0x3C, 0x3C, 0x7E, 0x42, 0xFF, 0x99, 0xFF, 0xA5});
    const ImageBlock* fontImage = ImageAt(map, font);
    ASSERT_NE(fontImage, nullptr);
    EXPECT_TRUE(fontImage->onePlane);
    EXPECT_EQ(fontImage->offset, font);
    EXPECT_EQ(fontImage->length, 96u);
    const ImageBlock* shipImage = ImageAt(map, ship);
    ASSERT_NE(shipImage, nullptr);
    EXPECT_FALSE(shipImage->onePlane);
    EXPECT_EQ(shipImage->offset, ship);
    // The palette the code writes through rBCPD: white, light, dark, black.
    EXPECT_TRUE(shipImage->colour);
    EXPECT_EQ(shipImage->rgb, (std::array<uint16_t, 4>{0x7FFF, 0x56B5, 0x294A, 0x0000}));
    // The coin goes to a slot the vertical blank handler picks.
    const ImageBlock* coinImage = ImageAt(map, coin);
    ASSERT_NE(coinImage, nullptr);
    EXPECT_EQ(coinImage->offset, coin);
    EXPECT_EQ(coinImage->End(), coin + 32);
}

// The same tiles copied by code of other shapes (loops counting in 16 bits
// and indexing, pointers to volatile bytes, copies inside functions called
// with their source): the bytes of gfx_data.c, all copied, end up in
// pictures, and pictures hold little else and no instruction start.
class OtherShapes : public testing::TestWithParam<const char*> {};

TEST_P(OtherShapes, TilesEndInPictures)
{
    test::TempDir dir;
    const test::TruthRom truthRom = test::BuildTruthRom(GetParam(), dir.Path() / GetParam());
    const std::vector<uint8_t>& rom = truthRom.rom;
    const test::Truth& truth = truthRom.truth;
    const RomMap map = AnalyzeRom(rom, CodeHints{});
    EXPECT_EQ(test::RomMapViolation(map, rom), "");
    std::vector<bool> inImage(rom.size(), false);
    for (const ImageBlock& b : map.images)
        std::fill_n(inImage.begin() + b.offset, b.length, true);
    uint32_t tiles = 0, tilesInImages = 0, imageBytes = 0;
    std::string missed, wrong;
    for (uint32_t offset = 0; offset < rom.size(); ++offset) {
        const bool tile = truth.source[offset] != test::Truth::kNoSource &&
                          truth.sources[truth.source[offset]].rfind("gfx_data.asm:", 0) == 0;
        tiles += tile;
        tilesInImages += tile && inImage[offset];
        imageBytes += inImage[offset];
        if (tile && !inImage[offset] && missed.size() < 400)
            missed += test::BankAddress(offset) + " ";
        if (!tile && inImage[offset] && wrong.size() < 400)
            wrong += test::BankAddress(offset) + " " + truth.Where(offset) + "\n";
        if (inImage[offset]) {
            EXPECT_NE(truth.role[offset], test::TruthRole::Start) << test::BankAddress(offset);
        }
    }
    ASSERT_EQ(tiles, 352u);
    EXPECT_GE(100.0 * tilesInImages / tiles, 95.0) << tilesInImages << " of " << tiles << "; not in images: " << missed;
    ASSERT_GT(imageBytes, 0u);
    EXPECT_GE(100.0 * tilesInImages / imageBytes, 95.0) << tilesInImages << " of " << imageBytes << "; not tiles:\n"
                                                         << wrong;
}

INSTANTIATE_TEST_SUITE_P(Truth, OtherShapes, testing::Values("tiles_index", "tiles_volatile", "tiles_calls"));

} // namespace
} // namespace tovik
