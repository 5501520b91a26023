// Far pointers in tables: entry layout and reading.
#include "analysis/trace/far_tables.h"

#include "gb/rom_place.h"

namespace tovik {

// Decodes three-byte table entries into a bank and an address, and tells a table's layout by
// decoding its first entries both ways. FarTableLayout rests on FarEntry's refusals, so one set of
// bounds serves both.
std::optional<FarPointer> FarEntry(std::span<const uint8_t> rom, uint32_t offset, uint32_t index, FarLayout layout,
                                   uint32_t banks)
{
    const uint64_t at = uint64_t(offset) + uint64_t(index) * kFarEntryBytes;
    // An entry may not straddle two banks: one at 0x7FFE would have its last byte at 0x8000 and is
    // refused.
    if (at + kFarEntryBytes > rom.size() || at / kRomBankSize != (at + kFarEntryBytes - 1) / kRomBankSize)
        return std::nullopt;
    const uint32_t first = layout == FarLayout::BankFirst ? 0 : 2;
    const uint32_t word = layout == FarLayout::BankFirst ? 1 : 0;
    const uint32_t bank = rom[at + first];
    const uint16_t address = uint16_t(rom[at + word] | rom[at + word + 1] << 8);
    if (bank == 0 || bank >= banks || address < kSwitchableStart || address >= kRomSpaceEnd)
        return std::nullopt;
    return FarPointer{bank, address};
}

std::optional<FarLayout> FarTableLayout(std::span<const uint8_t> rom, uint32_t offset, uint32_t banks)
{
    const auto fits = [&](FarLayout layout) {
        for (uint32_t i = 0; i < kFarEntriesToTell; ++i)
            if (!FarEntry(rom, offset, i, layout, banks))
                return false;
        return true;
    };
    const bool bankFirst = fits(FarLayout::BankFirst), addressFirst = fits(FarLayout::AddressFirst);
    // Equal answers mean that neither layout fits or both do: six bytes of 0x41, with more than 65
    // banks, read as bank 0x41 and address 0x4141 either way.
    if (bankFirst == addressFirst)
        return std::nullopt;
    return bankFirst ? FarLayout::BankFirst : FarLayout::AddressFirst;
}

} // namespace tovik
