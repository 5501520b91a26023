// Handlers installed at run time: words written into RAM, and their bank.
#include "analysis/trace/ram_handlers.h"

#include <map>

#include "analysis/trace/uncalled_routines.h"

namespace tovik {

namespace {
constexpr uint16_t kFirstCodeAddress = 0x0150;  // past the vectors and the header
}

// The word is built when its high byte arrives, so nothing is recorded unless the low byte is
// already known. With low 0x34 and value 0x12 the word is 0x1234 and is kept; 0x0100 falls below
// the first code address and is dropped.
void StoredWords::Store(uint8_t value, std::optional<uint8_t> low)
{
    if (!low)
        return;
    const uint16_t word = uint16_t(*low | value << 8);
    if (word >= kFirstCodeAddress && word < kRomSpaceEnd)
        words_.insert(word);
}

std::vector<uint32_t> StoredWords::BankedWords(uint32_t banks) const
{
    std::vector<uint32_t> found;
    constexpr size_t kAtLeast = 3;
    // Path numbers only grow, so the stores of one path lie next to each other in the log and each
    // pass takes one such run.
    for (size_t first = 0; first < log_.size();) {
        size_t last = first;
        while (last < log_.size() && log_[last].path == log_[first].path)
            ++last;
        // The stores that are halves of words: a byte stored right after
        // the byte before it, by the store before.
        std::vector<bool> half(last - first, false);
        for (size_t i = first + 1; i < last; ++i)
            if (log_[i].address == uint16_t(log_[i - 1].address + 1))
                half[i - first] = half[i - 1 - first] = true;
        // By the word's place minus twice its bank's place: per word place, its bank's place and its offset.
        std::map<int32_t, std::map<uint16_t, std::pair<uint16_t, uint32_t>>> tables;
        // The last byte stored that is not half of a word. It stays after a word uses it, so
        // several words may pair with one bank byte, but then each lands at a different distance.
        std::optional<Stored> bank;
        for (size_t i = first; i < last; ++i) {
            const Stored& s = log_[i];
            if (!half[i - first]) {
                bank = s;
                continue;
            }
            if (i == first || !half[i - 1 - first] || log_[i - 1].address != uint16_t(s.address - 1) || !bank ||
                bank->value == 0 || bank->value >= banks)
                continue;
            const uint16_t word = uint16_t(log_[i - 1].value | s.value << 8);
            if (word < kSwitchableStart || word >= kRomSpaceEnd)
                continue;
            const uint16_t place = uint16_t(s.address - 1);
            // Constant along a pair of tables: with T = 0xC100 and B = 0xC200, both 0xC100 - 2 *
            // 0xC200 and 0xC102 - 2 * 0xC201 give -0xC300.
            const int32_t distance = int32_t(place) - 2 * int32_t(bank->address);
            // A later store to the same word place replaces the earlier pair. Bank 2 with word
            // 0x4123 becomes offset 0x8123.
            tables[distance][place] = {bank->address,
                                       bank->value * kRomBankSize + uint32_t(word - kSwitchableStart)};
        }
        for (const auto& [distance, pairs] : tables) {
            std::set<uint16_t> bankPlaces;
            for (const auto& [place, pair] : pairs)
                bankPlaces.insert(pair.first);
            if (pairs.size() < kAtLeast || bankPlaces.size() != pairs.size())
                continue;
            for (const auto& [place, pair] : pairs)
                found.push_back(pair.second);
        }
        first = last;
    }
    return found;
}

std::optional<uint32_t> OnlyCleanPlace(std::span<const uint8_t> rom, const RomMap& map, uint16_t address)
{
    const auto clean = [&](uint32_t offset) {
        // The size test must come first, as it guards the map lookups: the bank count is rounded
        // up, so the last bank may be cut short.
        return offset < rom.size() && map.role[offset] == ByteRole::Data && map.why[offset] == DataWhy::Unreached &&
               ReadsAsRoutine(rom, map, offset);
    };
    if (address < kSwitchableStart)
        return clean(address) ? std::optional<uint32_t>(address) : std::nullopt;
    std::optional<uint32_t> found;
    const uint32_t banks = uint32_t((rom.size() + kRomBankSize - 1) / kRomBankSize);
    for (uint32_t bank = 1; bank < banks; ++bank) {
        const uint32_t offset = bank * kRomBankSize + (address - kSwitchableStart);
        if (!clean(offset))
            continue;
        // A second match makes the word ambiguous, so the search ends without an answer.
        if (found)
            return std::nullopt;
        found = offset;
    }
    return found;
}

} // namespace tovik
