// Truth ROMs: small games and idioms whose code/data split is known from the
// toolchain that built them. The sources under tests/analysis/truth are
// compiled and linked with Debian's sdcc (sdcc -msm83, sdasgb, sdldgb,
// makebin) at run time; each byte's role comes from the linker's listings
// (.rst), never from the code under test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tovik::test {

enum class TruthRole : uint8_t {
    Unknown,  // nothing says (bytes a trace never ran)
    Data,     // a data directive's byte, or a byte no listing line covers
    Start,    // the first byte of an instruction
    Inside,   // a later byte of an instruction
};

struct Truth {
    std::vector<TruthRole> role;     // one per ROM byte
    std::vector<uint32_t> source;    // one per ROM byte: index in `sources`, or kNoSource
    std::vector<std::string> sources;  // "file:line: text" of each listing line that covers bytes

    static constexpr uint32_t kNoSource = UINT32_MAX;

    // Where a byte came from, for messages: its listing line, or "fill".
    std::string Where(uint32_t offset) const;
};

struct TruthRom {
    std::string name;
    std::vector<uint8_t> rom;
    Truth truth;
};

// The truth ROMs the code/data analysis is measured on. BuildTruthRom also
// knows "graphics", whose tiles the tile finder is measured on (the bytes
// of gfx_data.c are tiles, and nothing else is), and "tiles_index",
// "tiles_volatile" and "tiles_calls", which copy the same tiles by code of
// other shapes.
std::vector<std::string> TruthRomNames();

// Builds the truth ROM `name` in `workDir` (created if missing; the
// toolchain's files stay there) and reads its truth from the listings.
// Throws std::runtime_error with the tool's output when a step fails.
TruthRom BuildTruthRom(const std::string& name, const std::filesystem::path& workDir);

// Where a linked listing address lies in the ROM file: addresses below
// 0x8000 as they are, a banked address 0xBBaaaa (bank BB, aaaa in
// 0x4000-0x7FFF) at BB * 0x4000 + (aaaa & 0x3FFF). UINT32_MAX for RAM.
uint32_t RomOffsetOfListed(uint32_t address);

// Adds the bytes of one .rst listing (as sdasgb writes it and sdldgb -u
// updates it) to `truth`, whose vectors are sized to the ROM: instruction
// lines as Start then Inside, directive lines (.db, .dw, .ascii...) as Data.
// Every listed byte must equal the ROM's byte at its offset; throws
// std::runtime_error naming the file and line otherwise.
void ReadListing(const std::string& text, const std::string& fileName, std::span<const uint8_t> rom,
                 Truth& truth);

// A Truth for `size` bytes with every byte Data (what no listing covers).
Truth FillTruth(size_t size);

} // namespace tovik::test
