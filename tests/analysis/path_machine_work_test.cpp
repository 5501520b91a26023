// The path machine's work on calls nested as deep as its limit allows: the
// instructions it counts are those the CPU runs, and far fewer are interpreted.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "analysis/cpu/path_machine.h"

namespace tovik {
namespace {

bool VideoRam(uint16_t a) { return a >= 0x8000 && a < 0xA000; }

// A routine at 0x38 of a nop, `calls` rst $38 and a ret (the nop, for a
// call of the very instruction it stands at never ends), called by rst $38
// from 0x150, which then stores into video RAM and ends on an undefined
// opcode. Each rst inside is followed while fewer than `depth` calls are
// open and run unseen at the limit: with f(depth) = calls + 2 and
// f(d) = calls * (1 + f(d + 1)) + 2, the path runs 1 + f(1) + 2 instructions.
struct Nested {
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x8000, 0x00);
    RomMap map;
    uint64_t expected = 0;

    Nested(uint32_t calls, uint32_t depth)
    {
        map.size = uint32_t(rom.size());
        map.role.resize(rom.size());
        map.role[0x38] = ByteRole::Start;  // nop
        for (uint32_t k = 1; k <= calls; ++k)
            rom[0x38 + k] = 0xFF, map.role[0x38 + k] = ByteRole::Start;
        rom[0x39 + calls] = 0xC9, map.role[0x39 + calls] = ByteRole::Start;
        const uint8_t entry[] = {0xFF, 0xEA, 0x00, 0x80, 0xD3};  // rst $38 ; ld ($8000),a ; (undefined)
        for (uint32_t k = 0; k < sizeof entry; ++k)
            rom[0x150 + k] = entry[k], map.role[0x150 + k] = k == 2 || k == 3 ? ByteRole::Inside : ByteRole::Start;
        uint64_t f = calls + 2;
        for (uint32_t d = depth; d-- > 1;)
            f = calls * (1 + f) + 2;
        expected = 1 + f + 2;
    }
};

TEST(PathMachineWork, CallsNestedToTheLimitAreCountedInFullAndReplayed)
{
    struct Case {
        uint32_t calls, depth;
    };
    for (const Case c : {Case{1, 12}, Case{3, 4}, Case{3, 12}, Case{6, 8}}) {
        SCOPED_TRACE(testing::Message() << c.calls << " calls in each, depth " << c.depth);
        const Nested n(c.calls, c.depth);
        ASSERT_LT(n.expected, 4'000'000u);
        PathMachine machine(n.rom, n.map, VideoRam);
        MachineLimits limits;
        limits.depth = c.depth;
        limits.steps = 4'000'000;
        uint64_t steps = limits.steps;
        size_t videoStores = 0;
        machine.Run(0x150, limits, steps, [&](std::span<const MachineStore> stores) { videoStores += stores.size(); });
        EXPECT_EQ(videoStores, 1u);  // the path came back from every call
        EXPECT_EQ(limits.steps - steps, n.expected);
        // The routines at the limit run once for each state met there; a
        // level of calls holds (calls - 1) / calls of what is counted.
        if (c.calls > 1) {
            EXPECT_LT(machine.Interpreted(), n.expected * 2 / c.calls);
        }
    }
}

// Instructions placed at `at`, each byte's role in the map set as the
// analysis would: an instruction's start, then its operand.
void Place(std::vector<uint8_t>& rom, RomMap& map, uint32_t at, std::initializer_list<std::vector<uint8_t>> code)
{
    for (const std::vector<uint8_t>& ins : code)
        for (size_t k = 0; k < ins.size(); ++k, ++at)
            rom[at] = ins[k], map.role[at] = k == 0 ? ByteRole::Start : ByteRole::Inside;
}

// A loop calls a routine six times in the same state: it fills the first
// eight bytes of video RAM counting up from the byte at $C000, which the
// caller changes from $12 to $34 before the fifth call. Replayed or run,
// each call stores what the CPU would, and the instructions counted are
// those the CPU runs: 4 before the loop, 47 in each pass (36 of them in the
// routine), 2 more in the fifth, and the undefined opcode that ends it.
TEST(PathMachineWork, ARoutineCalledAgainInTheSameStateIsReplayedWhileTheRamItReadsIsTheSame)
{
    std::vector<uint8_t> rom(0x8000, 0x00);
    RomMap map;
    map.size = uint32_t(rom.size());
    map.role.resize(rom.size());
    Place(rom, map, 0x150,
          {{0x3E, 0x12}, {0xEA, 0x00, 0xC0},  // ld a,$12 ; ld ($C000),a
           {0x3E, 0x06}, {0xEA, 0x01, 0xC0},  // ld a,6 ; ld ($C001),a: the count
           // loop: $15A
           {0xFA, 0x01, 0xC0}, {0xFE, 0x02}, {0x20, 0x05},  // ld a,($C001) ; cp 2 ; jr nz,+5
           {0x3E, 0x34}, {0xEA, 0x00, 0xC0},                // ld a,$34 ; ld ($C000),a
           {0x3E, 0x01}, {0xA7},                            // ld a,1 ; and a: the same flags each time
           {0x21, 0x00, 0x00}, {0x01, 0x00, 0x00},          // ld hl,0 ; ld bc,0
           {0xCD, 0x00, 0x02},                              // call $200
           {0x21, 0x01, 0xC0}, {0x35}, {0x20, 0xE2},        // ld hl,$C001 ; dec (hl) ; jr nz,loop
           {0xD3}});
    Place(rom, map, 0x200,
          {{0xFA, 0x00, 0xC0}, {0x21, 0x00, 0x80}, {0x0E, 0x08},  // ld a,($C000) ; ld hl,$8000 ; ld c,8
           {0x22}, {0x3C}, {0x0D}, {0x20, 0xFB},                  // ld (hl+),a ; inc a ; dec c ; jr nz,-5
           {0xC9}});
    PathMachine machine(rom, map, VideoRam);
    const MachineLimits limits;
    uint64_t steps = limits.steps;
    std::vector<std::pair<uint16_t, uint8_t>> stored;
    machine.Run(0x150, limits, steps, [&](std::span<const MachineStore> stores) {
        for (const MachineStore& s : stores) {
            ASSERT_TRUE(s.value.known);
            stored.emplace_back(s.address, s.value.value);
        }
    });
    std::vector<std::pair<uint16_t, uint8_t>> expected;
    for (int call = 0; call < 6; ++call)
        for (uint8_t k = 0; k < 8; ++k)
            expected.emplace_back(uint16_t(0x8000 + k), uint8_t((call < 4 ? 0x12 : 0x34) + k));
    EXPECT_EQ(stored, expected);
    constexpr uint64_t kRan = 4 + 6 * 47 + 2 + 1;
    EXPECT_EQ(limits.steps - steps, kRan);
    // The routine ran for the first call and again once $C000 changed.
    EXPECT_EQ(machine.Interpreted(), kRan - 4 * 36);
}

} // namespace
} // namespace tovik
