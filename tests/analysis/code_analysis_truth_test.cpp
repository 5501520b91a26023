// The code/data analysis judged against ROMs whose split the toolchain knows:
// the truth ROMs are built with sdcc, their truth read from the linker's
// listings. Also the listing reader and the figures on fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "analysis/code_analysis.h"
#include "tests/support/figures.h"
#include "tests/support/test_support.h"
#include "tests/support/truth_rom.h"

namespace tovik {
namespace {

using test::Figures;
using test::Truth;
using test::TruthRole;

// ---- The listing reader, on lines as sdasgb writes them and sdldgb -u updates them.

// Bytes of the fixture listing below, at their ROM offsets.
std::vector<uint8_t> FixtureRom()
{
    // Three banks of 0x4000 bytes, with 0xFF wherever the listing has no bytes. The pieces below
    // must match the listing's rows, because ReadListing throws on a byte that differs from the
    // ROM.
    std::vector<uint8_t> rom(0xC000, 0xFF);
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> pieces = {
        {0x0150, {0x3E, 0x01, 0xC9}},
        {0x0195, {0x50, 0x52, 0x45, 0x4D, 0x49, 0x20, 0x53, 0x54, 0x41, 0x52, 0x54, 0x00}},
        {0x02FF, {0x3B, 0x02}},
        {0x4000, {0x21, 0x34, 0x12}},
        {0x8003, {0xE9}},
    };
    for (const auto& [offset, bytes] : pieces)
        std::copy(bytes.begin(), bytes.end(), rom.begin() + offset);
    return rom;
}

// The rows mix what the reader must take with what it must pass over: the comment, the equate and
// the RAM rows list no bytes. The 11 bytes of text at 0x0195 run over two rows, seven and then
// four, so the second covers 0x019C to 0x019F. The last two addresses carry their bank above the
// low 16 bits: 014000 is ROM offset 0x4000, 024003 is 0x8003.
const char* const kFixtureListing =
    "                                      1 ; a comment line\n"
    "                                      5 \t.module game\n"
    "                          00FF90    10 HRAM_DMA = 0xFF90\n"
    "      00C000                         35 _frame::\n"
    "      00C000                         36 \t.ds 1\n"
    "      000150                        232 _print_at::\n"
    "      000150 3E 01                  233 \tld\ta, #0x01\n"
    "      000152 C9                     234 00101$:\tret\n"
    "      000195 50 52 45 4D 49 20 53   148 \t.ascii \"PREMI START\"\n"
    "             54 41 52 54\n"
    "      0001A0 00                     149 \t.db 0x00\n"
    "      0002FF 3B 02                  471 \t.dw _on_title\n"
    "      014000 21 34 12                17 far1::\tld hl,#0x1234\n"
    "      024003 E9                      23 \tjp\t(hl)\n";

TEST(TruthListing, ReadsInstructionsDirectivesAndBankedAddresses)
{
    const std::vector<uint8_t> rom = FixtureRom();
    // Every byte starts as fill, which counts as Data, so an offset no row covers, such as 0x0153,
    // still has a role.
    Truth truth = test::FillTruth(rom.size());
    test::ReadListing(kFixtureListing, "game.asm", rom, truth);

    struct Case {
        uint32_t offset;
        TruthRole role;
    };
    const Case cases[] = {
        {0x0150, TruthRole::Start}, {0x0151, TruthRole::Inside}, {0x0152, TruthRole::Start},  // label before ret
        {0x0153, TruthRole::Data},                                                            // fill
        {0x0195, TruthRole::Data},  {0x019C, TruthRole::Data},   {0x019F, TruthRole::Data},   // .ascii, continued
        {0x01A0, TruthRole::Data},  {0x02FF, TruthRole::Data},   {0x0300, TruthRole::Data},
        {0x4000, TruthRole::Start}, {0x4002, TruthRole::Inside}, {0x8003, TruthRole::Start},  // banks 1 and 2
        {0x8002, TruthRole::Data},  {0x0040, TruthRole::Data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(truth.role[c.offset], c.role);
    }
    // A byte from a continuation row is reported under the line where its directive starts, 148.
    EXPECT_EQ(truth.Where(0x019F), "game.asm:148: \t.ascii \"PREMI START\"");
    EXPECT_EQ(truth.Where(0x4001), "game.asm:17: far1::\tld hl,#0x1234");
    EXPECT_EQ(truth.Where(0x0153), "fill");
    // These are 0x0150, 0x0152, 0x4000 and 0x8003; the total catches a stray Start at an offset
    // the cases do not name.
    EXPECT_EQ(std::count(truth.role.begin(), truth.role.end(), TruthRole::Start), 4);
}

TEST(TruthListing, RefusesBytesThatAreNotTheRomsOrListedTwice)
{
    std::vector<uint8_t> rom = FixtureRom();
    rom[0x019E] = 0x00;  // the continuation line's third byte
    Truth truth = test::FillTruth(rom.size());
    try {
        test::ReadListing(kFixtureListing, "game.asm", rom, truth);
        FAIL() << "a byte that differs from the ROM was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("game.asm:148:"), std::string::npos) << e.what();
    }

    // ROM and truth are made anew, so the second read can fail only because its bytes are already
    // listed, not because they differ.
    rom = FixtureRom();
    truth = test::FillTruth(rom.size());
    test::ReadListing(kFixtureListing, "game.asm", rom, truth);
    EXPECT_THROW(test::ReadListing(kFixtureListing, "again.asm", rom, truth), std::runtime_error);
}

TEST(TruthListing, MapsLinkedAddressesToRomOffsets)
{
    // UINT32_MAX means no ROM offset. In 0x24ABC the bank is 2 and the address 0x4ABC, which gives
    // 2 * 0x4000 + 0x0ABC = 0x8ABC.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x0000, 0x0000}, {0x0150, 0x0150}, {0x7FFF, 0x7FFF},     // bank 0 and a bank linked unbanked
        {0x14000, 0x4000}, {0x24ABC, 0x8ABC}, {0x3F7FFF, 0xFFFFF}, // banked: BB * 0x4000 + (aaaa & 0x3FFF)
        {0xC000, UINT32_MAX}, {0xFF90, UINT32_MAX},                // RAM
        {0x10000, UINT32_MAX}, {0x18000, UINT32_MAX},              // banked but outside 0x4000-0x7FFF
    };
    for (const auto& [address, offset] : cases)
        EXPECT_EQ(test::RomOffsetOfListed(address), offset) << std::hex << address;
}

// ---- The figures, on a map and a truth small enough to count by hand.

RomMap MapOf(const std::string& roles)
{
    // One character stands for one byte: S opens an instruction, i continues it, and any other, d
    // or D, is data. The vectors why and label need an entry per byte too.
    RomMap map;
    map.size = uint32_t(roles.size());
    for (char c : roles)
        map.role.push_back(c == 'S' ? ByteRole::Start : c == 'i' ? ByteRole::Inside : ByteRole::Data);
    map.why.assign(roles.size(), DataWhy::Unreached);
    map.label.assign(roles.size(), LabelKind::None);
    return map;
}

Truth TruthOf(const std::string& roles)
{
    // The letters are those of MapOf, plus ? for a byte whose role is not known.
    Truth truth = test::FillTruth(roles.size());
    for (size_t i = 0; i < roles.size(); ++i)
        truth.role[i] = roles[i] == 'S' ? TruthRole::Start
                      : roles[i] == 'i' ? TruthRole::Inside
                      : roles[i] == '?' ? TruthRole::Unknown
                                        : TruthRole::Data;
    return truth;
}

TEST(TruthFigures, CountStartsFoundDataKeptAndLabels)
{
    //                       true:  S i S d d d S i i d ?
    //                        map:  S i d d S i S i i d S
    RomMap map = MapOf("SidDSiSiiDS");
    map.label[0] = LabelKind::Call;
    map.label[4] = LabelKind::Data;
    const Figures f = test::Measure(map, TruthOf("SiSdddSiid?"));
    // Offset 10 is unknown in the truth: it counts among the 11 bytes but neither as a start nor
    // as data, so the map's S there costs nothing. The missed start is offset 2. writtenAsData
    // looks at the map alone: offsets 2, 3 and 9, hence a share of 3 in 11.
    EXPECT_EQ(f.bytes, 11u);
    EXPECT_EQ(f.starts, 3u);
    EXPECT_EQ(f.startsFound, 2u);
    EXPECT_EQ(f.data, 4u);
    EXPECT_EQ(f.dataKept, 2u);  // offsets 3 and 9; 4 and 5 decoded
    EXPECT_EQ(f.writtenAsData, 3u);
    EXPECT_EQ(f.labels, 2u);
    EXPECT_DOUBLE_EQ(f.StartRecall(), 200.0 / 3);
    EXPECT_DOUBLE_EQ(f.DataKept(), 50.0);
    EXPECT_DOUBLE_EQ(f.DataShare(), 300.0 / 11);

    // Roles are compared offset by offset, so a map and a truth of different sizes are refused.
    EXPECT_THROW(test::Measure(MapOf("SS"), TruthOf("SSS")), std::invalid_argument);
}

TEST(TruthFigures, ReadsExecutedStartsAndRefusesBadLines)
{
    // Offsets are hexadecimal, with or without 0x; the comment, blank lines and outer spaces are
    // passed over. 7fff is the last offset in a ROM of 0x8000 bytes.
    std::istringstream good("# mGBA trace\n150\n0x0151\n\n  4000  \n7fff\n");
    const Truth truth = test::ReadExecutedStarts(good, 0x8000);
    EXPECT_EQ(std::count(truth.role.begin(), truth.role.end(), TruthRole::Start), 4);
    for (uint32_t offset : {0x150u, 0x151u, 0x4000u, 0x7FFFu})
        EXPECT_EQ(truth.role[offset], TruthRole::Start) << offset;
    // A trace shows what ran, not what is data, so an offset it leaves out stays Unknown.
    EXPECT_EQ(truth.role[0x152], TruthRole::Unknown);

    // In turn: a word that is not a number, the first offset past the ROM, two numbers on one
    // line, and a negative one.
    for (const char* bad : {"150\nzz\n", "8000\n", "12 34\n", "-1\n"}) {
        std::istringstream in(bad);
        EXPECT_THROW(test::ReadExecutedStarts(in, 0x8000), std::runtime_error) << bad;
    }
}

TEST(TruthFigures, DescribesMissesWithTheirListingLines)
{
    const std::vector<uint8_t> rom = FixtureRom();
    Truth truth = test::FillTruth(rom.size());
    test::ReadListing(kFixtureListing, "game.asm", rom, truth);
    // An all-data map misses every true start; marking 0x0150 as found leaves three missed:
    // 0x0152, 0x4000 and 0x8003.
    RomMap map = MapOf(std::string(rom.size(), 'd'));
    map.role[0x0150] = ByteRole::Start;
    map.role[0x0151] = ByteRole::Inside;
    map.role[0x0195] = ByteRole::Start;  // text decoded: 0x50 0x52 0x45 as three instructions
    map.role[0x0196] = ByteRole::Start;
    map.role[0x0197] = ByteRole::Start;
    const std::string misses = test::DescribeMisses(map, truth);
    EXPECT_NE(misses.find("00:0152 start written as data (game.asm:234: 00101$:\tret)"), std::string::npos)
        << misses;
    EXPECT_NE(misses.find("00:0195 data decoded as code, 3 bytes (game.asm:148:"), std::string::npos) << misses;
    EXPECT_NE(misses.find("01:4000 start written as data"), std::string::npos) << misses;
    EXPECT_NE(misses.find("02:4003 start written as data"), std::string::npos) << misses;
    // Three missed starts and one run of decoded data make four misses, so a limit of 1 prints one
    // line and then a second that counts 3 more.
    const std::string first = test::DescribeMisses(map, truth, 1);
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 2) << first;
    EXPECT_NE(first.find("... and 3 more"), std::string::npos) << first;
}

// ---- The truth ROMs, built with sdcc, and the analysis against them.

class TruthRoms : public testing::TestWithParam<std::string> {
protected:
    // The directory must exist before Rom is first called, since Rom builds below it.
    static void SetUpTestSuite() { dir_ = std::make_unique<test::TempDir>(); }
    static void TearDownTestSuite() { dir_.reset(); }

