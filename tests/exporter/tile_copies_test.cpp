// Tiles found by what the code does, on ROMs of a few bytes built here:
// hand-assembled SM83 (one comment per instruction) that copies bytes at
// 0x1000 into video RAM, or does something close that must not count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exporter/code_analysis.h"
#include "tests/support/rom_map_check.h"
#include "tests/support/test_support.h"

namespace tovik {
namespace {

constexpr uint32_t kSource = 0x1000;

struct Piece {
    uint32_t at;
    std::vector<uint8_t> bytes;
};

// A 32 KiB ROM entered at 0x150 with the pieces placed, and bytes at
// kSource that are not all one value (they are never run).
std::vector<uint8_t> Rom(const std::vector<Piece>& pieces)
{
    std::vector<uint8_t> rom = test::MakeRom(0x150, {}, 0x8000);
    for (uint32_t i = 0; i < 0x400; ++i)
        rom[kSource + i] = uint8_t(0x3C ^ i * 7);
    for (const Piece& p : pieces)
        std::copy(p.bytes.begin(), p.bytes.end(), rom.begin() + p.at);
    return rom;
}

// A copy routine at 0x200: ld a,(hl+) ; ld (de),a ; inc de ; dec bc ;
// ld a,b ; or c ; jr nz,0x200 ; ret
const Piece kCopyRoutine = {0x200, {0x2A, 0x12, 0x13, 0x0B, 0x78, 0xB1, 0x20, 0xF8, 0xC9}};
// A font routine at 0x200 writing each byte twice: ld a,(de) ; inc de ;
// ld (hl+),a ; ld (hl+),a ; dec b ; jr nz,0x200 ; ret
const Piece kFontRoutine = {0x200, {0x1A, 0x13, 0x22, 0x22, 0x05, 0x20, 0xF9, 0xC9}};

struct Expected {
    uint32_t offset, length;
    bool onePlane;
    uint8_t palette;
    bool operator==(const Expected&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Expected& e)
{
    return out << std::hex << e.offset << "+" << e.length << (e.onePlane ? " 1bpp" : " 2bpp") << " pal "
               << int(e.palette);
}

struct Case {
    const char* idiom;
    std::vector<Piece> pieces;
    std::vector<Expected> images;
    std::vector<std::pair<uint32_t, uint32_t>> hint = {};  // offset, length of a 2bpp image hint
};

TEST(TileCopies, IdiomsOfCopiesIntoVideoRam)
{
    const Case cases[] = {
        {"call with source, destination and a 16-bit length",
         {{0x150, {0x21, 0x00, 0x10, 0x11, 0x00, 0x80, 0x01, 0x40, 0x00, 0xCD, 0x00, 0x02, 0x18, 0xFE}},
          kCopyRoutine},  // ld hl,1000 ; ld de,8000 ; ld bc,0040 ; call 0200 ; jr $
         {{kSource, 0x40, false, kGreyPalette}}},
        {"inline, waiting for the screen, 8-bit count; palette set before",
         {{0x150, {0x3E, 0x1B, 0xE0, 0x47,  // ld a,1B ; ldh (rBGP),a
                   0x21, 0x00, 0x10, 0x11, 0x00, 0x88, 0x0E, 0x20,  // ld hl,1000 ; ld de,8800 ; ld c,20
                   0xF0, 0x41, 0xE6, 0x02, 0x20, 0xFA,  // ldh a,(rSTAT) ; and 2 ; jr nz,-6
                   0x2A, 0x12, 0x13, 0x0D, 0x20, 0xF4,  // ld a,(hl+) ; ld (de),a ; inc de ; dec c ; jr nz,-12
                   0x18, 0xFE}}},                        // jr $
         {{kSource, 0x20, false, 0x1B}}},
        {"one-plane font written twice; palette set after",
         {{0x150, {0x11, 0x00, 0x10, 0x21, 0x00, 0x90, 0x06, 0x40,  // ld de,1000 ; ld hl,9000 ; ld b,40
                   0xCD, 0x00, 0x02, 0x3E, 0x93, 0xE0, 0x47, 0x18, 0xFE}},  // call 0200 ; ld a,93 ; ldh (rBGP),a
          kFontRoutine},
         {{kSource, 0x40, true, 0x93}}},
        {"CGB DMA with constants, 4 blocks of 16 bytes to 0x8100",
         {{0x150, {0x3E, 0x10, 0xE0, 0x51, 0xAF, 0xE0, 0x52, 0x3E, 0x81, 0xE0, 0x53, 0xAF, 0xE0, 0x54,
                   0x3E, 0x03, 0xE0, 0x55, 0x18, 0xFE}}},
         {{kSource, 0x40, false, kGreyPalette}}},
        {"the same block twice and a longer copy of it: one image",
         {{0x150, {0x21, 0x00, 0x10, 0x11, 0x00, 0x80, 0x01, 0x20, 0x00, 0xCD, 0x00, 0x02,
                   0x21, 0x00, 0x10, 0x11, 0x00, 0x80, 0x01, 0x60, 0x00, 0xCD, 0x00, 0x02, 0x18, 0xFE}},
          kCopyRoutine},
         {{kSource, 0x60, false, kGreyPalette}}},
        {"a hint makes an image where no code copies",
         {{0x150, {0x18, 0xFE}}}, {{kSource + 0x100, 0x18, false, kGreyPalette}}, {{kSource + 0x100, 0x18}}},
        // Close, but not tiles: nothing.
        {"into the tile map", {{0x150, {0x21, 0x00, 0x10, 0x11, 0x00, 0x98, 0x01, 0x40, 0x00, 0xCD, 0x00, 0x02, 0x18, 0xFE}},
                               kCopyRoutine}, {}},
        {"running past the tile area",
         {{0x150, {0x21, 0x00, 0x10, 0x11, 0xF0, 0x97, 0x01, 0x20, 0x00, 0xCD, 0x00, 0x02, 0x18, 0xFE}}, kCopyRoutine},
         {}},
        {"a length read from RAM",
         {{0x150, {0x21, 0x00, 0x10, 0x11, 0x00, 0x80, 0xFA, 0x00, 0xC0, 0x4F, 0x06, 0x00, 0xCD, 0x00, 0x02,
                   0x18, 0xFE}},  // ld a,(C000) ; ld c,a ; ld b,0
          kCopyRoutine},
         {}},
        {"a source that is the program's own code",
         {{0x150, {0x21, 0x50, 0x01, 0x11, 0x00, 0x80, 0x01, 0x10, 0x00, 0xCD, 0x00, 0x02, 0x18, 0xFE}}, kCopyRoutine},
         {}},
        {"a source across the end of bank 0",
         {{0x150, {0x21, 0xF0, 0x3F, 0x11, 0x00, 0x80, 0x01, 0x20, 0x00, 0xCD, 0x00, 0x02, 0x18, 0xFE}}, kCopyRoutine},
         {}},
        {"a length that is not whole tiles",
         {{0x150, {0x21, 0x00, 0x10, 0x11, 0x00, 0x80, 0x01, 0x14, 0x00, 0xCD, 0x00, 0x02, 0x18, 0xFE}}, kCopyRoutine},
         {}},
        {"a fill, nothing read",  // xor a ; ld (hl+),a ; dec c ; jr nz
         {{0x150, {0x21, 0x00, 0x80, 0x0E, 0x10, 0xAF, 0x22, 0x0D, 0x20, 0xFC, 0x18, 0xFE}}}, {}},
        {"a copy running backwards",  // ld a,(hl-) ; ld (de),a ; dec de ; dec c ; jr nz
         {{0x150, {0x21, 0x3F, 0x10, 0x11, 0x3F, 0x80, 0x0E, 0x40, 0x3A, 0x12, 0x1B, 0x0D, 0x20, 0xFA, 0x18, 0xFE}}},
         {}},
        {"bytes changed on the way (cpl)",
         {{0x150, {0x21, 0x00, 0x10, 0x11, 0x00, 0x80, 0x0E, 0x40, 0x2A, 0x2F, 0x12, 0x13, 0x0D, 0x20, 0xF9,
                   0x18, 0xFE}}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idiom);
        const std::vector<uint8_t> rom = Rom(c.pieces);
        CodeHints hints;
        for (const auto& [offset, length] : c.hint) {
            hints.flags.assign(rom.size(), 0);
            for (uint32_t i = 0; i < length; ++i)
                hints.flags[offset + i] |= kHintData | kHintImage;
            hints.flags[offset] |= kHintImageStart;
        }
        const RomMap map = AnalyzeRom(rom, hints);
        EXPECT_EQ(test::RomMapViolation(map, rom), "");
        std::vector<Expected> images;
        for (const ImageBlock& b : map.images)
            images.push_back({b.offset, b.length, b.onePlane, b.palette});
        EXPECT_EQ(images, c.images);
    }
}

// --linear follows no code: only a hint makes an image, and the
// instructions the sweep decoded across its edges become data.
TEST(TileCopies, LinearSweepHasOnlyHintedImages)
{
    std::vector<uint8_t> rom = Rom({{0x150, {0x21, 0x00, 0x10, 0x11, 0x00, 0x80, 0x01, 0x40, 0x00, 0xCD, 0x00,
                                              0x02, 0x18, 0xFE}},
                                     kCopyRoutine});
    rom[kSource - 1] = 0x01;  // ld bc,nn: its operand runs into the image
    EXPECT_TRUE(AnalyzeRom(rom, {}, {.linear = true}).images.empty());
    CodeHints hints;
    hints.flags.assign(rom.size(), 0);
    for (uint32_t i = 0; i < 0x10; ++i)
        hints.flags[kSource + i] = kHintData | kHintImage | kHintOnePlane;
    hints.flags[kSource] |= kHintImageStart;
    const RomMap map = AnalyzeRom(rom, hints, {.linear = true});
    EXPECT_EQ(test::RomMapViolation(map, rom), "");
    ASSERT_EQ(map.images.size(), 1u);
    EXPECT_EQ(map.images[0].offset, kSource);
    EXPECT_EQ(map.images[0].length, 0x10u);
    EXPECT_TRUE(map.images[0].onePlane);
    EXPECT_EQ(map.role[kSource - 1], ByteRole::Data);
    EXPECT_EQ(map.why[kSource - 1], DataWhy::Cut);
}

} // namespace
} // namespace tovik
