// What the user or an emulator already knows about a ROM's bytes: which are
// code, which are data. The analysis takes these as given and traces the rest.
#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "engine/cartridge_header.h"

namespace tovik {

// Flags of one ROM byte (several may be set; code wins over data).
enum HintFlag : uint8_t {
    kHintCode = 0x01,   // part of an instruction that runs
    kHintStart = 0x02,  // the first byte of an instruction that runs: an entry point
    kHintData = 0x04,   // read as data, never decoded
    kHintText = 0x08,   // data that is text (may be written as .ascii)
    kHintImage = 0x10,  // data that is graphics
    kHintOnePlane = 0x20,    // graphics of one bit plane (with kHintImage)
    kHintImageStart = 0x40,  // the first byte of one image (with kHintImage)
    // Seen read while the ROM ran. Weaker than kHintData: programs read
    // their own code too (a checksum), so it keeps guesses off the byte and
    // says why it stays data when nothing reaches it, but a path the
    // program really takes goes through it.
    kHintRead = 0x80,
};

// An instruction that ran in RAM and the ROM place its bytes were copied
// from: code of the copy, traced where it ran.
struct RamCode {
    uint16_t address = 0;
    uint32_t romOffset = 0;

    auto operator<=>(const RamCode&) const = default;
};

// One flag byte per ROM byte (ROM offset = bank * 0x4000 + address & 0x3FFF),
// or no flags at all when nothing is known; the instructions seen run in RAM
// (their ROM bytes flagged kHintCode, never kHintStart: a start is traced
// where the ROM maps it); and the places of the tiles a run saw in video RAM,
// which join the pictures the analysis finds rather than make their own
// (a tile's 16 bytes are found all over a ROM, at any alignment).
struct CodeHints {
    std::vector<uint8_t> flags;
    std::vector<RamCode> ramCode;  // sorted by address, then ROM offset; each pair once
    std::vector<uint32_t> seenTiles;  // ROM offsets of 16-byte tiles, sorted, each once

    bool Empty() const { return flags.empty(); }
};

// Data the hints mark that was never seen to run.
inline bool HintedData(const CodeHints& hints, uint32_t offset)
{
    return !hints.Empty() && (hints.flags[offset] & kHintData) && !(hints.flags[offset] & kHintCode);
}

// A byte code may never take: the cartridge header, or data the hints mark.
inline bool ClosedToCode(const CodeHints& hints, uint32_t offset)
{
    return (offset >= kHeaderStart && offset < kHeaderEnd) || HintedData(hints, offset);
}

} // namespace tovik
