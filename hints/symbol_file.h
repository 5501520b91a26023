// Symbol files as emulator debuggers load them beside a ROM: one
// "BB:AAAA Name" line per name (bank and CPU address in hex), and
// "BB:AAAA .code:LEN" lines that say what a stretch of the ROM holds.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hints/code_hints.h"

namespace tovik {

struct Symbol {
    uint32_t bank;     // 16 KiB ROM bank
    uint16_t address;  // CPU address; RomPlace says which ROM byte, if any, it names
    std::string name;
};

// What a range line says its bytes are: .code, .data, .text or .image.
enum class RangeKind : uint8_t { Code, Data, Text, Image };

// "BB:AAAA .kind:LEN": `length` bytes from a place, a hint for telling code
// from data rather than a name.
struct SymbolRange {
    uint32_t bank;
    uint16_t address;
    uint32_t length;  // at least 1
    RangeKind kind;
    bool onePlane = false;  // .image:LEN:1bpp, tiles of one bit plane
};

struct SymbolFileContents {
    std::vector<Symbol> names;        // in file order
    std::vector<SymbolRange> ranges;  // in file order
};

// A symbol file line that is not in the format, or a name the assembler
// cannot take. what() reads "FILE:LINE: <Italian message>".
class SymbolFileError : public std::runtime_error {
public:
    SymbolFileError(const std::string& file, int line, const std::string& message);
    int Line() const noexcept { return line_; }

private:
    int line_;
};

// The names and ranges in a symbol file's text. `fileName` names the file
// in errors. Throws SymbolFileError.
SymbolFileContents ParseSymbolFile(std::string_view text, const std::string& fileName);

// ParseSymbolFile on the file at `path`; a failed read throws EInOutError.
SymbolFileContents ReadSymbolFile(const std::string& path);

// Marks the ROM bytes the ranges cover in `hints` (sized to `romSize` first
// if it is empty): .code as code with an entry point at its first byte,
// .data as data, .text and .image as data of that sort, each image's first
// byte marked so that two images side by side stay two. Ranges outside the
// ROM (RAM, I/O, banks past its end) are left out, and a range is cut at the
// ROM's end.
void AddRangeHints(CodeHints& hints, const std::vector<SymbolRange>& ranges, uint64_t romSize);

// True when sdasgb takes `name` as a label.
bool IsAssemblerName(std::string_view name);

// The text of a symbol file: one "BB:AAAA Name\n" line per symbol, sorted by
// bank then address (names at one place keep their order). Banks take two
// hex digits, four from 0x100.
std::string FormatSymbolFile(std::vector<Symbol> symbols);

} // namespace tovik
