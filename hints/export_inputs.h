// The export's inputs, read once: the ROM's bytes, the names and range hints
// of its symbol file, and what an emulator's code/data log or a run of the
// ROM saw.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "hints/code_hints.h"
#include "hints/symbol_file.h"

namespace tovik {

// Where the inputs are.
struct ExportInputPaths {
    std::string romPath;
    std::string symbolPath;  // names to use; empty: "<ROM without extension>.sym" beside the ROM, if any
    bool symbolPathGiven = false;  // true: `symbolPath` must exist
    bool noSymbols = false;        // no symbol file at all, not even the one beside the ROM
    std::string codeDataLogPath;   // an emulator's code/data log (Mesen 2 or BizHawk); empty: none
    // What playing the ROM showed, as a log would tell it: called once with
    // the ROM's bytes; its exceptions pass through. Empty: no run.
    std::function<CodeHints(std::span<const uint8_t> rom)> runRom;
};

struct ExportInputs {
    std::vector<uint8_t> rom;
    std::vector<Symbol> given;  // names from the symbol file, as given
    CodeHints hints;            // its ranges and the log's flags together
};

// Reads what `paths` names. A file that cannot be opened or read throws
// EInOutError naming it as given; a bad symbol file SymbolFileError, a bad
// log CodeDataLogError.
ExportInputs ReadExportInputs(const ExportInputPaths& paths);

} // namespace tovik
