// The banks the path machine selects, by the cartridge's controller as its documented writes have it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "analysis/cpu/path_machine.h"
#include "engine/instruction.h"

namespace tovik {
namespace {

constexpr uint32_t kBank = 0x4000;

struct Case {
    const char* what;
    uint8_t type;
    uint32_t banks;
    std::vector<uint8_t> writes;  // code run from bank 1 before it stores to video RAM
    int32_t bank;                 // the bank the store says was mapped; -1 unknown
};

bool VideoRam(uint16_t a) { return a >= 0x8000 && a < 0xA000; }

// Marks the instructions of `rom` from `at` to `end` as code in `map`.
void MarkCode(const std::vector<uint8_t>& rom, uint32_t at, uint32_t end, RomMap& map)
{
    while (at < end) {
        const Instruction ins = DecodeAt(&rom[at], 3, 0);
        map.role[at] = ByteRole::Start;
        for (uint32_t k = 1; k < ins.length; ++k)
            map.role[at + k] = ByteRole::Inside;
        at += ins.length;
    }
}

// The bank mapped when a routine of bank 1 jumps to code in bank 0 that
// stores into video RAM after `writes`.
int32_t BankAtStore(const Case& c)
{
    std::vector<uint8_t> code = c.writes;
    for (uint8_t b : {0xAF, 0xEA, 0x00, 0x80, 0xD3})  // xor a ; ld ($8000),a ; (undefined: the end)
        code.push_back(b);
    constexpr uint32_t kCodeAt = 0x200;
    std::vector<uint8_t> rom(size_t(c.banks) * kBank, 0);
    rom[0x147] = c.type;
    std::copy(code.begin(), code.end(), rom.begin() + kCodeAt);
    const uint8_t jump[] = {0xC3, 0x00, 0x02};  // jp $0200, at the start of bank 1
    std::copy(std::begin(jump), std::end(jump), rom.begin() + kBank);
    RomMap map;
    map.size = uint32_t(rom.size());
    map.role.resize(rom.size());
    MarkCode(rom, kCodeAt, kCodeAt + uint32_t(code.size()), map);
    MarkCode(rom, kBank, kBank + 3, map);
    PathMachine machine(rom, map, VideoRam);
    int32_t bank = -2;
    uint64_t steps = 1000;
    machine.Run(kBank, {}, steps, [&](std::span<const MachineStore> stores) {
        ASSERT_EQ(stores.size(), 1u);
        bank = stores[0].bank;
    });
    return bank;
}

TEST(PathMachine, SelectsBanksAsTheCartridgesControllerDoes)
{
    const Case kCases[] = {
        {"no controller on 32 KiB: writes select nothing", 0x01, 2, {0x3E, 0x03, 0xEA, 0x00, 0x20}, 1},
        {"MBC1", 0x01, 32, {0x3E, 0x25, 0xEA, 0x00, 0x20}, 0x05},
        {"MBC1 on 512 KiB: no upper bits", 0x01, 32, {0x3E, 0x01, 0xEA, 0x00, 0x40}, 1},
        {"MBC1 on 2 MiB: the upper bits", 0x01, 128, {0x3E, 0x01, 0xEA, 0x00, 0x40}, 0x21},
        {"MBC1 on 2 MiB: 0x40 is taken as 0x41", 0x01, 128,
         {0x3E, 0x02, 0xEA, 0x00, 0x40, 0x3E, 0x20, 0xEA, 0x00, 0x20}, 0x41},
        {"MBC2", 0x05, 16, {0x3E, 0x13, 0xEA, 0x00, 0x21}, 0x03},
        {"MBC2: bit 8 of the address clear is no bank", 0x05, 16, {0x3E, 0x03, 0xEA, 0x00, 0x20}, 1},
        {"MBC3", 0x13, 128, {0x3E, 0x85, 0xEA, 0x00, 0x20}, 0x05},
        {"MBC5: bit 8", 0x19, 512, {0x3E, 0x01, 0xEA, 0x00, 0x30}, 0x101},
        {"MBC5: bank 0", 0x19, 512, {0x3E, 0x00, 0xEA, 0x00, 0x20}, 0x00},
        {"a type no rule models", 0xFF, 8, {0x3E, 0x03, 0xEA, 0x00, 0x20}, -1},
        {"a written value not known", 0x19, 8, {0xF0, 0x80, 0xEA, 0x00, 0x20}, -1},  // ldh a,($80)
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BankAtStore(c), c.bank);
    }
}

// What code of bank 1 reads at 0x0000 after `writes`, each bank's first
// byte being its number; the code is the same at 0x4000 in every bank.
int ReadAtZero(uint32_t banks, const std::vector<uint8_t>& writes)
{
    std::vector<uint8_t> code = writes;
    for (uint8_t b : {0xFA, 0x00, 0x00, 0xEA, 0x00, 0x80, 0xD3})  // ld a,($0000) ; ld ($8000),a ; (the end)
        code.push_back(b);
    std::vector<uint8_t> rom(size_t(banks) * kBank, 0);
    rom[0x147] = 0x01;  // MBC1
    RomMap map;
    map.size = uint32_t(rom.size());
    map.role.resize(rom.size());
    for (uint32_t bank = 1; bank < banks; ++bank) {
        rom[bank * kBank] = uint8_t(bank);
        std::copy(code.begin(), code.end(), rom.begin() + bank * kBank + 0x100);
        MarkCode(rom, bank * kBank + 0x100, bank * kBank + 0x100 + uint32_t(code.size()), map);
    }
    PathMachine machine(rom, map, VideoRam);
    int read = -2;
    uint64_t steps = 1000;
    machine.Run(kBank + 0x100, {}, steps, [&](std::span<const MachineStore> stores) {
        ASSERT_EQ(stores.size(), 1u);
        read = stores[0].value.known ? stores[0].value.value : -1;
    });
    return read;
}

TEST(PathMachine, Mbc1InModeOneShowsTheUpperBitsBankAtZero)
{
    const std::vector<uint8_t> upper = {0x3E, 0x01, 0xEA, 0x00, 0x40};  // ld a,1 ; ld ($4000),a
    const std::vector<uint8_t> mode1 = {0x3E, 0x01, 0xEA, 0x00, 0x60};  // ld a,1 ; ld ($6000),a
    const std::vector<uint8_t> modeUnknown = {0xF0, 0x80, 0xEA, 0x00, 0x60};  // ldh a,($80) ; ld ($6000),a
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    EXPECT_EQ(ReadAtZero(128, upper), 0x00);                        // mode 0: bank 0
    EXPECT_EQ(ReadAtZero(128, join(upper, mode1)), 0x20);           // mode 1: bank 0x20
    EXPECT_EQ(ReadAtZero(128, join(mode1, upper)), 0x20);           // in either order
    EXPECT_EQ(ReadAtZero(128, join(upper, modeUnknown)), -1);       // the mode not known
    EXPECT_EQ(ReadAtZero(32, join(upper, mode1)), 0x00);            // 512 KiB: no upper bits
}

} // namespace
} // namespace tovik
