// The reassemblable source of a ROM: one sdasgb file per 16 KiB bank, a
// symbol file and a Makefile that rebuilds the identical ROM.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "hints/export_inputs.h"

namespace tovik {

// The inputs (the ROM, its symbol file, a log, a run: `runRom` is
// tovik-dump --run) and where and how to write.
struct AsmExportOptions : ExportInputPaths {
    std::string outputDir;   // created when missing, with the folders on its way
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
