// Symbol files as emulator debuggers load them beside a ROM: one
// "BB:AAAA Name" line per name (bank and CPU address in hex).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

struct Symbol {
    uint32_t bank;     // 16 KiB ROM bank
    uint16_t address;  // CPU address (0x0000-0x3FFF in bank 0, 0x4000-0x7FFF in others)
    std::string name;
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

// The names in a symbol file's text, in file order. `fileName` names the
// file in errors. Throws SymbolFileError.
std::vector<Symbol> ParseSymbolFile(std::string_view text, const std::string& fileName);

// ParseSymbolFile on the file at `path`; a failed read throws EInOutError.
std::vector<Symbol> ReadSymbolFile(const std::string& path);

// True when sdasgb takes `name` as a label.
bool IsAssemblerName(std::string_view name);

// The text of a symbol file: one "BB:AAAA Name\n" line per symbol, sorted by
// bank then address (names at one place keep their order). Banks take two
// hex digits, four from 0x100.
std::string FormatSymbolFile(std::vector<Symbol> symbols);

} // namespace tovik
