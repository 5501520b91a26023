// The whole ROM, byte by byte, as the analysis understood it: where each
// instruction starts, which bytes are data and why, which places are
// labelled and by what kind of reference. The naming and formatting passes
// read it; they never decode on their own.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "exporter/rom_place.h"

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
    Text,          // printable text
    PointerTable,  // a table of 16-bit addresses (written as .dw)
    Fill,          // a long run of one value, left undecoded by the linear sweep
};

// Label kinds, weakest first: a place gets the strongest that leads to it.
enum class LabelKind : uint8_t { None, Data, Jr, Jp, Call };

struct RomMap {
    uint32_t size = 0;
    std::vector<ByteRole> role;     // one per ROM byte
    std::vector<DataWhy> why;       // one per ROM byte; meaningful for Data
    std::vector<LabelKind> label;   // one per ROM byte
    // For an instruction start whose operand is an address in 0x4000-0x7FFF:
    // the ROM bank that address was found to mean, where the analysis knew it
    // (its own bank for code outside bank 0).
    std::unordered_map<uint32_t, uint32_t> operandBank;

    bool IsStart(uint32_t offset) const { return role[offset] == ByteRole::Start; }
    bool IsData(uint32_t offset) const { return role[offset] == ByteRole::Data; }
};

} // namespace tovik
