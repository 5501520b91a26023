// How well a ROM map agrees with the truth: the share of true instruction
// starts it found, of true data it kept as data, of all bytes it writes as
// data, and how many places it labels. The truth comes from a toolchain's
// listings (truth_rom.h) or from the instruction starts an emulator ran.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "analysis/map/rom_map.h"
#include "tests/support/truth_rom.h"

namespace tovik::test {

struct Figures {
    uint64_t bytes = 0;
    uint64_t starts = 0;         // true instruction starts
    uint64_t startsFound = 0;    // ... that the map has as starts
    uint64_t data = 0;           // true data bytes
    uint64_t dataKept = 0;       // ... that the map writes as data
    uint64_t writtenAsData = 0;  // bytes the map writes as data, whatever the truth
    uint64_t labels = 0;         // places with a label

    double StartRecall() const { return Percent(startsFound, starts); }
    double DataKept() const { return Percent(dataKept, data); }
    double DataShare() const { return Percent(writtenAsData, bytes); }

    static double Percent(uint64_t part, uint64_t whole) { return whole ? 100.0 * double(part) / double(whole) : 100.0; }
};

// Compares the map with the truth byte by byte; Unknown bytes count only
// towards the bytes, data share and labels. The map and the truth must be
// of the same size (std::invalid_argument otherwise).
Figures Measure(const RomMap& map, const Truth& truth);

// The instruction starts an emulator ran, one hexadecimal ROM offset per
// line (optionally with 0x; blank lines and lines starting with # are
// skipped), as a Truth of `romSize` bytes: those offsets Start, every other
// byte Unknown. Offsets past the ROM and unreadable lines throw
// std::runtime_error naming the line.
Truth ReadExecutedStarts(std::istream& in, size_t romSize);

// The first `limit` disagreements, one line each: a true start the map does
// not start at, and each run of true data the map decodes as instructions,
// with the listing line behind it.
std::string DescribeMisses(const RomMap& map, const Truth& truth, size_t limit = 20);

} // namespace tovik::test
