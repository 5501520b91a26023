// The path machine's work on calls nested as deep as its limit allows: the
// instructions it counts are those the CPU runs, and far fewer are interpreted.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "analysis/cpu/path_machine.h"

namespace tovik {
namespace {

bool VideoRam(uint16_t a) { return a >= 0x8000 && a < 0xA000; }

// A routine at 0x38 of `calls` rst $38 and a ret, called by rst $38 from
// 0x150, which then stores into video RAM and ends on an undefined opcode.
// Each rst inside is followed while fewer than `depth` calls are open and
// run unseen at the limit: with f(depth) = calls + 1 and
// f(d) = calls * (1 + f(d + 1)) + 1, the path runs 1 + f(1) + 2 instructions.
struct Nested {
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x8000, 0x00);
    RomMap map;
    uint64_t expected = 0;

    Nested(uint32_t calls, uint32_t depth)
    {
        map.size = uint32_t(rom.size());
        map.role.resize(rom.size());
        for (uint32_t k = 0; k < calls; ++k)
            rom[0x38 + k] = 0xFF, map.role[0x38 + k] = ByteRole::Start;
        rom[0x38 + calls] = 0xC9, map.role[0x38 + calls] = ByteRole::Start;
        const uint8_t entry[] = {0xFF, 0xEA, 0x00, 0x80, 0xD3};  // rst $38 ; ld ($8000),a ; (undefined)
        for (uint32_t k = 0; k < sizeof entry; ++k)
            rom[0x150 + k] = entry[k], map.role[0x150 + k] = k == 2 || k == 3 ? ByteRole::Inside : ByteRole::Start;
        uint64_t f = calls + 1;
        for (uint32_t d = depth; d-- > 1;)
            f = calls * (1 + f) + 1;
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
        if (c.calls > 1)
            EXPECT_LT(machine.Interpreted(), n.expected * 2 / c.calls);
    }
}

} // namespace
} // namespace tovik
