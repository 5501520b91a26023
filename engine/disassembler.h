// The disassembly run: one ROM file into one listing, line per instruction,
// from the header's entry word to the end of the file.
#pragma once

#include <cstdint>
#include <string>

#include "engine/gauge.h"
#include "engine/listing.h"

namespace tovik {

// Where the listing goes. By default the file "temp.txt" in the current
// directory, created (or emptied) when the run reaches it; with `fd` set, an
// already open descriptor that the run writes to but does not close.
struct ListingTarget {
    std::string path = kListingFileName;
    int fd = -1;
};

// Decodes the ROM at `path` into the listing. `lineCount` (the program's
// LineCount, 0 on entry) counts the lines written and ends at lines + 1.
// Throws EInOutError for a failed file operation and EInvalidOperation when
// the gauge refuses the ROM's size; nothing is left open on any path.
void DisassembleRom(const std::string& path, Gauge& gauge, int32_t& lineCount,
                    const ListingTarget& target = {});

} // namespace tovik
