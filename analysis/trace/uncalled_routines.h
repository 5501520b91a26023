// Routines nothing found calls: library routines linked into a program but
// never referenced still read as code to a reader. Where such a stretch
// sits (right after the end of code found) and whether its bytes read as
// one clean routine.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "analysis/map/rom_map.h"

namespace tovik {

// Longest stretch taken as one routine nothing calls.
inline constexpr uint32_t kMaxUncalledRoutine = 1024;
// Fewest instructions it must have: a lone byte after a ret proves nothing.
inline constexpr uint32_t kMinUncalledInstructions = 4;

// Whether the unreached bytes from `offset` read as a clean routine: no
// undefined opcode, no filler (rst 38, ld a,a, runs of nop), no branch to
// where no code runs, not a picture, every branch inside it landing on one
// of its instructions, ending in a ret or a jump or in code found already.
// A short one (an empty function's ret) counts when a clean routine
// follows it.
bool ReadsAsRoutine(std::span<const uint8_t> rom, const RomMap& map, uint32_t offset);

// Whether an instruction that one of the two unreached bytes before
// `offset` (in its bank) opens would run over it: a word that points there
// names the middle of a routine, not its start.
bool InsideAnInstructionBefore(std::span<const uint8_t> rom, const RomMap& map, uint32_t offset);

// ROM offsets of unreached data right after an instruction of `map` that
// never falls through (ret, reti, jp, jr, jp (hl)), in the same bank, or at
// the start of a switchable bank, that read as a clean routine.
std::vector<uint32_t> UncalledRoutineStarts(std::span<const uint8_t> rom, const RomMap& map);

// Fewest entries of a table of routines nothing visibly reads.
inline constexpr uint32_t kMinRoutineTable = 4;

// A table of routines that a script engine reads: right after an
// instruction that never falls through, at least kMinRoutineTable 16-bit
// addresses in a row, each into the table's own bank, each at code found
// or at bytes that read as a clean routine. The ROM offsets of the
// entries' targets, per table, with the table's offset and entry count.
struct RoutineTable {
    uint32_t offset = 0;
    uint32_t entries = 0;
    std::vector<uint32_t> targets;
};
std::vector<RoutineTable> RoutineTables(std::span<const uint8_t> rom, const RomMap& map);

// Fewest routines a table of words read by an index must name.
inline constexpr uint32_t kMinIndexedRoutines = 2;

// Tables of words that the program reads by an index from a page it names
// (`indexed`: bank, high byte), where routines sit among other pointers (a
// script's steps: a text, then the routine that waits on it): right after
// an instruction that never falls through, at least kMinRoutineTable words
// in a row, each 0 or an address in the table's own switchable bank, and
// kMinIndexedRoutines or more of them at code found or at bytes that read
// as a clean routine. The targets are those, per table.
std::vector<RoutineTable> IndexedRoutineTables(std::span<const uint8_t> rom, const RomMap& map,
                                               const std::function<bool(uint32_t, uint8_t)>& indexed);

} // namespace tovik
