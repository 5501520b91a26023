// Telling code from data: the program is followed from its entry points,
// through jumps, calls, bank switches and jump tables; what it never reaches
// is data. No I/O: the ROM comes in as bytes.
#pragma once

#include <cstdint>
#include <span>

#include "exporter/code_hints.h"
#include "exporter/rom_map.h"

namespace tovik {

struct AnalysisOptions {
    // Every byte decoded in one sweep, as a plain disassembly does: no
    // tracing, nothing unreached.
    bool linear = false;
};

RomMap AnalyzeRom(std::span<const uint8_t> rom, const CodeHints& hints, const AnalysisOptions& options = {});

// The ROM bank that an address of 0x4000-0x7FFF means as seen from code in
// `fromBank`, where `selected` is the bank last written to the MBC on that
// path (-1: unknown). -1 when it cannot be known (bank 0 with nothing
// selected). Addresses below 0x4000 are bank 0.
int32_t BankOf(uint16_t address, uint32_t fromBank, int32_t selected);

} // namespace tovik
