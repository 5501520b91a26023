// The bank controllers' registers and the bank a write selects, as the
// cartridges' documented behaviour has it: MBC1 keeps 5 bits and turns 0
// into 1 (looking at all 5 bits, whatever the ROM's size), and on more than
// 32 banks takes bits 5-6 from its register at 0x4000-0x5FFF, in either
// banking mode; MBC2 selects with bit 8 of the address set, 4 bits; MBC3
// keeps 7 bits; MBC5 takes the low 8 bits at 0x2000-0x2FFF and bit 8 at
// 0x3000-0x3FFF, and bank 0 is a bank like any other. A register written
// while the other one the bank takes bits from is not known leaves the
// bank unknown; the bank lines past the ROM's size are not wired. A type no
// rule models leaves the bank unknown.
#include "gb/bank_controller.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tovik {
namespace {

constexpr uint8_t kRomOnly = 0x00, kMbc1 = 0x01, kMbc2 = 0x05, kMbc3 = 0x13, kMbc5 = 0x19, kHuC1 = 0xFF;
constexpr uint64_t kBank = 0x4000;

struct Write {
    uint8_t type;
    uint32_t banks;  // the ROM's size
    uint16_t address;
    uint8_t value;
    int32_t before;    // the bank selected before (-1: not known)
    int32_t selected;  // -1: not known
};

std::string Name(const Write& w)
{
    char text[80];
    std::snprintf(text, sizeof text, "type %02X, %u banks: %02X to %04X after bank %d", w.type, w.banks, w.value,
                  w.address, w.before);
    return text;
}

TEST(BankController, TheBankAWriteSelects)
{
    const Write kWrites[] = {
        {kMbc1, 32, 0x2000, 0x05, -1, 0x05},
        {kMbc1, 32, 0x3FFF, 0x1F, -1, 0x1F},
        {kMbc1, 32, 0x2000, 0x00, -1, 0x01},  // 0 reads as 1
        {kMbc1, 32, 0x2000, 0x20, -1, 0x01},  // only 5 bits: 0, then 1
        {kMbc1, 32, 0x2000, 0x25, 0x03, 0x05},
        {kMbc1, 8, 0x2000, 0x1F, -1, 0x07},   // 3 bits wired
        {kMbc1, 16, 0x2000, 0x10, -1, 0x00},  // 0x10 is not 0, but 4 bits wired: bank 0
        {kMbc2, 16, 0x2100, 0x03, -1, 0x03},
        {kMbc2, 16, 0x0100, 0x13, -1, 0x03},  // 4 bits
        {kMbc2, 16, 0x3F00, 0x00, -1, 0x01},
        {kMbc3, 128, 0x2000, 0x7F, -1, 0x7F},
        {kMbc3, 128, 0x2000, 0x80, -1, 0x01},  // 7 bits: 0, then 1
        {kMbc3, 128, 0x3000, 0x41, 0x10, 0x41},
        {kMbc5, 256, 0x2000, 0x00, -1, 0x00},  // bank 0 allowed
        {kMbc5, 256, 0x2FFF, 0xFF, -1, 0xFF},
        {kMbc5, 512, 0x2000, 0x05, -1, -1},  // bit 8 not known
        {kMbc5, 512, 0x2000, 0x05, 0x03, 0x05},
        {kMbc5, 512, 0x2000, 0x42, 0x100, 0x142},  // bit 8 kept
        {kMbc5, 512, 0x3000, 0x01, 0x42, 0x142},   // bit 8 set, low bits kept
        {kMbc5, 512, 0x3FFF, 0x00, 0x142, 0x042},  // bit 8 cleared
        {kMbc5, 512, 0x3000, 0xFE, 0x42, 0x042},   // only bit 0 of the value counts
        {kMbc5, 512, 0x3000, 0x01, -1, -1},        // the low bits not known
        {kMbc5, 4, 0x2000, 0x07, -1, 0x03},        // 2 bits wired
        {kMbc5, 4, 0x2000, 0x04, -1, 0x00},
        // The upper bits of MBC1.
        {kMbc1, 128, 0x4000, 0x01, 0x05, 0x25},
        {kMbc1, 128, 0x2000, 0x00, 0x25, 0x21},  // 0x20 maps to the bank after it
        {kMbc1, 128, 0x5FFF, 0x02, 0x21, 0x41},
        {kMbc1, 128, 0x4000, 0xFF, 0x41, 0x61},  // 2 bits
        {kMbc1, 128, 0x2000, 0x1F, 0x41, 0x5F},
        {kMbc1, 128, 0x3FFF, 0x20, 0x61, 0x61},  // 0x60 maps to 0x61
        {kMbc1, 128, 0x4000, 0x00, 0x61, 0x01},
        {kMbc1, 64, 0x4000, 0x03, 0x05, 0x25},  // 1 MiB: bit 6 not wired
        {kMbc1, 128, 0x2000, 0x05, -1, -1},     // the upper bits not known
        {kMbc1, 128, 0x4000, 0x01, -1, -1},     // the low bits not known
        // No rule: nothing known of what a write selects.
        {kHuC1, 64, 0x2000, 0x05, -1, -1},
        {kRomOnly, 4, 0x2000, 0x01, 0x02, -1},
    };
    for (const Write& w : kWrites) {
        SCOPED_TRACE(Name(w));
        const BankController banks(w.type, w.banks * kBank);
        EXPECT_TRUE(banks.Present());
        EXPECT_TRUE(banks.IsBankRegister(w.address));
        EXPECT_EQ(banks.Write(w.address, w.value, w.before), w.selected);
    }
}

TEST(BankController, WhichAddressesSelectTheBank)
{
    const struct {
        uint8_t type;
        uint32_t banks;
        uint16_t address;
        bool selects;
    } kCases[] = {
        {kMbc1, 32, 0x1FFF, false}, {kMbc1, 32, 0x2000, true},  {kMbc1, 32, 0x3FFF, true},
        {kMbc1, 32, 0x4000, false},  // 512 KiB: the upper bits select no ROM bank
        {kMbc1, 128, 0x4000, true},  {kMbc1, 128, 0x5FFF, true},
        {kMbc1, 128, 0x6000, false},  // the banking mode: 0x4000-0x7FFF takes the upper bits in both
        {kMbc1, 128, 0x7FFF, false},
        {kMbc3, 128, 0x0000, false}, {kMbc3, 128, 0x2000, true}, {kMbc3, 128, 0x4000, false},
        {kMbc5, 512, 0x3000, true},  {kMbc5, 512, 0x6000, false},
        {kMbc2, 16, 0x2000, false},  // bit 8 clear: RAM enable
        {kMbc2, 16, 0x0100, true},   {kMbc2, 16, 0x21FF, true}, {kMbc2, 16, 0x4100, false},
        {kHuC1, 64, 0x2000, true},   {kHuC1, 64, 0x1FFF, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << ", " << c.banks << " banks, " << c.address);
        EXPECT_EQ(BankController(c.type, c.banks * kBank).IsBankRegister(c.address), c.selects);
    }
}

TEST(BankController, Mbc1InModeOneMapsTheUpperBitsAtZeroToo)
{
    const BankController large(kMbc1, 128 * kBank), small(kMbc1, 32 * kBank), mbc5(kMbc5, 512 * kBank);
    EXPECT_TRUE(large.IsModeRegister(0x6000));
    EXPECT_TRUE(large.IsModeRegister(0x7FFF));
    EXPECT_FALSE(large.IsModeRegister(0x5FFF));
    EXPECT_FALSE(small.IsModeRegister(0x6000));  // its upper bits select no ROM bank
    EXPECT_FALSE(mbc5.IsModeRegister(0x6000));
    EXPECT_EQ(large.LowAreaBank(0x25, 0), 0x00);  // mode 0: bank 0 whatever is selected
    EXPECT_EQ(large.LowAreaBank(0x25, 1), 0x20);
    EXPECT_EQ(large.LowAreaBank(0x61, 1), 0x60);
    EXPECT_EQ(large.LowAreaBank(0x05, 1), 0x00);
    EXPECT_EQ(large.LowAreaBank(-1, 1), -1);
    EXPECT_EQ(large.LowAreaBank(0x25, -1), -1);
    EXPECT_EQ(BankController(kMbc1, 64 * kBank).LowAreaBank(0x65, 1), 0x20);  // 1 MiB: bit 6 not wired
    EXPECT_EQ(small.LowAreaBank(0x05, 1), 0x00);
    EXPECT_EQ(mbc5.LowAreaBank(0x25, 1), 0x00);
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
    // More banks than a cartridge without a controller has: some controller
    // not named, whose writes the table above finds leave the bank unknown.
    EXPECT_TRUE(BankController(kRomOnly, 4 * kBank).Present());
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
