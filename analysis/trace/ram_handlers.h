// Handlers installed at run time: code addresses a program writes into RAM a
// byte at a time (a handler list, a function pointer variable), later
// called through. Which words were written, and which bank such a word
// means when the program chose the bank through a variable.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "analysis/map/rom_map.h"

namespace tovik {

// Words a program assembled in work RAM from known bytes (a high byte
// stored right after its low byte, both known), or pushed.
class StoredWords {
public:
    // A known byte `value` stored in RAM; `low` is what the path knows is
    // in the byte before it.
    void Store(uint8_t value, std::optional<uint8_t> low);
    // A word pushed whole: a return address or an argument.
    void Push(uint8_t high, uint8_t low) { Store(high, low); }
    // The words in ROM space past the vectors and header, in order.
    const std::set<uint16_t>& Words() const { return words_; }

    // Known bytes stored at known places of work RAM, in the order one path
    // stored them; a path is the stores noted since its StartPath().
    void StartPath() { ++path_; }
    void NoteByte(uint16_t address, uint8_t value) { log_.push_back({path_, address, value}); }
    // Words stored as constants into a table of words (word i at T+2i) with
    // their banks stored into a table of bytes (bank i at B+i) by one path:
    // each word paired with the bank it stored last before it, kept when at
    // least three words of the table pair so with banks at the same
    // distance (the same B for the same T). As ROM offsets.
    std::vector<uint32_t> BankedWords(uint32_t banks) const;

private:
    struct Stored {
        uint32_t path;
        uint16_t address;
        uint8_t value;
    };
    std::set<uint16_t> words_;
    std::vector<Stored> log_;
    uint32_t path_ = 0;
};

// The ROM offset a stored word `address` of 0x4000-0x7FFF means: the one
// bank whose bytes there read as a clean routine not found yet; nullopt
// when none or several do. Below 0x4000 it is bank 0's.
std::optional<uint32_t> OnlyCleanPlace(std::span<const uint8_t> rom, const RomMap& map, uint16_t address);

} // namespace tovik
