// The bank controller: which writes select a ROM bank, the bank a write selects, the bank an address means.
#pragma once

#include <cstdint>
#include <span>

namespace tovik {

// Unknown: a type the header names that no rule here models (or no
// controller named on more than two banks): a write to its bank register
// leaves the bank unknown, since a guess could send code into the wrong bank.
enum class Mbc : uint8_t { None, Mbc1, Mbc2, Mbc3, Mbc5, Unknown };

class BankController {
public:
    // The controller of a ROM of `romSize` bytes whose header names `type`.
    BankController(uint8_t type, uint64_t romSize);
    // As the ROM's header names it (type 0 when the header is cut short).
    static BankController Of(std::span<const uint8_t> rom);

    bool Present() const { return mbc_ != Mbc::None; }
    uint32_t BankCount() const { return bankCount_; }

    // Whether writing to `address` selects the ROM bank.
    bool IsBankRegister(uint16_t address) const
    {
        switch (mbc_) {
        case Mbc::None: return false;
        case Mbc::Mbc2: return address < 0x4000 && (address & 0x100);
        case Mbc::Mbc1:  // and the upper two bits, where the ROM has banks for them
            return (address >= 0x2000 && address < 0x4000) || (UpperBits() && address >= 0x4000 && address < 0x6000);
        default: return address >= 0x2000 && address < 0x4000;
        }
    }

    // The bank that writing `value` to the bank register at `address`
    // selects, given the bank selected before (-1: unknown); -1 when that
    // cannot be known.
    int32_t Write(uint16_t address, uint8_t value, int32_t before) const;

    // Whether writing to `address` sets the banking mode (bit 0): MBC1's,
    // where its upper bits select ROM banks.
    bool IsModeRegister(uint16_t address) const { return UpperBits() && address >= 0x6000 && address < 0x8000; }

    // The bank at 0x0000-0x3FFF in banking mode `mode` (-1: unknown) while
    // `selected` is at 0x4000-0x7FFF: bank 0, but in MBC1's mode 1 the one
    // its upper bits give (0x20, 0x40, 0x60); -1 when that cannot be known.
    int32_t LowAreaBank(int32_t selected, int8_t mode) const
    {
        if (!UpperBits() || mode == 0)
            return 0;
        if (mode < 0 || selected < 0)
            return -1;
        return int32_t(uint32_t(selected & 0x60) % bankCount_);
    }

    // The bank that `address` means to code in `fromBank` whose path last
    // selected `selected` (-1: unknown): -1 when it cannot be known or
    // lies past the ROM.
    int32_t Resolve(uint16_t address, uint32_t fromBank, int32_t selected) const;

private:
    // MBC1 with more than 32 banks: its register at 0x4000-0x5FFF gives
    // bits 5 and 6 of the bank at 0x4000-0x7FFF (in either banking mode).
    bool UpperBits() const { return mbc_ == Mbc::Mbc1 && bankCount_ > 32; }

    Mbc mbc_ = Mbc::None;
    uint32_t bankCount_ = 0;
    uint64_t romSize_ = 0;
};

} // namespace tovik
