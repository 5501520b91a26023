// A place in the ROM as the program sees it, a 16 KiB bank and a CPU
// address, with the one rule between places, file offsets and the bank that
// 0x4000-0x7FFF shows, and the one way labels, comments, symbol files,
// pictures and bank files write a bank and a place.
#pragma once

#include <cstdint>
#include <string>

#include "engine/hex.h"

namespace tovik {

inline constexpr uint32_t kRomBankSize = 0x4000;
// Where every bank but 0 is seen, and where ROM space ends.
inline constexpr uint16_t kSwitchableStart = 0x4000;
inline constexpr uint32_t kRomSpaceEnd = 0x8000;
// A file offset no ROM has: a place outside ROM space.
inline constexpr uint64_t kNoOffset = UINT64_MAX;

// The CPU address a file offset is seen at: bank 0 at 0x0000-0x3FFF, every
// other bank at 0x4000-0x7FFF.
constexpr uint16_t CpuAddressOf(uint32_t offset)
{
    return uint16_t(offset < kRomBankSize ? offset : kSwitchableStart + offset % kRomBankSize);
}

// The CPU address of a bank's first byte.
constexpr uint16_t BankBase(uint32_t bank) { return bank == 0 ? 0 : kSwitchableStart; }

struct RomPlace {
    uint32_t bank = 0;
    uint16_t address = 0;

    // The place of a file offset: its bank, and the address it is seen at.
    static constexpr RomPlace At(uint32_t offset) { return {offset / kRomBankSize, CpuAddressOf(offset)}; }

    // Where code reading `address` finds it while `mapped` sits at
    // 0x4000-0x7FFF: bank 0 below that.
    static constexpr RomPlace Seen(uint16_t address, uint32_t mapped)
    {
        return {address < kSwitchableStart ? 0 : mapped, address};
    }

    // The file offset, or kNoOffset outside ROM space (RAM, I/O). Bank 0
    // spans 0x0000-0x7FFF, as linkers write a 32 KiB cartridge without a
    // bank controller; other banks sit at 0x4000-0x7FFF, or at
    // 0x0000-0x3FFF where MBC1 maps banks 0x20, 0x40 and 0x60. Whether the
    // offset is inside a given ROM is the caller's check.
    constexpr uint64_t Offset() const
    {
        if (address >= kRomSpaceEnd)
            return kNoOffset;
        if (bank == 0)
            return address;
        return uint64_t(bank) * kRomBankSize + (address % kRomBankSize);
    }

    friend constexpr bool operator==(const RomPlace&, const RomPlace&) = default;
};

// The file offset of CPU address `address` with `bank` at 0x4000-0x7FFF
// (bank 0 below it); UINT32_MAX, past any ROM, outside ROM space.
constexpr uint32_t OffsetOf(uint32_t bank, uint16_t address)
{
    const uint64_t offset = RomPlace::Seen(address, bank).Offset();
    return offset < UINT32_MAX ? uint32_t(offset) : UINT32_MAX;
}

// The ROM bank that an address of 0x4000-0x7FFF means as seen from code in
// `fromBank`, where `selected` is the bank last written to the bank
// controller on that path (-1: unknown): code in a switchable bank sees
// itself there. -1 when it cannot be known (bank 0 with nothing selected)
// and for addresses past ROM space. Addresses below 0x4000 are bank 0.
constexpr int32_t BankOf(uint16_t address, uint32_t fromBank, int32_t selected)
{
    if (address < kSwitchableStart)
        return 0;
    if (address >= kRomSpaceEnd)
        return -1;
    return fromBank != 0 ? int32_t(fromBank) : selected;
}

// The hex digits of a bank in labels, comments, symbol files and picture
// names: in pairs, as symbol loaders read them (two below 0x100, four from it).
constexpr int BankDigits(uint32_t bank)
{
    return bank <= 0xFF ? 2 : bank <= 0xFFFF ? 4 : bank <= 0xFFFFFF ? 6 : 8;
}

inline void AppendBank(std::string& out, uint32_t bank) { AppendHexDigits(out, bank, BankDigits(bank)); }

// "BB:AAAA".
inline void AppendPlace(std::string& out, RomPlace place)
{
    AppendBank(out, place.bank);
    out += ':';
    AppendHexDigits(out, place.address, 4);
}

// The bank in a bank file's name: three digits, so that the files sort by
// bank in every ROM up to 8 MiB (banks up to 0x1FF), more past 0xFFF.
inline void AppendBankOfFile(std::string& out, uint32_t bank)
{
    AppendHexDigits(out, bank, bank <= 0xFFF ? 3 : BankDigits(bank));
}

// "BB_AAAA", the stem of a picture's files.
inline void AppendPlaceStem(std::string& out, RomPlace place)
{
    AppendBank(out, place.bank);
    out += '_';
    AppendHexDigits(out, place.address, 4);
}

} // namespace tovik
