// The bank controllers' registers and the bank a write selects, as the
// cartridges' documented behaviour has it: MBC1 keeps 5 bits and turns 0
// into 1; MBC2 selects with bit 8 of the address set, 4 bits; MBC3 keeps 7
// bits; MBC5 takes the low 8 bits at 0x2000-0x2FFF and bit 8 at
// 0x3000-0x3FFF, and bank 0 is a bank like any other.
#include "gb/bank_controller.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tovik {
namespace {

constexpr uint8_t kRomOnly = 0x00, kMbc1 = 0x01, kMbc2 = 0x05, kMbc3 = 0x13, kMbc5 = 0x19;
constexpr uint64_t kBank = 0x4000;
constexpr uint64_t k8MiB = 512 * kBank;  // room for every bank number a write can make

struct Write {
    uint8_t type;
    uint16_t address;
    uint8_t value;
    int32_t before;    // the bank selected before (-1: not known)
    int32_t selected;  // -1: not known
};

std::string Name(const Write& w)
{
    char text[64];
    std::snprintf(text, sizeof text, "type %02X: %02X to %04X after bank %d", w.type, w.value, w.address, w.before);
    return text;
}

TEST(BankController, TheBankAWriteSelects)
{
    const Write kWrites[] = {
        {kMbc1, 0x2000, 0x05, -1, 0x05},
        {kMbc1, 0x3FFF, 0x1F, -1, 0x1F},
        {kMbc1, 0x2000, 0x00, -1, 0x01},  // 0 reads as 1
        {kMbc1, 0x2000, 0x20, -1, 0x01},  // only 5 bits: 0, then 1
        {kMbc1, 0x2000, 0x25, 0x03, 0x05},
        {kMbc2, 0x2100, 0x03, -1, 0x03},
        {kMbc2, 0x0100, 0x13, -1, 0x03},  // 4 bits
        {kMbc2, 0x3F00, 0x00, -1, 0x01},
        {kMbc3, 0x2000, 0x7F, -1, 0x7F},
        {kMbc3, 0x2000, 0x80, -1, 0x01},  // 7 bits: 0, then 1
        {kMbc3, 0x3000, 0x41, 0x10, 0x41},
        {kMbc5, 0x2000, 0x00, -1, 0x00},  // bank 0 allowed
        {kMbc5, 0x2FFF, 0xFF, -1, 0xFF},
        {kMbc5, 0x2000, 0x42, 0x100, 0x142},  // bit 8 kept
        {kMbc5, 0x3000, 0x01, 0x42, 0x142},   // bit 8 set, low bits kept
        {kMbc5, 0x3FFF, 0x00, 0x142, 0x042},  // bit 8 cleared
        {kMbc5, 0x3000, 0xFE, 0x42, 0x042},   // only bit 0 of the value counts
        {kMbc5, 0x3000, 0x01, -1, -1},        // the low bits not known
    };
    for (const Write& w : kWrites) {
        SCOPED_TRACE(Name(w));
        const BankController banks(w.type, k8MiB);
        EXPECT_TRUE(banks.IsBankRegister(w.address));
        EXPECT_EQ(banks.Write(w.address, w.value, w.before), w.selected);
    }
}

TEST(BankController, WhichAddressesSelectTheBank)
{
    const struct {
        uint8_t type;
        uint16_t address;
        bool selects;
    } kCases[] = {
        {kMbc1, 0x1FFF, false}, {kMbc1, 0x2000, true}, {kMbc1, 0x3FFF, true}, {kMbc1, 0x4000, false},
        {kMbc3, 0x0000, false}, {kMbc3, 0x2000, true}, {kMbc5, 0x3000, true}, {kMbc5, 0x6000, false},
        {kMbc2, 0x2000, false},  // bit 8 clear: RAM enable
        {kMbc2, 0x0100, true},   {kMbc2, 0x21FF, true}, {kMbc2, 0x4100, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(BankController(c.type, k8MiB).IsBankRegister(c.address), c.selects);
    }
}

TEST(BankController, NoControllerOnTwoBanks)
{
    // 32 KiB: whatever the header says, 0x4000-0x7FFF is always bank 1.
    for (uint8_t type : {kRomOnly, kMbc1, kMbc5}) {
        SCOPED_TRACE(type);
        const BankController banks(type, 2 * kBank);
        EXPECT_FALSE(banks.Present());
        EXPECT_FALSE(banks.IsBankRegister(0x2000));
        EXPECT_EQ(banks.Resolve(0x4000, 0, -1), 1);
        EXPECT_EQ(banks.Resolve(0x4000, 0, 0), 1);
    }
    EXPECT_TRUE(BankController(kRomOnly, 4 * kBank).Present());  // an unknown type is taken as MBC5
}

TEST(BankController, BanksPastTheRomWrapAround)
{
    // Four banks: the bank lines past the second are not wired.
    const BankController banks(kMbc5, 4 * kBank);
    EXPECT_EQ(banks.Write(0x2000, 0x07, -1), 3);
    EXPECT_EQ(banks.Write(0x2000, 0x04, -1), 0);
}

TEST(BankController, ResolvesAnAddressFromWhereTheCodeIs)
{
    // Five and a half banks: the last one cut short.
    const BankController banks(kMbc5, 5 * kBank + 0x2000);
    EXPECT_EQ(banks.BankCount(), 6u);
    EXPECT_EQ(banks.Resolve(0x3000, 4, 2), 0);   // below 0x4000: bank 0
    EXPECT_EQ(banks.Resolve(0x4000, 0, 2), 2);   // bank 0 code sees what was selected
    EXPECT_EQ(banks.Resolve(0x4000, 0, -1), -1);
    EXPECT_EQ(banks.Resolve(0x4000, 3, 2), 3);   // code in a switchable bank sees itself
    EXPECT_EQ(banks.Resolve(0x5FFF, 5, -1), 5);  // inside the short bank
    EXPECT_EQ(banks.Resolve(0x6000, 5, -1), -1); // past its end
    EXPECT_EQ(banks.Resolve(0x4000, 0, 6), -1);  // no such bank
    EXPECT_EQ(banks.Resolve(0x8000, 0, 2), -1);  // RAM
}

} // namespace
} // namespace tovik
