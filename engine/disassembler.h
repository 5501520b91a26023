// The disassembly run: one ROM file into one listing, line per instruction,
// from the header's entry word to the end of the file.
#pragma once

#include <cstdint>
#include <limits>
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

// The most that LineCount, a signed 32-bit count, can hold.
inline constexpr int32_t kMaxLineCount = std::numeric_limits<int32_t>::max();

// "Il valore deve essere tra 1 e 2147483647": the refusal of a run whose
// LineCount would pass kMaxLineCount, in the words of the gauge's own
// refusal of a 32-bit count it cannot hold.
std::string LineCountRefusalText();

// Decodes the ROM at `path` into the listing. `lineCount` (the program's
// LineCount, 0 on entry) counts the lines written and ends at lines + 1.
// Throws EInOutError for a failed file operation, its Path() the file as
// given here (`path`, or the target's path; empty for the target's `fd`),
// and EInvalidOperation when the gauge refuses the ROM's size or LineCount
// would pass kMaxLineCount.
// Nothing is left open on any path; after a failure in the loop the listing
// holds exactly the lines LineCount counts, but for a write the system
// refused.
void DisassembleRom(const std::string& path, Gauge& gauge, int32_t& lineCount,
                    const ListingTarget& target = {});

} // namespace tovik
