// The path machine's forks: each way that waited runs on RAM as it was when
// it forked, however often the path stored over the same bytes after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "analysis/cpu/path_machine.h"
#include "engine/instruction.h"

namespace tovik {
namespace {

bool VideoRam(uint16_t a) { return a >= 0x8000 && a < 0xA000; }

// A 32 KiB ROM holding `code` at 0x150, each instruction a start in the map.
struct Program {
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x8000, 0x00);
    RomMap map;

    explicit Program(std::initializer_list<uint8_t> code)
    {
        map.size = uint32_t(rom.size());
        map.role.resize(rom.size());
        std::copy(code.begin(), code.end(), rom.begin() + 0x150);
        for (uint32_t at = 0x150; at < 0x150 + code.size();) {
            const uint8_t length = DecodeAt(&rom[at], 3, uint16_t(at)).length;
            map.role[at] = ByteRole::Start;
            for (uint32_t k = 1; k < length; ++k)
                map.role[at + k] = ByteRole::Inside;
            at += length;
        }
    }
};

TEST(PathMachineForks, EachWaitingWayReadsRamAsItWasWhenItForked)
{
    const Program p{
        0x3E, 0x11,        // 0150 ld a,$11
        0xEA, 0x00, 0xC0,  // 0152 ld ($C000),a
        0xFA, 0x00, 0xC1,  // 0155 ld a,($C100)   (never stored: unknown)
        0xB7,              // 0158 or a
        0x28, 0x1C,        // 0159 jr z,$0177     first fork
        0x3E, 0x22,        // 015B ld a,$22
        0xEA, 0x00, 0xC0,  // 015D ld ($C000),a
        0x3C,              // 0160 inc a
        0xEA, 0x00, 0xC0,  // 0161 ld ($C000),a   the same byte again
        0xFA, 0x01, 0xC1,  // 0164 ld a,($C101)   (unknown)
        0xB7,              // 0167 or a
        0x20, 0x06,        // 0168 jr nz,$0170    second fork
        0x3E, 0x33,        // 016A ld a,$33
        0xEA, 0x00, 0xC0,  // 016C ld ($C000),a
        0xD3,              // 016F (undefined: the path ends)
        0xFA, 0x00, 0xC0,  // 0170 ld a,($C000)
        0xEA, 0x00, 0x80,  // 0173 ld ($8000),a
        0xD3,              // 0176
        0xFA, 0x00, 0xC0,  // 0177 ld a,($C000)
        0xEA, 0x01, 0x80,  // 017A ld ($8001),a
        0xD3,              // 017D
    };
    PathMachine machine(p.rom, p.map, VideoRam);
    uint64_t steps = 1000;
    std::vector<std::pair<uint16_t, MachineByte>> told;
    machine.Run(0x150, MachineLimits{}, steps, [&](std::span<const MachineStore> stores) {
        for (const MachineStore& s : stores)
            told.emplace_back(s.address, s.value);
    });
    ASSERT_EQ(told.size(), 2u);
    // The second fork waited last and runs first: $C000 held $23 there.
    EXPECT_EQ(told[0].first, 0x8000);
    EXPECT_TRUE(told[0].second.known);
    EXPECT_EQ(told[0].second.value, 0x23);
    // The first fork saw $11, stored before it and three times over since.
    EXPECT_EQ(told[1].first, 0x8001);
    EXPECT_TRUE(told[1].second.known);
    EXPECT_EQ(told[1].second.value, 0x11);
}

} // namespace
} // namespace tovik
