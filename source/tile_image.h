// Tiles as pictures: an image block's bytes drawn as an indexed PNG (16 tiles
// a row, pixel value = colour number, the block's shades as the palette),
// the converter script that turns the picture back into the bytes, and the
// Makefile rule that runs it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/map/rom_map.h"

namespace tovik {

inline constexpr uint32_t kTilesPerRow = 16;
// The converter's name in the folder, beside the pictures.
inline constexpr std::string_view kImageFolder = "gfx";
inline constexpr std::string_view kConverterName = "gfx/png2tiles.py";

// The picture of `bytes` (the block's bytes: block.length of them) as PNG
// file contents. The last row is padded with tiles of colour 0.
std::vector<uint8_t> TilesToPng(std::span<const uint8_t> bytes, const ImageBlock& block);

// "gfx/BB_AAAA": where the block's picture and bytes live in the folder,
// without the extension.
std::string ImageBaseName(const ImageBlock& block);
// ".2bpp" or ".1bpp".
std::string_view TileExtension(const ImageBlock& block);

// The Makefile rule that makes the block's bytes from its picture.
std::string ImageMakeRule(const ImageBlock& block);

// The text of the converter written to kConverterName (python3, standard
// library only).
std::string_view ConverterScript();

} // namespace tovik
