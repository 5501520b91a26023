// The pixels of tiles as the Game Boy draws them, laid out as the export's
// pictures are, for the tests that draw or change a picture by hand.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tovik::test {

// Pixel colour numbers in the picture's layout: tile t at column t % 16,
// row t / 16; pixel x of a tile row is bit 7 - x of its plane bytes.
inline std::vector<int> Pixels(const std::vector<uint8_t>& bytes, bool onePlane, uint32_t& width, uint32_t& height)
{
    const uint32_t tileBytes = onePlane ? 8 : 16;
    const uint32_t tiles = uint32_t((bytes.size() + tileBytes - 1) / tileBytes);
    width = std::min<uint32_t>(tiles, 16) * 8;
    height = (tiles + 15) / 16 * 8;
    std::vector<int> pixels(size_t(width) * height, 0);
    for (uint32_t i = 0; i < bytes.size(); ++i) {
        const uint32_t tile = i / tileBytes, row = i % tileBytes / (onePlane ? 1 : 2);
        const int plane = onePlane ? 0 : int(i % 2);
        for (uint32_t x = 0; x < 8; ++x)
            pixels[size_t(tile / 16 * 8 + row) * width + tile % 16 * 8 + x] |= (bytes[i] >> (7 - x) & 1) << plane;
    }
    return pixels;
}

} // namespace tovik::test
