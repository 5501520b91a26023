// Telling code from data: the program is followed from its entry points,
// through jumps, calls, bank switches and jump tables; what it never reaches
// is data. No I/O: the ROM comes in as bytes.
#pragma once

#include <cstdint>
#include <span>

#include "analysis/map/rom_map.h"
#include "gb/rom_place.h"
#include "hints/code_hints.h"

namespace tovik {

struct AnalysisOptions {
    // Every byte decoded in one sweep, as a plain disassembly does: no
    // tracing, nothing unreached.
    bool linear = false;
};

RomMap AnalyzeRom(std::span<const uint8_t> rom, const CodeHints& hints, const AnalysisOptions& options = {});

} // namespace tovik
