// The analysis tests' ROMs and checks (analysis_cases.h).
#include "tests/analysis/analysis_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "tests/support/rom_map_check.h"
#include "tests/support/test_support.h"

namespace tovik {

// Check turns a case's hints into flags, runs AnalyzeRom and compares the map with the case offset
// by offset, after RomMapViolation has tested the rules common to all maps. Rom builds the images
// by laying pieces over a base ROM, and HandlerRegistered is one such image shared by several
// cases. The PrintTo overloads are found by googletest, so a failed comparison shows names.
void PrintTo(ByteRole role, std::ostream* out)
{
    static const char* const kNames[] = {"Data", "Start", "Inside"};
    *out << kNames[size_t(role) % 3];
}

void PrintTo(DataWhy why, std::ostream* out)
{
    static const char* const kNames[] = {"Unreached", "Header",       "Undefined", "Cut",   "Stop",
                                         "HintData",  "Text",         "PointerTable", "Fill", "Image"};
    *out << (size_t(why) < std::size(kNames) ? kNames[size_t(why)] : "?");
}

void PrintTo(LabelKind kind, std::ostream* out)
{
    static const char* const kNames[] = {"None", "Data", "Jr", "Jp", "Call"};
    *out << (size_t(kind) < 5 ? kNames[size_t(kind)] : "?");
}

namespace analysis_test {
namespace {

CodeHints HintsOf(const Case& c)
{
    CodeHints hints;
    if (c.hints.empty())
        return hints;
    // One flag byte for each ROM byte, because AnalyzeRom ignores hints of another size.
    hints.flags.assign(c.rom.size(), 0);
    // Flags are joined, not replaced: a start hint on 0200 and a code and data hint on 0200-0202
    // leave all three flags on 0200. Ranges must lie inside the ROM, as nothing here checks them.
    for (const Hint& h : c.hints)
        for (uint32_t i = 0; i < h.count; ++i)
            hints.flags[h.at + i] |= h.flags;
    return hints;
}

} // namespace

std::vector<uint8_t> Rom(const std::vector<Piece>& pieces, size_t size, uint8_t type)
{
    std::vector<uint8_t> rom = test::MakeRom(0x150, {}, size);
    rom[0x147] = type;
    // Pieces are copied in order after the type byte, so a later one wins where they overlap, even
    // at 0147. Each must fit within `size`.
    for (const Piece& p : pieces)
        std::copy(p.bytes.begin(), p.bytes.end(), rom.begin() + p.at);
    return rom;
}

std::string Hex(uint32_t offset)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06X", offset);
    return text;
}

void Check(const Case& c)
{
    SCOPED_TRACE(c.name);
    const RomMap map = AnalyzeRom(c.rom, HintsOf(c));
    EXPECT_EQ(test::RomMapViolation(map, c.rom), "");
    // Only the listed offsets are compared. {0x150, 3} wants a start at 0150 and inside bytes at
    // 0151 and 0152; code the analysis finds elsewhere does not fail the case.
    for (const Ins& ins : c.code) {
        SCOPED_TRACE("instruction at " + Hex(ins.at));
        EXPECT_EQ(map.role[ins.at], ByteRole::Start);
        for (uint32_t i = 1; i < ins.length; ++i)
            EXPECT_EQ(map.role[ins.at + i], ByteRole::Inside);
    }
    for (const DataBytes& d : c.data)
        for (uint32_t i = 0; i < d.count; ++i) {
            SCOPED_TRACE("data at " + Hex(d.at + i));
            EXPECT_EQ(map.role[d.at + i], ByteRole::Data);
            // Without a reason only the role is checked, so such a case holds whatever reason the
            // map gives.
            if (d.why) {
                EXPECT_EQ(map.why[d.at + i], *d.why);
            }
        }
    for (const Mark& m : c.labels) {
        SCOPED_TRACE("label at " + Hex(m.at));
        EXPECT_EQ(map.label[m.at], m.kind);
    }
    for (const auto& [offset, bank] : c.operandBanks) {
        SCOPED_TRACE("operand bank at " + Hex(offset));
        const auto found = map.operandBank.find(offset);
        // An offset missing from the map reads as -1, so a case can also demand that no bank was
        // recorded.
        EXPECT_EQ(found == map.operandBank.end() ? -1 : int32_t(found->second), bank);
    }
}

void CheckAll(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        Check(c);
}

std::vector<uint8_t> HandlerRegistered()
{
    // The routine stores E at C000 and D at C001, which leaves the word 0200 in RAM. No jump or
    // call names 0200, so the analysis has to infer the handler from the stored address, and hints
    // on those bytes can tip the result either way.
    return Rom({{0x150, {0x11, 0x00, 0x02,    // 0150 ld de,0200: a handler
                         0xCD, 0x80, 0x01,    // 0153 call 0180: registers it
                         0xC9}},              // 0156 ret
                {0x180, {0x7B,               // 0180 ld a,e
                         0xEA, 0x00, 0xC0,    // 0181 ld (C000),a
                         0x7A,                // 0184 ld a,d
                         0xEA, 0x01, 0xC0,    // 0185 ld (C001),a
                         0xC9}},              // 0188 ret
                {0x200, {0x3E, 0x01,         // 0200 ld a,01
                         0xC9}}});            // 0202 ret
}

} // namespace analysis_test
} // namespace tovik
