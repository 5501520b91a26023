// Handlers installed at run time: words written into RAM, and their bank.
#include "analysis/trace/ram_handlers.h"

#include "analysis/trace/uncalled_routines.h"

namespace tovik {

namespace {
constexpr uint16_t kFirstCodeAddress = 0x0150;  // past the vectors and the header
}

void StoredWords::Store(uint8_t value, std::optional<uint8_t> low)
{
    if (!low)
        return;
    const uint16_t word = uint16_t(*low | value << 8);
    if (word >= kFirstCodeAddress && word < kRomSpaceEnd)
        words_.insert(word);
}

std::optional<uint32_t> OnlyCleanPlace(std::span<const uint8_t> rom, const RomMap& map, uint16_t address)
{
    const auto clean = [&](uint32_t offset) {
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
        if (found)
            return std::nullopt;
        found = offset;
    }
    return found;
}

} // namespace tovik
