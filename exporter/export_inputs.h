// The export's inputs, read once: the ROM's bytes, the names and range hints
// of its symbol file, and what an emulator's code/data log or a run of the
// ROM saw.
#pragma once

#include <cstdint>
#include <vector>

#include "exporter/asm_export.h"
#include "exporter/code_hints.h"
#include "exporter/symbol_file.h"

namespace tovik {

struct ExportInputs {
    std::vector<uint8_t> rom;
    std::vector<Symbol> given;  // names from the symbol file, as given
    CodeHints hints;            // its ranges and the log's flags together
};

// Reads what `options` names. A file that cannot be opened or read throws
// EInOutError naming it as given; a bad symbol file SymbolFileError, a bad
// log CodeDataLogError.
ExportInputs ReadExportInputs(const AsmExportOptions& options);

} // namespace tovik
