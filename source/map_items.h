// One bank of the analysis's map as the items its source is written from:
// each instruction decoded once, each data block cut into the runs it is
// written as (.db, .ascii, .rept, .dw, a picture of tiles) and the header
// into its fields.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/map/rom_map.h"
#include "engine/instruction.h"
#include "source/asm_syntax.h"
#include "source/label_places.h"

namespace tovik {

// A text line, a line of bytes and a line of table entries hold at most
// this many.
inline constexpr uint32_t kTextPerLine = 48;
inline constexpr uint32_t kBytesPerLine = 16;
inline constexpr uint32_t kWordsPerLine = 8;

// Bytes that an .ascii string can hold as they are.
constexpr bool IsTextByte(uint8_t b) { return b >= 0x20 && b < 0x7F && b != '"' && b != '\\'; }

// One 16 KiB bank of the ROM.
struct BankSpan {
    uint32_t index = 0;
    uint32_t start = 0;  // ROM offset of its first byte
    uint32_t end = 0;    // ROM offset past its last byte
    bool last = false;   // the file ends with it

    uint16_t Pc(uint32_t offset) const { return uint16_t(BankBase(index) + (offset - start)); }
};

uint32_t BankCount(uint64_t romSize);
BankSpan BankSpanOf(uint32_t bank, uint64_t romSize);

enum class ItemKind : uint8_t {
    Instruction,  // one instruction
    Bytes,        // bytes written one by one
    Text,         // printable bytes written as a string
    Run,          // one value repeated
    Words,        // entries of a table of addresses, or an address passed inline, two bytes each
    HeaderField,  // one field of the cartridge header
    Image,        // tiles, kept in the folder as a picture
};

struct MapItem {
    uint32_t offset = 0;
    uint32_t length = 0;  // bytes the item stands for
    ItemKind kind = ItemKind::Bytes;
    DataWhy why = DataWhy::Unreached;  // data: why its block is data
    bool blockStart = false;           // data: the first item of its block
    uint8_t field = 0;                 // HeaderField: index in kHeaderFields
    bool onePlane = false;             // Image: one byte per pixel row
    bool uncalled = false;             // Instruction: starts a routine nothing found calls
    uint32_t argumentTarget = UINT32_MAX;  // Words of inline arguments: ROM offset of the routine they go to
    Instruction ins{};                 // Instruction: decoded
    NamedOperand operand{};            // Instruction: what a name may stand for
};

// The items of `bank`, in order, into `items` (cleared first). A data block
// is a stretch of data bytes with one reason and no label after its first
// byte; an image is cut where a label or another image starts.
void WalkBank(std::span<const uint8_t> rom, const RomMap& map, const BankSpan& bank, const LabelPlaces& labels,
              std::vector<MapItem>& items);

} // namespace tovik
