// Tiles found by what the code does, on ROMs of a few bytes built here:
// hand-assembled SM83 (one comment per instruction) that copies bytes at
// 0x1000 into video RAM, or does something close that must not count.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "analysis/code_analysis.h"
#include "analysis/graphics/tile_copies.h"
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
// kSource that are not all one value (they are never run) and never repeat
// a tile (a repeat of the copied tiles would be an image too).
std::vector<uint8_t> Rom(const std::vector<Piece>& pieces)
{
    std::vector<uint8_t> rom = test::MakeRom(0x150, {}, 0x8000);
    for (uint32_t i = 0; i < 0x400; ++i)
        rom[kSource + i] = uint8_t((i * 2654435761u) >> 24);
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
// A routine at 0x200 as GBDK's set_bkg_data: the first tile, the count of
// tiles and the data on the stack; 16 bytes a tile, each after waiting for
// the screen.
const Piece kStackArgumentsRoutine = {0x200, {
    0xC5, 0xF8, 0x04,              // push bc ; ldhl sp,4
    0x2A, 0x5F, 0x2A, 0x4F,        // ld a,(hl+) ; ld e,a (first) ; ld a,(hl+) ; ld c,a (count)
    0x2A, 0x66, 0x6F,              // ld a,(hl+) ; ld h,(hl) ; ld l,a (the data)
    0xCB, 0x33, 0x7B, 0xE6, 0x0F,  // swap e ; ld a,e ; and 0F
    0xC6, 0x80, 0x57,              // add a,80 ; ld d,a
    0x7B, 0xE6, 0xF0, 0x5F,        // ld a,e ; and F0 ; ld e,a
    0x06, 0x10,                    // ld b,10
    0xF0, 0x41, 0xE6, 0x02, 0x20, 0xFA,  // ldh a,(rSTAT) ; and 2 ; jr nz,-6
    0x2A, 0x12, 0x13,              // ld a,(hl+) ; ld (de),a ; inc de
    0x05, 0x20, 0xF4,              // dec b ; jr nz (the wait)
    0x0D, 0x20, 0xEF,              // dec c ; jr nz (ld b,10)
    0xC1, 0xC9}};                  // pop bc ; ret

// A copy routine at 0x200 that first tests which tile area the screen
// shows (a branch on what the hardware says, here to the same place):
// ldh a,(rLCDC) ; and 10 ; jr nz,+0 ; ld a,(hl+) ; ld (de),a ; inc de ;
// dec c ; jr nz,0x206 ; ret
const Piece kScreenTestingRoutine = {0x200, {0xF0, 0x40, 0xE6, 0x10, 0x20, 0x00, 0x2A, 0x12, 0x13, 0x0D, 0x20, 0xFA,
                                             0xC9}};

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
        {"sprite tiles, only the second objects' palette set (rOBP1)",
         {{0x150, {0x3E, 0x2D, 0xE0, 0x49,  // ld a,2D ; ldh (rOBP1),a
                   0x21, 0x00, 0x10, 0x11, 0x00, 0x80, 0x01, 0x40, 0x00,  // ld hl,1000 ; ld de,8000 ; ld bc,0040
                   0xCD, 0x00, 0x02, 0x18, 0xFE}},                        // call 0200 ; jr $
          kCopyRoutine},
         {{kSource, 0x40, false, 0x2D}}},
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
        {"code run from its copy in RAM, inverting a one-plane font it copied along",
         {{0x150, {0x21, 0x00, 0x0F, 0x11, 0x00, 0xC0, 0x01, 0x40, 0x01,  // ld hl,0F00 ; ld de,C000 ; ld bc,0140
                   0xCD, 0x00, 0x02, 0xCD, 0x00, 0xC0, 0x18, 0xFE}},      // call 0200 ; call C000 ; jr $
          kCopyRoutine,
          {0xF00, {0x11, 0x00, 0xC1, 0x21, 0x00, 0x90, 0x06, 0x40,  // ld de,C100 (0x1000's copy) ; ld hl,9000 ; ld b,40
                   0x1A, 0x13, 0x2F, 0x22, 0x22,                    // ld a,(de) ; inc de ; cpl ; ld (hl+),a ; ld (hl+),a
                   0x05, 0x20, 0xF8, 0xC9}}},                       // dec b ; jr nz,-8 ; ret
         {{kSource, 0x40, true, kGreyPalette}}},
        {"tiles that read as a routine right after the end of code: the copy says they are tiles",
         {{0x150, {0x21, 0x5E, 0x01, 0x11, 0x00, 0x80, 0x01, 0x40, 0x00,  // ld hl,015E ; ld de,8000 ; ld bc,0040
                   0xCD, 0x00, 0x02, 0x18, 0xFE}},                        // call 0200 ; jr $
          kCopyRoutine,
          {0x15E, {  // ld a,12 ; ld b,34 ... and, last, ret
                   0x3E, 0x12, 0x06, 0x34, 0x0E, 0x56, 0x16, 0x78, 0x1E, 0x9A, 0x26, 0xBC, 0x2E, 0xDE, 0x47, 0x4F,
                   0x57, 0x5F, 0x67, 0x6F, 0x3C, 0x04, 0x0C, 0x14, 0x1C, 0x24, 0x2C, 0x3D, 0x05, 0x0D, 0x15, 0x1D,
                   0x25, 0x2D, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8F,
                   0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x97, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA7, 0xB0, 0xC9}}},
         {{0x15E, 0x40, false, kGreyPalette}}},
        {"a tile map copied next from where the tiles' source ends",
         {{0x150, {0x21, 0x00, 0x10, 0x11, 0x00, 0x80, 0x01, 0x40, 0x00,  // ld hl,1000 ; ld de,8000 ; ld bc,0040
                   0xCD, 0x00, 0x02,                                      // call 0200
                   0x21, 0x40, 0x10, 0x11, 0x00, 0x98, 0x01, 0x20, 0x00,  // ld hl,1040 ; ld de,9800 ; ld bc,0020
                   0xCD, 0x00, 0x02, 0x18, 0xFE}},                        // call 0200 ; jr $
          kCopyRoutine},
         {{kSource, 0x40, false, kGreyPalette}}},
        {"the screen tested before each copy, the copy from ROM after three from RAM",
         {{0x150, {0x21, 0x00, 0xC0, 0x11, 0x00, 0x88, 0x0E, 0x10, 0xCD, 0x00, 0x02,  // ld hl,C000 ; ld de,8800 ;
                   0x21, 0x00, 0xC0, 0x11, 0x00, 0x88, 0x0E, 0x10, 0xCD, 0x00, 0x02,  // ld c,10 ; call 0200 (three
                   0x21, 0x00, 0xC0, 0x11, 0x00, 0x88, 0x0E, 0x10, 0xCD, 0x00, 0x02,  // times)
                   0x21, 0x00, 0x10, 0x11, 0x00, 0x80, 0x0E, 0x20, 0xCD, 0x00, 0x02,  // ld hl,1000 ; ld de,8000 ;
                   0x18, 0xFE}},                                                        // ld c,20 ; call 0200 ; jr $
          kScreenTestingRoutine},
         {{kSource, 0x20, false, kGreyPalette}}},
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
        // The ways games pass what to copy.
        {"arguments on the stack read through ldhl sp, nested counters, waiting for the screen",
         {{0x150, {0x21, 0x00, 0x10, 0xE5,         // ld hl,1000 ; push hl (the data)
                   0x21, 0x00, 0x04, 0xE5,         // ld hl,0400 ; push hl (first tile 0, 4 tiles)
                   0xCD, 0x00, 0x02, 0xE8, 0x04,   // call 0200 ; add sp,4
                   0x18, 0xFE}},                   // jr $
          kStackArgumentsRoutine,
          // Tiles that are no routine (a pushed address of one is a handler).
          {kSource, {0xDD, 0xD3, 0xFC, 0xE4}}},
         {{kSource, 0x40, false, kGreyPalette}}},
        {"a table of (source, tiles) walked by a loop",
         {{0x150, {0x21, 0x00, 0x03, 0x11, 0x00, 0x80, 0x0E, 0x03,  // ld hl,0300 ; ld de,8000 ; ld c,3
                   0xC5, 0x2A, 0x4F, 0x2A, 0x47, 0x2A, 0xE5,        // push bc ; bc = (hl+) ; a = (hl+) ; push hl
                   0x60, 0x69, 0xCB, 0x37, 0x4F,                    // ld hl,bc ; swap a ; ld c,a (tiles * 16)
                   0x2A, 0x12, 0x13, 0x0D, 0x20, 0xFA,              // ld a,(hl+) ; ld (de),a ; inc de ; dec c ; jr nz
                   0xE1, 0xC1, 0x0D, 0x20, 0xE9, 0x18, 0xFE}},      // pop hl ; pop bc ; dec c ; jr nz ; jr $
          {0x300, {0x00, 0x10, 0x02, 0x20, 0x10, 0x01, 0x00, 0x11, 0x03}}},
         {{kSource, 0x20, false, kGreyPalette},
          {kSource + 0x20, 0x10, false, kGreyPalette},
          {kSource + 0x100, 0x30, false, kGreyPalette}}},
        {"a slot only known at run time",
         {{0x150, {0xFA, 0x00, 0xC0, 0x6F, 0x26, 0x00,  // ld a,(C000) ; ld l,a ; ld h,0
                   0x29, 0x29, 0x29, 0x29,              // add hl,hl (x4)
                   0x11, 0x00, 0x80, 0x19,              // ld de,8000 ; add hl,de
                   0x11, 0x00, 0x10, 0x0E, 0x20,        // ld de,1000 ; ld c,20
                   0x1A, 0x13, 0x22, 0x0D, 0x20, 0xFA,  // ld a,(de) ; inc de ; ld (hl+),a ; dec c ; jr nz
                   0x18, 0xFE}}},
         {{kSource, 0x20, false, kGreyPalette}}},
        {"a routine that jumps through a pointer in RAM is given up; its caller goes on",
         {{0x150, {0x21, 0x00, 0xC0, 0xCD, 0x00, 0x03,  // ld hl,C000 ; call 0300
                   0x21, 0x00, 0x10, 0x11, 0x00, 0x80, 0x01, 0x40, 0x00, 0xCD, 0x00, 0x02, 0x18, 0xFE}},
          {0x300, {0x2A, 0x66, 0x6F, 0xE9}},  // ld a,(hl+) ; ld h,(hl) ; ld l,a ; jp (hl)
          kCopyRoutine},
         {{kSource, 0x40, false, kGreyPalette}}},
        {"a wait for a flag an interrupt sets is taken as over",
         {{0x150, {0xAF, 0xEA, 0x00, 0xC0,        // xor a ; ld (C000),a
                   0x76, 0xFA, 0x00, 0xC0, 0xB7,  // halt ; ld a,(C000) ; or a
                   0x28, 0xF9,                    // jr z,-7
                   0x21, 0x00, 0x10, 0x11, 0x00, 0x80, 0x01, 0x40, 0x00, 0xCD, 0x00, 0x02, 0x18, 0xFE}},
          kCopyRoutine},
         {{kSource, 0x40, false, kGreyPalette}}},
        {"a one-plane font in colours: each row stored, then inverted",
         {{0x150, {0x11, 0x00, 0x10, 0x21, 0x00, 0x90, 0x06, 0x40,  // ld de,1000 ; ld hl,9000 ; ld b,40
                   0x1A, 0x13, 0x22, 0xEE, 0xFF, 0x22,              // ld a,(de) ; inc de ; ld (hl+),a ; xor FF ; ld (hl+),a
                   0x05, 0x20, 0xF7, 0x18, 0xFE}}},                 // dec b ; jr nz ; jr $
         {{kSource, 0x40, true, kGreyPalette}}},
        {"a count one short: a routine that counts down before the first byte",
         {{0x150, {0x11, 0x40, 0x00, 0x01, 0x00, 0x10, 0x21, 0x00, 0x80,  // ld de,0040 ; ld bc,1000 ; ld hl,8000
                   0xCD, 0x00, 0x02, 0x18, 0xFE}},                        // call 0200 ; jr $
          {0x200, {0x1B,                         // dec de
                   0x0A, 0x22, 0x03, 0x1B,       // ld a,(bc) ; ld (hl+),a ; inc bc ; dec de
                   0x7B, 0xB2, 0x20, 0xF8,       // ld a,e ; or d ; jr nz,0x201
                   0xC9}}},                      // ret
         {{kSource, 0x30, false, kGreyPalette}}},
        {"a one-plane font read again for each plane (an indexed source)",
         {{0x150, {0x11, 0x00, 0x10, 0x21, 0x00, 0x90, 0x06, 0x40,  // ld de,1000 ; ld hl,9000 ; ld b,40
                   0xCD, 0x00, 0x02, 0x18, 0xFE}},                  // call 0200 ; jr $
          {0x200, {0x1A, 0x22, 0x1A, 0x13, 0x22,  // ld a,(de) ; ld (hl+),a ; ld a,(de) ; inc de ; ld (hl+),a
                   0x05, 0x20, 0xF8, 0xC9}}},     // dec b ; jr nz,0x200 ; ret
         {{kSource, 0x40, true, kGreyPalette}}},
        {"tiles the program then runs as code: the tiles around it",
         {{0x150, {0x21, 0x00, 0x10, 0x11, 0x00, 0x80, 0x01, 0x40, 0x00,  // ld hl,1000 ; ld de,8000 ; ld bc,0040
                   0xCD, 0x00, 0x02,                                      // call 0200
                   0xFA, 0xF0, 0x01, 0x6F, 0x26, 0x10, 0xE9}},            // ld a,(01F0) ; ld l,a ; ld h,10 ; jp (hl)
          {0x1F0, {0x20}},
          kCopyRoutine,
          {kSource + 0x20, {0x18, 0xFE}}},  // jr $
         {{kSource, 0x20, false, kGreyPalette}, {kSource + 0x30, 0x10, false, kGreyPalette}}},
        {"a source across the end of bank 0 of a ROM without a bank controller: an image in each bank",
         {{0x150, {0x21, 0xF0, 0x3F, 0x11, 0x00, 0x80, 0x01, 0x20, 0x00, 0xCD, 0x00, 0x02, 0x18, 0xFE}}, kCopyRoutine},
         {{0x3FF0, 0x10, false, kGreyPalette}, {0x4000, 0x10, false, kGreyPalette}}},
        {"tiles the analysis found code in: the tiles around it",
         {{0x150, {0x21, 0x00, 0x02, 0x11, 0x00, 0x80, 0x01, 0x40, 0x00, 0xCD, 0x00, 0x02, 0x18, 0xFE}},
          kCopyRoutine},  // copies 0200-023F, whose first tile is the routine
         {{0x210, 0x30, false, kGreyPalette}}},
        // Copies whose source is not known, or not tiles: nothing.
        {"a source read from RAM",
         {{0x150, {0xFA, 0x00, 0xC0, 0x6F, 0xFA, 0x01, 0xC0, 0x67,  // hl = the word at C000
                   0x11, 0x00, 0x80, 0x0E, 0x20,                    // ld de,8000 ; ld c,20
                   0x2A, 0x12, 0x13, 0x0D, 0x20, 0xFA, 0x18, 0xFE}}},
         {}},
        {"a decompressor: a count read before each run of bytes",
         {{0x150, {0x21, 0x00, 0x10, 0x11, 0x00, 0x80,  // ld hl,1000 ; ld de,8000
                   0x2A, 0x4F,                          // ld a,(hl+) ; ld c,a (the count)
                   0x2A, 0x12, 0x13, 0x0D, 0x20, 0xFA,  // ld a,(hl+) ; ld (de),a ; inc de ; dec c ; jr nz
                   0x7A, 0xFE, 0x81, 0x20, 0xF3,        // ld a,d ; cp 81 ; jr nz (to the count)
                   0x18, 0xFE}},
          {kSource, {0x20}}, {kSource + 0x21, {0x10}}, {kSource + 0x32, {0x30}}},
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

// Animation frames picked from a counter kept in RAM (frame 0 once it
// passes the last), copied to a tile number kept in RAM: the frame the code
// makes known, and the frames after it that draw the same figure again.
TEST(TileCopies, FramesPickedFromACounter)
{
    const auto program = [](uint8_t destinationHigh) {
        return Piece{0x150, {0xFA, 0x00, 0xC0, 0xFE, 0x08, 0x20, 0x01, 0xAF,  // ld a,(C000) ; cp 8 ; jr nz,+1 ; xor a
                             0x6F, 0x26, 0x00, 0x29, 0x29, 0x29, 0x29, 0x29, 0x29,  // hl = a * 0x40
                             0x11, 0x00, 0x10, 0x19,                          // ld de,1000 ; add hl,de
                             0xFA, 0x01, 0xC0, 0xCB, 0x37, 0x5F, 0xE6, 0x0F,  // ld a,(C001) ; swap a ; ld e,a ; and 0F
                             0xC6, destinationHigh, 0x57, 0x7B, 0xE6, 0xF0, 0x5F,  // add a,HIGH ; ld d,a ; ld a,e ; and F0 ; ld e,a
                             0x01, 0x40, 0x00, 0xCD, 0x00, 0x02, 0x18, 0xFE}};  // ld bc,40 ; call 0200 ; jr $
    };
    // Frames 1 and 2 redraw frame 0 with a quarter of its rows changed; the
    // bytes after them are of another kind.
    std::vector<uint8_t> rom = Rom({program(0x80), kCopyRoutine});
    for (uint32_t frame = 1; frame <= 2; ++frame)
        for (uint32_t i = 0; i < 0x40; ++i)
            rom[kSource + frame * 0x40 + i] = i % 8 < 2 ? uint8_t(0x11 * frame + i) : rom[kSource + i];
    const RomMap map = AnalyzeRom(rom, CodeHints{});
    EXPECT_EQ(test::RomMapViolation(map, rom), "");
    std::vector<Expected> images;
    for (const ImageBlock& b : map.images)
        images.push_back({b.offset, b.length, b.onePlane, b.palette});
    const std::vector<Expected> frames = {{kSource, 0x40, false, kGreyPalette},
                                          {kSource + 0x40, 0x40, false, kGreyPalette},
                                          {kSource + 0x80, 0x40, false, kGreyPalette}};
    EXPECT_EQ(images, frames);

    // The same copy into RAM (0xC000 and on, whatever the guesses): no tiles.
    std::vector<uint8_t> toRam = Rom({program(0xC0), kCopyRoutine});
    std::copy(rom.begin() + kSource, rom.begin() + kSource + 0xC0, toRam.begin() + kSource);
    EXPECT_TRUE(AnalyzeRom(toRam, CodeHints{}).images.empty());

    // A map copied to a buffer a pointer in RAM names, then tiles to a tile
    // number in RAM: as long, but only the tiles' source is the same under
    // both guesses; the map is no frame.
    const std::vector<uint8_t> mapThenTiles = Rom(
        {{0x150, {0xFA, 0x02, 0xC0, 0x5F, 0xFA, 0x03, 0xC0, 0x57,  // de = the word at C002
                  0x21, 0x00, 0x11, 0x01, 0x40, 0x00, 0xCD, 0x00, 0x02,  // ld hl,1100 ; ld bc,40 ; call 0200
                  0xFA, 0x01, 0xC0, 0xCB, 0x37, 0x5F, 0xE6, 0x0F,        // ld a,(C001) ; swap a ; ld e,a ; and 0F
                  0xC6, 0x80, 0x57, 0x7B, 0xE6, 0xF0, 0x5F,              // add a,80 ; ld d,a ; ld a,e ; and F0 ; ld e,a
                  0x21, 0x00, 0x10, 0x01, 0x40, 0x00, 0xCD, 0x00, 0x02,  // ld hl,1000 ; ld bc,40 ; call 0200
                  0x18, 0xFE}},                                          // jr $
         kCopyRoutine});
    images.clear();
    for (const ImageBlock& b : AnalyzeRom(mapThenTiles, CodeHints{}).images)
        images.push_back({b.offset, b.length, b.onePlane, b.palette});
    EXPECT_EQ(images, (std::vector<Expected>{{kSource, 0x40, false, kGreyPalette}}));
}

// Tiles in a switched bank: the bank written to the controller before the
// copy says which bank's bytes the copy reads.
TEST(TileCopies, BankSelectedBeforeTheCopy)
{
    std::vector<uint8_t> rom = test::MakeRom(0x150, {}, 0x10000);
    rom[0x147] = 0x19;  // MBC5
    const std::vector<uint8_t> code = {
        0x3E, 0x02, 0xEA, 0x00, 0x20,  // ld a,2 ; ld (2000),a
        0x21, 0x00, 0x41, 0x11, 0x00, 0x80, 0x01, 0x40, 0x00,  // ld hl,4100 ; ld de,8000 ; ld bc,40
        0xCD, 0x00, 0x02, 0x18, 0xFE};  // call 0200 ; jr $
    std::copy(code.begin(), code.end(), rom.begin() + 0x150);
    std::copy(kCopyRoutine.bytes.begin(), kCopyRoutine.bytes.end(), rom.begin() + kCopyRoutine.at);
    for (uint32_t i = 0; i < 0x40; ++i)
        rom[2 * 0x4000 + 0x100 + i] = uint8_t(0x5A ^ i * 13);
    const RomMap map = AnalyzeRom(rom, {});
    EXPECT_EQ(test::RomMapViolation(map, rom), "");
    ASSERT_EQ(map.images.size(), 1u);
    EXPECT_EQ(map.images[0].offset, 2 * 0x4000u + 0x100);
    EXPECT_EQ(map.images[0].length, 0x40u);
}

// A CGB palette written through rBCPS/rBCPD with constants gives the
// picture its colours.
TEST(TileCopies, ColoursOfTheCgbPaletteWritten)
{
    const std::vector<uint8_t> rom = Rom({
        {0x150, {0x3E, 0x80, 0xE0, 0x68,  // ld a,80 ; ldh (rBCPS),a (index 0, counting up)
                 0x21, 0x00, 0x03, 0x0E, 0x08,  // ld hl,0300 ; ld c,8
                 0x2A, 0xE0, 0x69, 0x0D, 0x20, 0xFA,  // ld a,(hl+) ; ldh (rBCPD),a ; dec c ; jr nz
                 0x21, 0x00, 0x10, 0x11, 0x00, 0x80, 0x01, 0x40, 0x00, 0xCD, 0x00, 0x02, 0x18, 0xFE}},
        {0x300, {0xFF, 0x7F, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C}},  // white, red, green, blue
        kCopyRoutine,
    });
    const RomMap map = AnalyzeRom(rom, {});
    ASSERT_EQ(map.images.size(), 1u);
    EXPECT_TRUE(map.images[0].colour);
    EXPECT_EQ(map.images[0].rgb, (std::array<uint16_t, 4>{0x7FFF, 0x001F, 0x03E0, 0x7C00}));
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

// A second search on a map whose roles changed in places finds what a
// search of its own finds: the routines that ran over a changed place run
// again, the others are told by the first search.
TEST(TileCopies, SecondSearchOnAChangedMap)
{
    std::vector<uint8_t> rom = Rom({
        {0x150, {0x21, 0x00, 0x10, 0x11, 0x00, 0x80, 0x01, 0x40, 0x00,  // ld hl,1000 ; ld de,8000 ; ld bc,0040
                 0xCD, 0x00, 0x02,                                      // call 0200
                 0x21, 0x00, 0x11, 0x11, 0x00, 0x84, 0x01, 0x20, 0x00,  // ld hl,1100 ; ld de,8400 ; ld bc,0020
                 0xCD, 0x00, 0x03, 0x18, 0xFE}},                        // call 0300 ; jr $
        kCopyRoutine,
        {0x300, kCopyRoutine.bytes},
    });
    const RomMap map = AnalyzeRom(rom, {});
    // The second routine's first instruction is no longer code.
    RomMap changedMap = map;
    changedMap.role[0x300] = ByteRole::Inside;
    const RomMap& changed = changedMap;

    auto places = [](const std::vector<ImageBlock>& blocks) {
        std::vector<Expected> out;
        for (const ImageBlock& b : blocks)
            out.push_back({b.offset, b.length, b.onePlane, b.palette});
        return out;
    };
    const std::vector<Expected> both = {{kSource, 0x40, false, kGreyPalette},
                                        {kSource + 0x100, 0x20, false, kGreyPalette}};
    ASSERT_EQ(places(FindTileCopies(rom, map)), both);
    const std::vector<Expected> first = {{kSource, 0x40, false, kGreyPalette}};
    ASSERT_EQ(places(FindTileCopies(rom, changed)), first);

    for (const RomMap* next : {&map, &changed}) {
        SCOPED_TRACE(next == &map ? "the same map" : "a changed map");
        TileSearchRecord record;
        EXPECT_EQ(places(FindTileCopies(rom, map, &record)), both);
        EXPECT_FALSE(record.routines.empty());
        MarkChangedRoles(map, *next, record);
        EXPECT_EQ(places(FindTileCopies(rom, *next, &record)), next == &map ? both : first);
    }
}

} // namespace
} // namespace tovik
