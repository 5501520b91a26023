// Code copied from ROM to RAM and run there: the copies seen, and the places in them code goes to.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "analysis/trace/code_origin.h"
#include "hints/code_hints.h"

namespace tovik {

// A place in RAM that code goes to, inside a copy.
struct RamEntry {
    Origin copy;
    uint16_t address;
    int32_t selected;  // the bank selected when code went there (-1: unknown)
};

class RamCopies {
public:
    // A copy of `length` bytes (0: not known) from ROM `offset` to
    // `target`; a second one of the same bytes to the same place is no news.
    void NoteCopy(uint32_t offset, uint16_t target, uint32_t length);
    // A place in RAM code from `from` goes to, with the bank selected then
    // (the first one known).
    void NoteTarget(uint16_t target, int32_t selected, const Origin& from);
    // Code a run saw in RAM, in a ROM of `romSize` bytes: one copy for each
    // distance between RAM and ROM, over the addresses seen run at that
    // distance. Returns where each instruction that ran is, to be traced.
    std::vector<std::pair<Origin, uint16_t>> NoteRanCode(std::span<const RamCode> ran, uint64_t romSize);

    // The first copy of known length that holds `address`; null when none.
    const Origin* BoundedCopyAt(uint16_t address) const;
    // The places code went to inside a copy that were not handed out yet,
    // by address, then in the order the copies were seen.
    std::vector<RamEntry> TakeNewEntries();

private:
    // Code in a copy goes to a place in RAM in that copy, or in one that
    // lies elsewhere in RAM: copies over the same RAM (parts of a program
    // loaded there in turn) do not see each other's code.
    bool Reaches(uint16_t target, const Origin& copy) const;

    std::vector<Origin> copies_;
    std::set<std::pair<int64_t, uint16_t>> noted_;     // ROM offset, RAM address of each copy
    std::map<uint16_t, int32_t> targets_;              // places in RAM code goes to, bank selected then
    std::set<std::pair<int64_t, uint16_t>> handedOut_;  // copy's source, place in it
    std::set<uint16_t> targetsFromRom_;                 // of the places, the ones code in the ROM goes to
    std::multimap<uint16_t, Origin> targetCopies_;      // and the copies whose code goes to each
};

} // namespace tovik
