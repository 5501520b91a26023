// Places in the ROM: bank and CPU address to file offset and back, and which
// bank 0x4000-0x7FFF shows. Expectations worked out by hand from the
// cartridge's memory map.
#include "gb/rom_place.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(RomPlace, OffsetOfAPlace)
{
    const struct {
        uint32_t bank;
        uint16_t address;
        uint64_t offset;
    } cases[] = {
        {0, 0x0000, 0x0000},
        {0, 0x3FFF, 0x3FFF},
        {0, 0x4150, 0x4150},  // a 32 KiB cartridge linked as one bank
        {0, 0x7FFF, 0x7FFF},
        {1, 0x4000, 0x4000},
        {1, 0x7FFF, 0x7FFF},
        {5, 0x612F, 0x1612F},
        {0x20, 0x0100, 0x80100},  // MBC1 maps bank 0x20 at 0x0000
        {0x1FF, 0x7FFF, 0x7FFFFF},
        {0, 0x8000, kNoOffset},  // RAM and I/O are no ROM byte
        {3, 0xC000, kNoOffset},
        {0, 0xFFFF, kNoOffset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bank << ":" << std::hex << c.address);
        EXPECT_EQ((RomPlace{c.bank, c.address}.Offset()), c.offset);
    }
}

TEST(RomPlace, PlaceOfAnOffsetAndBackAgain)
{
    const struct {
        uint32_t offset;
        RomPlace place;
    } cases[] = {
        {0x0000, {0, 0x0000}}, {0x3FFF, {0, 0x3FFF}},   {0x4000, {1, 0x4000}},
        {0x7FFF, {1, 0x7FFF}}, {0x1612F, {5, 0x612F}}, {0x7FFFFF, {0x1FF, 0x7FFF}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RomPlace::At(c.offset), c.place);
        EXPECT_EQ(c.place.Offset(), c.offset);
        EXPECT_EQ(CpuAddressOf(c.offset), c.place.address);
    }
}

TEST(RomPlace, WhatCodeSeesAt0x4000To0x7FFF)
{
    EXPECT_EQ(RomPlace::Seen(0x0150, 7), (RomPlace{0, 0x0150}));
    EXPECT_EQ(RomPlace::Seen(0x4150, 7), (RomPlace{7, 0x4150}));
    // Bank 0 code sees what was selected; code in a switchable bank sees
    // itself; below 0x4000 is always bank 0; past ROM space there is none.
    EXPECT_EQ(BankOf(0x4000, 0, 3), 3);
    EXPECT_EQ(BankOf(0x4000, 0, -1), -1);
    EXPECT_EQ(BankOf(0x7FFF, 6, 3), 6);
    EXPECT_EQ(BankOf(0x3FFF, 6, 3), 0);
    EXPECT_EQ(BankOf(0x8000, 6, 3), -1);
}

} // namespace
} // namespace tovik
