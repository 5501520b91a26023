// Tiles drawn as PNG and turned back into bytes by the converter script,
// run with the real python3. Pictures the converter reads are made by
// tests/source/make_png.py, which knows nothing of the program; the
// pixels come from the tile bytes by the hardware's rule, written here.
#include "source/tile_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/tile_pixels.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using test::Pixels;

// Runs a shell command; its exit status (-1 when it did not exit).
int Shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> Bytes(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t((i * 37 + seed) * 2654435761u >> 13);
    return bytes;
}

class Converter : public ::testing::Test {
protected:
    void SetUp() override
    {
        converter_ = dir_.File("png2tiles.py");
        test::WriteFile(converter_, std::string(ConverterScript()));
    }

    std::string At(const std::string& name) const { return dir_.File(name); }

    // make_png.py's picture of `pixels`.
    void MakePng(const std::string& name, uint32_t width, uint32_t height, int depth, int colourType, int filter,
                 const std::vector<int>& pixels)
    {
        std::string values;
        for (int p : pixels)
            values += std::to_string(p) + " ";
        test::WriteFile(At("pixels.txt"), values);
        ASSERT_EQ(Shell("python3 " TOVIK_SOURCE_DIR "/tests/source/make_png.py " + At(name) + " " +
                        std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(depth) + " " +
                        std::to_string(colourType) + " " + std::to_string(filter) + " < " + At("pixels.txt")),
                  0);
    }

    // The converter's exit status; its messages in `errors`.
    int Convert(size_t length, const std::string& png, const std::string& out)
    {
        const int status = Shell("python3 " + converter_ + " " + std::to_string(length) + " " + At(png) + " " +
                                 At(out) + " 2> " + At("errors.txt"));
        errors = test::ReadFile(At("errors.txt"));
        return status;
    }

    std::vector<uint8_t> Read(const std::string& name) const
    {
        const std::string text = test::ReadFile(At(name));
        return {text.begin(), text.end()};
    }

    test::TempDir dir_;
    std::string converter_;
    std::string errors;
};

TEST_F(Converter, IsTheScriptKeptInTheSources)
{
    EXPECT_EQ(std::string(ConverterScript()), test::ReadFile(TOVIK_SOURCE_DIR "/source/png2tiles.py"));
}

TEST_F(Converter, ReadsEveryBitDepthAndFilter)
{
    const std::vector<uint8_t> tiles = Bytes(20 * 16, 1);  // two rows, the second short
    uint32_t width = 0, height = 0;
    const std::vector<int> pixels = Pixels(tiles, false, width, height);
    // Indexed samples are one byte or less: every filter looks one byte
    // back whatever the depth, so each filter is tried at one depth.
    const std::pair<int, int> kinds[] = {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {4, 4}, {8, 1}};
    for (const auto& [depth, filter] : kinds) {
        SCOPED_TRACE("depth " + std::to_string(depth) + ", filter " + std::to_string(filter));
        MakePng("t.png", width, height, depth, 3, filter, pixels);
        ASSERT_EQ(Convert(tiles.size(), "t.png", "t.2bpp"), 0) << errors;
        EXPECT_EQ(Read("t.2bpp"), tiles);
    }
    const std::vector<uint8_t> font = Bytes(3 * 8, 2);
    const std::vector<int> fontPixels = Pixels(font, true, width, height);
    for (int filter : {0, 4}) {
        SCOPED_TRACE("depth 1, filter " + std::to_string(filter));
        MakePng("f.png", width, height, 1, 3, filter, fontPixels);
        ASSERT_EQ(Convert(font.size(), "f.png", "f.1bpp"), 0) << errors;
        EXPECT_EQ(Read("f.1bpp"), font);
    }
}

