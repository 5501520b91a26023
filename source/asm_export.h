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
    // Write even into a folder holding files changed since an earlier export
    // or not written by one: the export's own files are replaced, the others
    // left as they are.
    bool force = false;
};

// What an export wrote.
struct ExportSummary {
    uint32_t banks = 0;
    uint32_t pictures = 0;
};

// Writes the export. Every file is written under a temporary name and renamed
// when complete; the folder's manifest (output_folder.h) lists them, and the
// files of an earlier export in the folder that this one does not write are
// removed. Throws EInOutError for a failed file operation (its Path()
// the ROM, symbol file, log or folder as given),
// SymbolFileError for a bad symbol file, CodeDataLogError for a bad log and
// ExportFolderError for a folder holding files the export must not replace;
// nothing is written then.
ExportSummary ExportAsm(const AsmExportOptions& options);

} // namespace tovik
