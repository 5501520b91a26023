// The bank controllers' rules: MBC1 with its upper bank bits, MBC2, MBC3 and MBC5; an unknown type leaves the bank unknown.
#include "gb/bank_controller.h"

#include <algorithm>

#include "engine/cartridge_header.h"
#include "gb/rom_place.h"

namespace tovik {
namespace {

// The controller of a cartridge of header type `type` with `bankCount`
// banks: none with two banks or fewer.
Mbc MbcOf(uint8_t type, uint32_t bankCount)
{
    if (bankCount <= 2)
        return Mbc::None;
    if (type >= 0x01 && type <= 0x03)
        return Mbc::Mbc1;
    if (type == 0x05 || type == 0x06)
        return Mbc::Mbc2;
    if (type >= 0x0F && type <= 0x13)
        return Mbc::Mbc3;
    if (type >= 0x19 && type <= 0x1E)
        return Mbc::Mbc5;
    return Mbc::Unknown;
}

} // namespace

BankController::BankController(uint8_t type, uint64_t romSize)
    : bankCount_(uint32_t((romSize + kRomBankSize - 1) / kRomBankSize)), romSize_(romSize)
{
    mbc_ = MbcOf(type, bankCount_);
}

BankController BankController::Of(std::span<const uint8_t> rom)
{
    return BankController(rom.size() > kCartridgeTypeOffset ? rom[kCartridgeTypeOffset] : 0, rom.size());
}

int32_t BankController::Write(uint16_t address, uint8_t value, int32_t before) const
{
    int32_t bank = value;
    switch (mbc_) {
    case Mbc::Mbc1:
        // Bank 0 written to the 5-bit register reads as 1, whatever the
        // upper bits: 0x20, 0x40 and 0x60 give the bank after them.
        if (address >= 0x4000)
            bank = before < 0 ? -1 : (value & 3) << 5 | (before & 0x1F);
        else if (UpperBits())
            bank = before < 0 ? -1 : (before & 0x60) | std::max(bank & 0x1F, 1);
        else
            bank = std::max(bank & 0x1F, 1);
        break;
    case Mbc::Mbc2: bank = std::max(bank & 0x0F, 1); break;
    case Mbc::Mbc3: bank = std::max(bank & 0x7F, 1); break;
    case Mbc::Mbc5:
        if (address >= 0x3000)  // bit 8 of the bank
            bank = before < 0 ? -1 : (before & 0xFF) | (value & 1) << 8;
        else if (before >= 0)
            bank = (before & 0x100) | value;
        else  // bit 8 not known: it counts only past 256 banks
            bank = bankCount_ > 0x100 ? -1 : value;
        break;
    case Mbc::None:
    case Mbc::Unknown: return -1;
    }
    return bank < 0 ? -1 : int32_t(uint32_t(bank) % bankCount_);
}

int32_t BankController::Resolve(uint16_t address, uint32_t fromBank, int32_t selected) const
{
    // Without a controller, bank 1 is always the one at 0x4000.
    const int32_t bank = BankOf(address, fromBank, mbc_ == Mbc::None ? 1 : selected);
    if (bank < 0 || uint32_t(bank) >= bankCount_ || OffsetOf(uint32_t(bank), address) >= romSize_)
        return -1;
    return bank;
}

} // namespace tovik