TEST_F(Converter, RefusesPicturesItCannotTurnIntoTiles)
{
    const std::vector<uint8_t> tiles = Bytes(2 * 16, 3);
    uint32_t width = 0, height = 0;
    std::vector<int> pixels = Pixels(tiles, false, width, height);
    std::vector<int> tooManyColours = pixels;
    tooManyColours[size_t(5) * width + 9] = 4;  // pixel (9, 5)
    std::vector<int> twoInOnePlane = pixels;
    for (int& p : twoInOnePlane)
        p &= 1;
    twoInOnePlane[size_t(3) * width + 2] = 2;  // pixel (2, 3)
    struct Case {
        const char* what;
        uint32_t width, height;
        int depth, colourType;
        std::vector<int> pixels;
        std::string out;
        std::string message;
    };
    const Case cases[] = {
        {"greyscale", width, height, 2, 0, pixels, "t.2bpp", "non è a colori indicizzati (tipo di colore 0)"},
        {"RGB", width, height, 8, 2, pixels, "t.2bpp", "non è a colori indicizzati (tipo di colore 2)"},
        {"one tile too wide", width + 8, height, 2, 3, std::vector<int>((width + 8) * height, 0), "t.2bpp",
         "dimensioni 24x8, attese 16x8"},
        {"colour 4 in two planes", width, height, 4, 3, tooManyColours, "t.2bpp", "il pixel (9, 5) ha il colore 4"},
        {"colour 2 in one plane", width, height, 2, 3, twoInOnePlane, "t.1bpp", "il pixel (2, 3) ha il colore 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakePng("bad.png", c.width, c.height, c.depth, c.colourType, 0, c.pixels);
        const size_t length = c.out.ends_with("1bpp") ? 2 * 8 : tiles.size();
        EXPECT_EQ(Convert(length, "bad.png", c.out), 1);
        EXPECT_NE(errors.find("bad.png: "), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_FALSE(fs::exists(At(c.out)));
    }
    test::WriteFile(At("text.png"), std::string("not a picture"));
    EXPECT_EQ(Convert(16, "text.png", "t.2bpp"), 1);
    EXPECT_NE(errors.find("text.png: non è un file PNG"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(At("t.2bpp")));
}

TEST_F(Converter, OnePixelChangedIsOneBitChanged)
{
    const std::vector<uint8_t> tiles = Bytes(18 * 16, 4);
    uint32_t width = 0, height = 0;
    std::vector<int> pixels = Pixels(tiles, false, width, height);
    const uint32_t x = 8 + 3, y = 8 + 6;  // tile 17, row 6, bit 7 - 3
    pixels[size_t(y) * width + x] ^= 2;    // the high plane's bit
    MakePng("t.png", width, height, 2, 3, 4, pixels);
    ASSERT_EQ(Convert(tiles.size(), "t.png", "t.2bpp"), 0) << errors;
    std::vector<uint8_t> expected = tiles;
    expected[17 * 16 + 6 * 2 + 1] ^= 1 << (7 - 3);
    EXPECT_EQ(Read("t.2bpp"), expected);
}

// What the export draws, the converter turns back into the same bytes:
// blocks of several rows, fewer than 16 tiles, one plane, and a length
// that is not whole tiles.
TEST_F(Converter, ReadsBackWhatTheExporterDraws)
{
    struct Case {
        uint32_t length;
        bool onePlane;
        uint32_t width, height;
    };
    for (const Case c : {Case{37 * 16, false, 128, 24}, Case{3 * 8, true, 24, 8}, Case{40, false, 24, 8},
                         Case{16 * 16, false, 128, 8}}) {
        SCOPED_TRACE(std::to_string(c.length) + (c.onePlane ? " bytes of one plane" : " bytes"));
        ImageBlock block;
        block.offset = 0x4000 + 0x1230;
        block.length = c.length;
        block.onePlane = c.onePlane;
        const std::vector<uint8_t> bytes = Bytes(c.length, c.length);
        const std::vector<uint8_t> png = TilesToPng(bytes, block);
        ASSERT_GT(png.size(), 33u);
        // IHDR: width, height, bit depth, colour type 3 (indexed).
        EXPECT_EQ(uint32_t(png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19]), c.width);
        EXPECT_EQ(uint32_t(png[20] << 24 | png[21] << 16 | png[22] << 8 | png[23]), c.height);
        EXPECT_EQ(png[24], c.onePlane ? 1 : 2);
        EXPECT_EQ(png[25], 3);
        test::WriteFile(At("e.png"), png);
        const std::string out = c.onePlane ? "e.1bpp" : "e.2bpp";
        ASSERT_EQ(Convert(c.length, "e.png", out), 0) << errors;
        EXPECT_EQ(Read(out), bytes);
    }
}

// The PNG's palette: colour n as the program's rBGP shows it (bits 2n+1..2n:
// 0 white, 1 light grey, 2 dark grey, 3 black); a one-plane font, drawn
// with both planes set, shows its pixels in colour 3's shade.
TEST(TileImage, PaletteShowsTheShadesTheProgramSets)
{
    auto plte = [](const std::vector<uint8_t>& png) {
        const std::string text(png.begin(), png.end());
        const size_t at = text.find("PLTE");
        const uint32_t length = at == std::string::npos ? 0 : uint32_t(png[at - 2] << 8 | png[at - 1]);
        std::vector<uint8_t> greys;
        for (uint32_t i = 0; i < length; i += 3)
            greys.push_back(png[at + 4 + i]);
        return greys;
    };
    ImageBlock block;
    block.length = 16;
    const std::vector<uint8_t> tile(16, 0x5A);
    EXPECT_EQ(plte(TilesToPng(tile, block)), (std::vector<uint8_t>{0xFF, 0xAA, 0x55, 0x00}));
    block.palette = 0x1B;  // reversed: colour 0 black ... colour 3 white
    EXPECT_EQ(plte(TilesToPng(tile, block)), (std::vector<uint8_t>{0x00, 0x55, 0xAA, 0xFF}));
    block.palette = 0xE4;
    block.onePlane = true;
    block.length = 8;
    EXPECT_EQ(plte(TilesToPng(std::vector<uint8_t>(8, 0x5A), block)), (std::vector<uint8_t>{0xFF, 0x00}));
    block.palette = 0x0C;  // colour 1 black, colour 3 white
    EXPECT_EQ(plte(TilesToPng(std::vector<uint8_t>(8, 0x5A), block)), (std::vector<uint8_t>{0xFF, 0xFF}));
}

TEST(TileImage, NamesAndMakefileRule)
{
    ImageBlock block;
    block.offset = 5 * 0x4000 + 0x0ABC;
    block.length = 0x120;
    EXPECT_EQ(ImageBaseName(block), "gfx/05_4ABC");
    EXPECT_EQ(ImageMakeRule(block),
              "gfx/05_4ABC.2bpp: gfx/05_4ABC.png gfx/png2tiles.py\n"
              "\tpython3 gfx/png2tiles.py 288 gfx/05_4ABC.png gfx/05_4ABC.2bpp\n");
    block.offset = 0x0150;
    block.onePlane = true;
    EXPECT_EQ(ImageBaseName(block) + std::string(TileExtension(block)), "gfx/00_0150.1bpp");
}

} // namespace
} // namespace tovik
