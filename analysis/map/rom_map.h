// The whole ROM, byte by byte, as the analysis understood it: where each
// instruction starts, which bytes are data and why, which places are
// labelled and by what kind of reference. The naming and formatting passes
// read it; they never decode on their own.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "analysis/map/per_byte.h"
#include "gb/rom_place.h"

namespace tovik {

// Runs of one value at least this long are padding: written as one .rept,
// and left undecoded by the linear sweep.
inline constexpr uint32_t kRunMinimum = 32;

enum class ByteRole : uint8_t {
    Data,    // written as data
    Start,   // the first byte of an instruction
    Inside,  // a later byte of the instruction that starts before it
};

// Why a data byte is data (Data only), or how it is written.
enum class DataWhy : uint8_t {
    Unreached,     // the program was never seen to go there
    Header,        // the cartridge header, 0x0104-0x014F
    Undefined,     // an opcode the CPU does not define
    Cut,           // an instruction cut by the end of its bank or the file, or by the header
    Stop,          // stop not followed by 00: the assembler always writes 10 00
    HintData,      // marked as data by the symbol file or an emulator log
    ReadInRun,     // read as data when the ROM was played, never seen to run
    Text,          // printable text
    Argument,      // bytes after a call that the routine called reads as its arguments
    PointerTable,  // a table of 16-bit addresses (written as .dw)
    Fill,          // a long run of one value, left undecoded by the linear sweep
    Image,         // tiles: one of the map's image blocks
};

inline constexpr uint32_t kTileBytes = 16;       // an 8x8 tile, two bit planes
inline constexpr uint32_t kOnePlaneTileBytes = 8;  // the same, one plane (a font)

// The four shades a palette gives colours 0-3 (0 white ... 3 black), as
// rBGP holds them: colour n in bits 2n+1..2n.
inline constexpr uint8_t kGreyPalette = 0xE4;

// Bytes that are tiles. On CGB the shades are RGB555 colours.
struct ImageBlock {
    uint32_t offset = 0;  // ROM offset of the first byte
    uint32_t length = 0;  // in bytes, not always whole tiles
    bool onePlane = false;  // one byte per pixel row (.1bpp), else two (.2bpp)
    bool colour = false;    // the shades are CGB colours, not a DMG palette
    uint8_t palette = kGreyPalette;  // DMG: as rBGP holds it
    std::array<uint16_t, 4> rgb{};   // CGB: RGB555, colour 0 first

    uint32_t TileBytes() const { return onePlane ? kOnePlaneTileBytes : kTileBytes; }
    uint32_t Tiles() const { return (length + TileBytes() - 1) / TileBytes(); }
    uint32_t End() const { return offset + length; }
};

// Label kinds, weakest first: a place gets the strongest that leads to it.
enum class LabelKind : uint8_t { None, Data, Jr, Jp, Call };

// A map made for a ROM starts all data, unreached and unlabelled.
static_assert(ByteRole{} == ByteRole::Data && DataWhy{} == DataWhy::Unreached && LabelKind{} == LabelKind::None);

struct RomMap {
    uint32_t size = 0;
    PerByte<ByteRole> role;     // one per ROM byte
    PerByte<DataWhy> why;       // one per ROM byte; meaningful for Data
    PerByte<LabelKind> label;   // one per ROM byte
    // For an instruction start whose operand is an address in 0x4000-0x7FFF:
    // the ROM bank that address was found to mean, where the analysis knew it
    // (its own bank for code outside bank 0).
    std::unordered_map<uint32_t, uint32_t> operandBank;
    // Sorted, apart from each other, each inside one bank and on data bytes
    // whose reason is Image.
    std::vector<ImageBlock> images;
    // Routines taken as code though nothing found calls them, by the ROM
    // offset of their first instruction; sorted.
    std::vector<uint32_t> uncalled;
    // Inline arguments, by the ROM offset of their first byte: the ROM
    // offset of the routine the call goes on to with them.
    std::unordered_map<uint32_t, uint32_t> argumentTarget;

    bool IsStart(uint32_t offset) const { return role[offset] == ByteRole::Start; }
    bool IsData(uint32_t offset) const { return role[offset] == ByteRole::Data; }
};

} // namespace tovik
