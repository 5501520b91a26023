// Tiles drawn with libpng; the converter's text comes from png2tiles.py,
// embedded by the build.
#include "source/tile_image.h"

#include <png.h>

#include <stdexcept>

#include "gb/rom_place.h"

namespace tovik {

// TilesToPng spreads a block's tiles into one byte per pixel and has libpng pack and write them
// into a vector in memory. PixelOf reads the colour numbers from the bit planes, while ColourOf is
// used only for the palette, so shades never alter pixel values. The naming functions build on
// ImageBaseName, which depends on the block's offset, so the picture, its bytes and the Makefile
// rule agree on one path.
extern const char kPng2TilesScript[];  // generated from source/png2tiles.py

namespace {

// The grey of DMG shade 0-3, lightest first.
constexpr uint8_t kShadeGrey[] = {0xFF, 0xAA, 0x55, 0x00};

png_color ColourOf(const ImageBlock& block, uint32_t index)
{
    if (block.colour) {
        const uint16_t c = block.rgb[index];
        // Repeats the top three bits at the bottom so that five bits span the full range: 0 stays
        // 0, 16 becomes 132 and 31 becomes 255.
        auto level = [](uint32_t five) { return png_byte(five << 3 | five >> 2); };
        return {level(c & 0x1F), level(c >> 5 & 0x1F), level(c >> 10 & 0x1F)};
    }
    // The palette holds two bits per colour number, number 0 lowest: with 0xE4, index 1 gives
    // shade 1 (0xAA) and index 3 gives shade 3 (0x00).
    const png_byte grey = kShadeGrey[block.palette >> (2 * index) & 3];
    return {grey, grey, grey};
}

// The colour number of pixel `x` (0 leftmost) of row `row` of a tile.
uint8_t PixelOf(std::span<const uint8_t> bytes, const ImageBlock& block, uint32_t tile, uint32_t row, uint32_t x)
{
    const uint32_t at = tile * block.TileBytes() + row * (block.onePlane ? 1 : 2);
    // Reading past the end gives 0, so a span shorter than the block's tiles draws as colour 0
    // there.
    auto byte = [&](uint32_t i) { return i < bytes.size() ? bytes[i] : uint8_t(0); };
    const uint8_t low = byte(at) >> (7 - x) & 1;
    // The second byte of a row holds the high bits: 0x80 followed by 0x80 makes pixel 0 colour 3
    // and the other seven colour 0.
    const uint8_t high = block.onePlane ? 0 : byte(at + 1) >> (7 - x) & 1;
    return uint8_t(low | high << 1);
}

void Append(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void Flush(png_structp) {}

[[noreturn]] void Fail(png_structp, png_const_charp message)
{
    // libpng requires that its error handler does not return; the throw leaves through PngWriter's
    // destructor.
    throw std::runtime_error(message);
}

void Warn(png_structp, png_const_charp) {}

// libpng's own structures, freed on every way out.
struct PngWriter {
    // Must stay declared before info, whose initialiser uses it.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Warn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

} // namespace

std::vector<uint8_t> TilesToPng(std::span<const uint8_t> bytes, const ImageBlock& block)
{
    const uint32_t tiles = block.Tiles();
    const uint32_t width = std::min(tiles, kTilesPerRow) * 8;
    // Rounds up to whole rows of tiles: 20 tiles give 128 by 16 pixels with 12 places left at
    // colour 0, while 5 tiles give 40 by 8.
    const uint32_t height = (tiles + kTilesPerRow - 1) / kTilesPerRow * 8;
    const int depth = block.onePlane ? 1 : 2;
    // One byte per pixel, packed by libpng to the bit depth.
    std::vector<uint8_t> pixels(size_t(width) * height, 0);
    for (uint32_t tile = 0; tile < tiles; ++tile)
        for (uint32_t row = 0; row < 8; ++row)
            for (uint32_t x = 0; x < 8; ++x) {
                // Tile 17 falls in the second row, second column, so its top left pixel is at (8,
                // 8).
                const uint32_t px = tile % kTilesPerRow * 8 + x, py = tile / kTilesPerRow * 8 + row;
                pixels[size_t(py) * width + px] = PixelOf(bytes, block, tile, row, x);
            }
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = &pixels[size_t(y) * width];

    std::vector<uint8_t> out;
    PngWriter w;
    if (!w.png || !w.info)
        throw std::runtime_error("libpng");
    png_set_write_fn(w.png, &out, Append, Flush);
    png_set_IHDR(w.png, w.info, width, height, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[4];
    const int colours = 1 << depth;
    // A one-plane font is drawn with both planes set: its pixels show in
    // colour 3's shade.
    for (int i = 0; i < colours; ++i)
        palette[i] = ColourOf(block, uint32_t(block.onePlane ? 3 * i : i));
    png_set_PLTE(w.png, w.info, palette, colours);
    png_write_info(w.png, w.info);
    // Without this libpng would take the rows as already packed to 1 or 2 bits, while `pixels`
    // holds a whole byte for each pixel.
    png_set_packing(w.png);
    png_write_image(w.png, rows.data());
    png_write_end(w.png, nullptr);
    return out;
}

std::string ImageBaseName(const ImageBlock& block)
{
    std::string name(kImageFolder);
    name += '/';
    AppendPlaceStem(name, RomPlace::At(block.offset));
    return name;
}

std::string_view TileExtension(const ImageBlock& block)
{
    return block.onePlane ? ".1bpp" : ".2bpp";
}

std::string ImageMakeRule(const ImageBlock& block)
{
    const std::string base = ImageBaseName(block);
    const std::string target = base + std::string(TileExtension(block));
    // The converter is a prerequisite too, so changing it remakes the tiles. The length is passed
    // because the picture alone does not tell padding from tiles of colour 0.
    return target + ": " + base + ".png " + std::string(kConverterName) + "\n\tpython3 " +
           std::string(kConverterName) + " " + std::to_string(block.length) + " " + base + ".png " + target + "\n";
}

std::string_view ConverterScript()
{
    return kPng2TilesScript;
}

} // namespace tovik
