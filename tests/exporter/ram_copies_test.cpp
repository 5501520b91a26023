// Code copied to RAM and run there, traced in its ROM bytes.
#include "exporter/code_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/exporter/analysis_cases.h"
#include "tests/support/rom_map_check.h"

namespace tovik::analysis_test {
namespace {

TEST(CodeAnalysis, TracesCodeARunSawInRamWhereItRan)
{
    // 0200-0209 copied to C000 and called there; the call did not call.
    const std::vector<uint8_t> rom = Rom({{0x150, {0xC9}},              // 0150 ret
                                          {0x200, {0xC4, 0x05, 0xC0,    // C000 call nz,C005: ran
                                                   0x18, 0x03,          // C003 jr C008: ran
                                                   0x3E, 0x01,          // C005 ld a,01
                                                   0xC9,                // C007 ret
                                                   0x18, 0xFE,          // C008 jr C008: ran
                                                   0x3E, 0x02}}});      // C00A ld a,02
    CodeHints hints;
    hints.flags.assign(rom.size(), 0);
    hints.ramCode = {{0xC000, 0x200}, {0xC003, 0x203}, {0xC008, 0x208}};
    for (const RamCode& ran : hints.ramCode)
        std::fill_n(hints.flags.begin() + ran.romOffset, 2, kHintCode);
    const RomMap map = AnalyzeRom(rom, hints);
    EXPECT_EQ(test::RomMapViolation(map, rom), "");
    for (uint32_t at : {0x200, 0x203, 0x205, 0x207, 0x208})
        EXPECT_TRUE(map.IsStart(at)) << Hex(at);
}

} // namespace
} // namespace tovik::analysis_test
