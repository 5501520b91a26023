// Code copied to RAM and run there, traced in its ROM bytes; and how far a
// copy seen on a path is taken to reach.
#include "exporter/code_analysis.h"

#include <gtest/gtest.h>

#include "exporter/ram_copies.h"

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

TEST(RamCopies, HowFarACopyReaches)
{
    // Work RAM ends at E000, high RAM at FFFF; a copy takes no more than
    // the rest of its ROM bank. Without a known length it reaches as far
    // as both allow, from up to 16 bytes before its pointers, as a loop
    // has moved them past what it copied already.
    const struct {
        const char* name;
        uint32_t offset;
        uint16_t target;
        uint32_t length;
        Origin copy;  // source, base, end, bounded
    } kCases[] = {
        {"a length known", 0x4100, 0xC000, 0x40, {0, 0x4100, 0xC000, 0xC040, true}},
        {"cut by the end of work RAM", 0x4100, 0xDFF0, 0x40, {0, 0x4100, 0xDFF0, 0xE000, true}},
        {"cut by the end of the bank", 0x7FF0, 0xC000, 0x40, {0, 0x7FF0, 0xC000, 0xC010, true}},
        {"in high RAM", 0x4100, 0xFF80, 0x100, {0, 0x4100, 0xFF80, 0xFFFF, true}},
        {"a length not known", 0x4100, 0xC020, 0, {0, 0x40F0, 0xC010, 0xE000, false}},
        {"not known, at the start of work RAM", 0x4100, 0xC004, 0, {0, 0x40FC, 0xC000, 0xE000, false}},
        {"not known, at the start of a bank", 0x4004, 0xC020, 0, {0, 0x4000, 0xC01C, 0xE000, false}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RamCopies copies;
        copies.NoteCopy(c.offset, c.target, c.length);
        copies.NoteTarget(c.copy.base, -1);
        const std::vector<RamEntry> entries = copies.TakeNewEntries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].copy.source, c.copy.source);
        EXPECT_EQ(entries[0].copy.base, c.copy.base);
        EXPECT_EQ(entries[0].copy.end, c.copy.end);
        EXPECT_EQ(copies.BoundedCopyAt(c.copy.base) != nullptr, c.copy.bounded);
    }
}

TEST(RamCopies, EachPlaceInACopyIsHandedOutOnce)
{
    RamCopies copies;
    copies.NoteCopy(0x4100, 0xC000, 0x40);
    copies.NoteCopy(0x4100, 0xC000, 0x80);  // the same copy again: no news
    copies.NoteCopy(0x8100, 0xC000, 0x40);  // another bank's bytes, same place
    copies.NoteTarget(0xC010, 3);
    copies.NoteTarget(0xC080, 3);  // outside both
    const std::vector<RamEntry> first = copies.TakeNewEntries();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].copy.source, 0x4100);
    EXPECT_EQ(first[0].copy.end, 0xC040);
    EXPECT_EQ(first[1].copy.source, 0x8100);
    EXPECT_EQ(first[0].address, 0xC010);
    EXPECT_EQ(first[0].selected, 3);
    EXPECT_TRUE(copies.TakeNewEntries().empty());
    copies.NoteTarget(0xC020, -1);
    copies.NoteTarget(0xC020, 2);  // the first bank known wins
    const std::vector<RamEntry> more = copies.TakeNewEntries();
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more[0].address, 0xC020);
    EXPECT_EQ(more[0].selected, 2);
}

} // namespace
} // namespace tovik::analysis_test
