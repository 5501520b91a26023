// Code copied to RAM and run there, traced in its ROM bytes; and how far a
// copy seen on a path is taken to reach.
#include "analysis/code_analysis.h"

#include <gtest/gtest.h>

#include "analysis/trace/ram_copies.h"

#include <algorithm>
#include <vector>

#include "tests/analysis/analysis_cases.h"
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

// The run's hints for code copied from ROM `source` to RAM `address` that
// ran there, one instruction at each of `ran` (RAM addresses).
CodeHints RanInRam(size_t romSize, uint32_t source, uint16_t address, const std::vector<uint16_t>& ran)
{
    CodeHints hints;
    hints.flags.assign(romSize, 0);
    for (uint16_t at : ran) {
        hints.ramCode.push_back({at, source + (at - address)});
        hints.flags[source + (at - address)] |= kHintCode;
    }
    return hints;
}

TEST(CodeAnalysis, AStringAfterACallInACopyStaysData)
{
    // 0200-0213 copied to C000: a call to a printer of the string after
    // the call, which returns past it; the printer is in the copy too.
    const std::vector<uint8_t> rom = Rom({{0x150, {0xC9}},                // 0150 ret
                                          {0x200, {0xCD, 0x0A, 0xC0,      // C000 call C00A: ran
                                                   0x4F, 0x4B, 0x00,      // C003 "OK",0
                                                   0x18, 0xFE,            // C006 jr C006: ran
                                                   0x00, 0x00,            // C008
                                                   0xE1,                  // C00A pop hl: ran
                                                   0xCD, 0x0F, 0xC0,      // C00B call C00F: ran
                                                   0xE9,                  // C00E jp (hl): ran
                                                   0x2A,                  // C00F ld a,(hl+): ran
                                                   0xB7,                  // C010 or a: ran
                                                   0x20, 0xFC,            // C011 jr nz,C00F: ran
                                                   0xC9}}});              // C013 ret: ran
    const CodeHints hints = RanInRam(rom.size(), 0x200, 0xC000,
                                     {0xC000, 0xC006, 0xC00A, 0xC00B, 0xC00E, 0xC00F, 0xC010, 0xC011, 0xC013});
    const RomMap map = AnalyzeRom(rom, hints);
    EXPECT_EQ(test::RomMapViolation(map, rom), "");
    for (uint32_t at : {0x203, 0x204, 0x205})
        EXPECT_TRUE(map.IsData(at)) << Hex(at);
    for (uint32_t at : {0x200, 0x206, 0x20A, 0x20B, 0x20E, 0x20F, 0x213})
        EXPECT_TRUE(map.IsStart(at)) << Hex(at);
}

TEST(CodeAnalysis, CopiesRunOverTheSameRamDoNotTakeEachOthersTargets)
{
    // Two parts of a program, each copied to C000 and run there in turn.
    // The first's branch not taken goes past what was seen of it; the
    // second holds data at that address.
    std::vector<uint8_t> rom = Rom({{0x150, {0xC9}},              // 0150 ret
                                    {0x200, {0xC2, 0x10, 0xC0,    // C000 jp nz,C010: ran, not taken
                                             0x18, 0xFE}},        // C003 jr C003: ran
                                    {0x300, {0xC3, 0x20, 0xC0}},  // C000 jp C020: ran
                                    {0x310, {0x3E, 0x07, 0xC9}},  // C010 data: 3E 07 C9
                                    {0x320, {0x18, 0xFE}}});      // C020 jr C020: ran
    CodeHints hints = RanInRam(rom.size(), 0x200, 0xC000, {0xC000, 0xC003});
    const CodeHints second = RanInRam(rom.size(), 0x300, 0xC000, {0xC000, 0xC020});
    for (size_t i = 0; i < rom.size(); ++i)
        hints.flags[i] |= second.flags[i];
    hints.ramCode.insert(hints.ramCode.end(), second.ramCode.begin(), second.ramCode.end());
    std::sort(hints.ramCode.begin(), hints.ramCode.end());
    const RomMap map = AnalyzeRom(rom, hints);
    EXPECT_EQ(test::RomMapViolation(map, rom), "");
    for (uint32_t at : {0x200, 0x203, 0x300, 0x320})
        EXPECT_TRUE(map.IsStart(at)) << Hex(at);
    for (uint32_t at : {0x310, 0x311, 0x312})
        EXPECT_TRUE(map.IsData(at)) << Hex(at);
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
        copies.NoteTarget(c.copy.base, -1, RomOrigin(0));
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
    copies.NoteTarget(0xC010, 3, RomOrigin(0));
    copies.NoteTarget(0xC080, 3, RomOrigin(0));  // outside both
    const std::vector<RamEntry> first = copies.TakeNewEntries();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].copy.source, 0x4100);
    EXPECT_EQ(first[0].copy.end, 0xC040);
    EXPECT_EQ(first[1].copy.source, 0x8100);
    EXPECT_EQ(first[0].address, 0xC010);
    EXPECT_EQ(first[0].selected, 3);
    EXPECT_TRUE(copies.TakeNewEntries().empty());
    copies.NoteTarget(0xC020, -1, RomOrigin(0));
    copies.NoteTarget(0xC020, 2, RomOrigin(0));  // the first bank known wins
    const std::vector<RamEntry> more = copies.TakeNewEntries();
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more[0].address, 0xC020);
    EXPECT_EQ(more[0].selected, 2);
}

} // namespace
} // namespace tovik::analysis_test