    // Builds a ROM on first use and keeps it, so both tests of one parameter share a build. The
    // returned reference stays good when other names are added, because std::map does not move its
    // elements. If the build throws, nothing is stored and the next call tries again.
    static const test::TruthRom& Rom(const std::string& name)
    {
        static std::map<std::string, test::TruthRom> built;
        auto found = built.find(name);
        if (found == built.end())
            found = built.emplace(name, test::BuildTruthRom(name, dir_->Path() / name)).first;
        return found->second;
    }

    static std::unique_ptr<test::TempDir> dir_;
};

std::unique_ptr<test::TempDir> TruthRoms::dir_;

// What the sources say must be in every truth ROM: the entry nop; jp at
// 0x100, the header as data, code in banks 1 and 2, and text.
TEST_P(TruthRoms, ListingsGiveEntryHeaderBanksAndText)
{
    const test::TruthRom& truth = Rom(GetParam());
    const std::vector<TruthRole>& role = truth.truth.role;
    // Four banks of 0x4000 bytes; a wrong size stops the test before the offsets below are used.
    ASSERT_EQ(truth.rom.size(), 0x10000u);
    EXPECT_EQ(role[0x100], TruthRole::Start);
    EXPECT_EQ(role[0x101], TruthRole::Start);
    EXPECT_EQ(role[0x102], TruthRole::Inside);
    for (uint32_t offset = 0x104; offset < 0x150; ++offset)
        EXPECT_EQ(role[offset], TruthRole::Data) << offset;
    for (uint32_t bank = 1; bank <= 2; ++bank) {
        // Bank 2, for example, is counted over offsets 0x8000 to 0xBFFF.
        auto begin = role.begin() + bank * 0x4000;
        EXPECT_GT(std::count(begin, begin + 0x4000, TruthRole::Start), 10) << "bank " << bank;
    }
    // Building the string from a pair of iterators keeps zero bytes, which would end a C string.
    const std::string bytes(truth.rom.begin(), truth.rom.end());
    const size_t text = bytes.find(GetParam() == "game" ? "PARTITA FINITA" : "BANCO UNO");
    ASSERT_NE(text, std::string::npos);
    EXPECT_EQ(role[text], TruthRole::Data);
    // Listings settle every byte, since what they do not cover is fill and counts as Data.
    EXPECT_EQ(std::count(role.begin(), role.end(), TruthRole::Unknown), 0);
}

// The analysis finds the code the compiler and the programmer wrote, and
// leaves their data alone.
TEST_P(TruthRoms, AnalysisFindsTheStartsAndKeepsTheData)
{
    const test::TruthRom& truth = Rom(GetParam());
    // No hints are passed, so the figures show what the analysis finds by itself.
    const RomMap map = AnalyzeRom(truth.rom, CodeHints{});
    ASSERT_EQ(map.role.size(), truth.rom.size());
    const Figures f = test::Measure(map, truth.truth);
    const std::string misses = test::DescribeMisses(map, truth.truth, 40);
    // Both figures are percentages: of 1000 true starts at most 5 may be missed, and of 1000 data
    // bytes at most 20 may be lost to code.
    EXPECT_GE(f.StartRecall(), 99.5) << f.startsFound << " of " << f.starts << " starts found\n" << misses;
    EXPECT_GE(f.DataKept(), 98.0) << f.dataKept << " of " << f.data << " data bytes kept\n" << misses;
}

// The ROM's name becomes the test's suffix, where GoogleTest accepts only letters, digits and
// underscores and wants no duplicates; names returned by TruthRomNames have to keep to that.
INSTANTIATE_TEST_SUITE_P(Sdcc, TruthRoms, testing::ValuesIn(test::TruthRomNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
} // namespace tovik
