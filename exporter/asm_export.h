// The reassemblable source of a ROM: one sdasgb file per 16 KiB bank, a
// symbol file and a Makefile that rebuilds the identical ROM.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "exporter/code_hints.h"

namespace tovik {

struct AsmExportOptions {
    std::string romPath;
    std::string outputDir;   // created when missing, with the folders on its way
    std::string symbolPath;  // names to use; empty: "<ROM without extension>.sym" beside the ROM, if any
    bool symbolPathGiven = false;  // true: `symbolPath` must exist
    std::string codeDataLogPath;   // an emulator's code/data log (Mesen 2 or BizHawk); empty: none
    // What playing the ROM showed (tovik-dump --run), as a log would tell
    // it: called once with the ROM's bytes, before the analysis; its
    // exceptions pass through. Empty: no run.
    std::function<CodeHints(std::span<const uint8_t> rom)> runRom;
    bool linear = false;     // every byte decoded as an instruction, without following the program
    bool hexComments = false;  // each line ends with a comment giving its bank:address and bytes
};

// Writes the export. Every file is written under a temporary name and renamed
// when complete. Throws EInOutError for a failed file operation (its Path()
// the ROM, symbol file, log or folder as given),
// SymbolFileError for a bad symbol file and CodeDataLogError for a bad log;
// nothing is written then.
void ExportAsm(const AsmExportOptions& options);

} // namespace tovik
