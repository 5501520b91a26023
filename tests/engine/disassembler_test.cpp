// DisassembleRom: the listing a run writes, LineCount, the gauge, and failed runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>

#include "engine/disassembler.h"
#include "engine/errors.h"
#include "engine/hex.h"
#include "tests/support/random_bytes.h"
#include "tests/support/recorders.h"
#include "tests/support/reference_tables.h"
#include "tests/support/test_support.h"

namespace tovik {
namespace {

using test::MakeRom;
using test::Outcome;
using test::ReadFile;
using test::RecordingGauge;
using test::TempDir;
using test::WriteFile;
using Calls = std::vector<std::string>;


// Runs the disassembler over ROM files and checks what a run leaves behind: the listing in
// temp.txt, the caller's line count, the gauge calls, the error and the open descriptors. MakeRom
// sets the entry word, low byte first at 0x102, and puts the code at that address. RunRom does the
// run and returns an Outcome with a failure's code, path and text. File names are relative, so a
// test makes its TempDir before it writes the first file.
TEST(DisassembleRom, WritesOneLinePerInstructionFromTheEntryWord)
{
    TempDir dir;
    WriteFile("rom.gb", MakeRom(0x150, {0x01, 0x34, 0x12, 0x3E, 0x0A, 0x00, 0x18, 0xFE, 0xCB, 0x7C,
                                        0xC3, 0x50, 0x01, 0xD3, 0xE0, 0x40, 0xF8, 0xFE}));
    RecordingGauge gauge;
    int32_t lineCount = 0;
    ASSERT_TRUE(test::RunRom("rom.gb", gauge, lineCount).ok());

    // The instructions take 3, 2, 1, 2, 2, 3, 1, 2 and 2 bytes, the 18 given. D3 has no
    // instruction and gets a line of one byte, so decoding resumes at E0. The operands of jr and
    // SP+ appear as the raw byte FE, not as -2 or a target address.
    EXPECT_EQ(ReadFile("temp.txt"),
              "00000150  013412    ld BC,$1234\r\n"
              "00000153  3E0A      ld A,0A\r\n"
              "00000155  00        nop\r\n"
              "00000156  18FE      jr (PC+FE)\r\n"
              "00000158  CB7C      bit 7,H\r\n"
              "0000015A  C35001    jp 0150\r\n"
              "0000015D  D3        NON SUPPORTATO     \r\n"
              "0000015E  E040      ld (FF00+40),A\r\n"
              "00000160  F8FE      ld HL,SP+FE\r\n");
    EXPECT_EQ(lineCount, 10);
    // The maximum is the file size, 0x150 + 18 = 354. No Progress call appears because a file this
    // short never reaches position 1000.
    EXPECT_EQ(gauge.calls, (Calls{"Visible(true)", "MaxValue(354)", "Visible(false)"}));
}

// Over arbitrary bytes: addresses rise by each line's length, the bytes
// columns put together give back the file from the entry word on, the
// mnemonic starts in column 20, and LineCount is the line count plus one.
TEST(DisassembleRom, ListingCoversEveryByteExactlyOnce)
{
    TempDir dir;
    // 0x104 is the shortest file that holds the whole entry word. There the entry is 0x103, the
    // word's own high byte 0x01, which decodes as a three-byte ld BC with two bytes missing. 0x151
    // and 0x152 leave one and two bytes from 0x150 on.
    for (uint32_t size : {0x104u, 0x151u, 0x152u, 5000u, 70001u, (1u << 21) + 1}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> rom = test::RandomBytes(size, size);
        uint32_t entry = std::min<uint32_t>(0x150, size - 1);
        rom[0x102] = uint8_t(entry);
        rom[0x103] = uint8_t(entry >> 8);
        WriteFile("rom.gb", rom);
        RecordingGauge gauge;
        int32_t lineCount = 0;
        ASSERT_TRUE(test::RunRom("rom.gb", gauge, lineCount).ok());

        std::vector<std::string> lines = test::ListingLines(ReadFile("temp.txt"));
        EXPECT_EQ(lineCount, int32_t(lines.size()) + 1);
        uint32_t p = entry;
        std::string bytes;
        for (const std::string& line : lines) {
            ASSERT_GT(line.size(), 20u) << line;
            ASSERT_EQ(line.substr(0, 10), HexAddress(p) + "  ");
            // The bytes column starts at 10, after eight address digits and two spaces. The first
            // space after it is at 12, 14 or 16 for one, two or three bytes, so (16 - 10) / 2 = 3
            // moves the next address on by three.
            size_t column = line.find(' ', 10);
            ASSERT_TRUE(column == 12 || column == 14 || column == 16) << line;
            EXPECT_EQ(line.find_first_not_of(' ', column), 20u) << line;
            bytes += line.substr(10, column - 10);
            p += uint32_t(column - 10) / 2;
        }
        std::string expected;
        for (uint32_t i = entry; i < size; ++i)
            expected += HexByte(rom[i]);
        // The last instruction may run past the end; its missing bytes show as 00.
        ASSERT_GE(bytes.size(), expected.size());
        EXPECT_EQ(bytes.substr(0, expected.size()), expected);
        // The size check above must come first: with fewer bytes than expected, substr would throw
        // and the unsigned difference would wrap.
        EXPECT_EQ(bytes.substr(expected.size()), std::string(bytes.size() - expected.size(), '0'));
    }
}

TEST(DisassembleRom, LastInstructionMayRunPastTheEnd)
{
    // The file ends with the tail, so operand bytes beyond it read as zero and still fill the
    // bytes column. {0x01, 0x34} has only the low byte of its word and gives $0034; {0xCB} becomes
    // CB 00, rlc B.
    const struct { std::vector<uint8_t> tail; const char* listing; } cases[] = {
        {{0x00}, "00000150  00        nop\r\n"},
        {{0xC3}, "00000150  C30000    jp 0000\r\n"},
        {{0x01, 0x34}, "00000150  013400    ld BC,$0034\r\n"},
        {{0xCB}, "00000150  CB00      rlc B\r\n"},
        {{0x00, 0x18}, "00000150  00        nop\r\n00000151  1800      jr (PC+00)\r\n"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        WriteFile("rom.gb", MakeRom(0x150, c.tail));
        RecordingGauge gauge;
        int32_t lineCount = 0;
        ASSERT_TRUE(test::RunRom("rom.gb", gauge, lineCount).ok());
        EXPECT_EQ(ReadFile("temp.txt"), c.listing);
        EXPECT_EQ(lineCount, int32_t(test::ListingLines(c.listing).size()) + 1);
    }
}

// Progress is set only where the position after the window read is a
// multiple of 1000, repeats included, and never at the start.
TEST(DisassembleRom, GaugeSequence)
{
    // The window is three bytes and stops at the file's end. With nops the instruction at 997
    // gives 1000, while those at 2997, 2998 and 2999 all give 3000, hence three calls. In
    // three-byte steps from 0x150 = 336 each position is a multiple of 3, which 1000 and 2000 are
    // not. In the last case the final position is 4096, no multiple of 1000.
    const struct { const char* name; uint32_t size; uint8_t fill; Calls calls; } cases[] = {
        {"nops to 3000", 3000, 0x00,
         {"Visible(true)", "MaxValue(3000)", "Progress(1000)", "Progress(2000)", "Progress(3000)",
          "Progress(3000)", "Progress(3000)", "Visible(false)"}},
        {"three-byte steps skip 1000 and 2000", 3000, 0x01,
         {"Visible(true)", "MaxValue(3000)", "Progress(3000)", "Visible(false)"}},
        {"power of two never reaches the maximum", 4096, 0x00,
         {"Visible(true)", "MaxValue(4096)", "Progress(1000)", "Progress(2000)", "Progress(3000)",
          "Progress(4000)", "Visible(false)"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("rom.gb", MakeRom(0x150, {}, c.size, c.fill));
        RecordingGauge gauge;
        int32_t lineCount = 0;
        ASSERT_TRUE(test::RunRom("rom.gb", gauge, lineCount).ok());
        EXPECT_EQ(gauge.calls, c.calls);
    }
}

TEST(DisassembleRom, SecondRunReplacesTheListing)
{
    TempDir dir;
    RecordingGauge gauge;
    int32_t lineCount = 0;
    WriteFile("big.gb", MakeRom(0x150, {}, 3000));
    ASSERT_TRUE(test::RunRom("big.gb", gauge, lineCount).ok());
    EXPECT_EQ(lineCount, 3000 - 0x150 + 1);

    // A run adds to the count it is given, so without this reset the second total would include
    // the first.
    lineCount = 0;
    WriteFile("small.gb", MakeRom(0x150, {0x76}, 0x151));
    ASSERT_TRUE(test::RunRom("small.gb", gauge, lineCount).ok());
    EXPECT_EQ(ReadFile("temp.txt"), "00000150  76        halt\r\n");
    EXPECT_EQ(lineCount, 2);
    // The gauge kept the first run's progress, lowered to the new maximum.
    EXPECT_EQ(gauge.model.MaxValue(), 0x151);
    // The second run ends at 337 and makes no Progress call of its own, so this value can only
    // come from 3000 being clamped when the maximum fell.
    EXPECT_EQ(gauge.model.Progress(), 0x151);
}

TEST(DisassembleRom, ReadOnlyRomIsReadAndNeverChanged)
{
    TempDir dir;
    WriteFile("rom.gb", MakeRom(0x150, {0x00, 0x00}));
    ASSERT_EQ(chmod("rom.gb", 0444), 0);
    struct stat before {};
    ASSERT_EQ(stat("rom.gb", &before), 0);
    std::string bytes = ReadFile("rom.gb");

    RecordingGauge gauge;
    int32_t lineCount = 0;
    ASSERT_TRUE(test::RunRom("rom.gb", gauge, lineCount).ok());
    EXPECT_EQ(lineCount, 3);

    struct stat after {};
    ASSERT_EQ(stat("rom.gb", &after), 0);
    EXPECT_EQ(ReadFile("rom.gb"), bytes);
    // The nanoseconds count too: a rewrite with the same bytes within the same second would leave
    // the contents and tv_sec equal.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// A sparse file of `size` bytes with a valid entry word.
void MakeSparseRom(const char* path, uint64_t size)
{
    WriteFile(path, MakeRom(0x150, {0x00}));
    // truncate extends the file with a hole that reads as zeros, so gigabytes take almost no disk
    // space. Sizes past 4 GiB need the 64-bit parameter.
    ASSERT_EQ(truncate(path, off_t(size)), 0) << "sparse files not supported here";
}

struct FailureCase {
    const char* name;
    std::function<void()> setup;  // runs in the test's folder, which holds "temp.txt" = "OLD\r\n"
    const char* rom;
    // nullopt marks a failure that is not an I/O error, here the refused gauge maximum; the
    // outcome's path must then be empty.
    std::optional<int> ioCode;
    const char* message;
    bool gaugeShown;              // whether the run got as far as showing the gauge
    std::optional<std::string> listingAfter;  // nullopt: not checked
    const char* failedFile = nullptr;  // the I/O error's Path(); nullptr: `rom` as given
};

// Every failure leaves LineCount at 0, keeps the gauge shown once it was,
// holds no descriptor, and lets the next run create the listing again.
TEST(DisassembleRom, FailuresBeforeTheFirstLine)
{
    // The rows show how far a run gets. A ROM that cannot be opened, or is too short for the entry
    // word at 0x102 and 0x103, fails before the gauge is shown. A size over 2147483647 is refused
    // with the gauge up and the old listing untouched. An entry word at or past the end fails only
    // once the listing has been created, so temp.txt is left empty.
    const FailureCase cases[] = {
        {"missing ROM", [] {}, "absent.gb", 2, "File non trovato", false, "OLD\r\n"},
        {"missing folder", [] {}, "nowhere/absent.gb", 3, "Nome file non valido", false, "OLD\r\n"},
        {"path through a file", [] { WriteFile("plain", std::string("x")); }, "plain/rom.gb", 3,
         "Nome file non valido", false, "OLD\r\n"},
        {"directory", [] { mkdir("folder.gb", 0755); }, "folder.gb", 5, "Accesso al file negato", false, "OLD\r\n"},
        {"FIFO", [] { ASSERT_EQ(mkfifo("pipe.gb", 0644), 0); }, "pipe.gb", 5, "Accesso al file negato", false, "OLD\r\n"},
        {"device", [] {}, "/dev/null", 5, "Accesso al file negato", false, "OLD\r\n"},
        {"dangling link", [] { ASSERT_EQ(symlink("gone.gb", "link.gb"), 0); }, "link.gb", 2, "File non trovato", false, "OLD\r\n"},
        {"empty file", [] { WriteFile("empty.gb", std::string()); }, "empty.gb", 100,
         "Lettura doppo la fine del file", false, "OLD\r\n"},
        {"0x103 bytes", [] { WriteFile("short.gb", std::vector<uint8_t>(0x103, 0x01)); }, "short.gb", 100,
         "Lettura doppo la fine del file", false, "OLD\r\n"},
        {"entry word equal to the size", [] { WriteFile("rom.gb", MakeRom(0x150, {}, 0x150)); }, "rom.gb", 100,
         "Lettura doppo la fine del file", true, ""},
        {"entry word past the end", [] { WriteFile("rom.gb", MakeRom(0xFFFF, {}, 0x104)); }, "rom.gb", 100,
         "Lettura doppo la fine del file", true, ""},
        {"listing is a directory",
         [] {
             // mkdir fails on a name in use, so the old listing goes first. The run then cannot
             // create its file, and the error names temp.txt instead of the ROM.
             unlink("temp.txt");
             mkdir("temp.txt", 0755);
             WriteFile("rom.gb", MakeRom(0x150, {0x00}));
         },
         "rom.gb", 5, "Accesso al file negato", true, std::nullopt, "temp.txt"},
        {"2 GiB", [] { MakeSparseRom("huge.gb", uint64_t(1) << 31); }, "huge.gb", std::nullopt,
         "Il valore deve essere tra 1 e 2147483647", true, "OLD\r\n"},
        {"just under 4 GiB", [] { MakeSparseRom("huge.gb", (uint64_t(1) << 32) - 1); }, "huge.gb", std::nullopt,
         "Il valore deve essere tra 1 e 2147483647", true, "OLD\r\n"},
        {"4 GiB and a little (would wrap to 0x200)", [] { MakeSparseRom("huge.gb", (uint64_t(1) << 32) + 0x200); },
         "huge.gb", std::nullopt, "Il valore deve essere tra 1 e 2147483647", true, "OLD\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile("temp.txt", std::string("OLD\r\n"));
        c.setup();
        int descriptors = test::OpenDescriptorCount();

        RecordingGauge gauge;
        int32_t lineCount = 0;
        Outcome outcome = test::RunRom(c.rom, gauge, lineCount);
        EXPECT_EQ(outcome.code, c.ioCode);
        EXPECT_EQ(outcome.text, c.message);
        EXPECT_EQ(outcome.path, c.ioCode ? std::string(c.failedFile ? c.failedFile : c.rom) : std::string());
        EXPECT_EQ(lineCount, 0);
        EXPECT_EQ(gauge.visible, c.gaugeShown);
        if (!c.gaugeShown) {
            EXPECT_TRUE(gauge.calls.empty());
        }
        if (c.listingAfter) {
            EXPECT_EQ(ReadFile("temp.txt"), *c.listingAfter);
        }
        EXPECT_EQ(test::OpenDescriptorCount(), descriptors);

        // The next run over a good ROM works and hides the gauge.
        rmdir("temp.txt");
        WriteFile("good.gb", MakeRom(0x150, {0x00}));
        lineCount = 0;
        ASSERT_TRUE(test::RunRom("good.gb", gauge, lineCount).ok());
        EXPECT_EQ(ReadFile("temp.txt"), "00000150  00        nop\r\n");
        EXPECT_FALSE(gauge.visible);
    }
}

TEST(DisassembleRom, FullDiskIsAnIoErrorWithTheLinesCounted)
{
    TempDir dir;
    WriteFile("rom.gb", MakeRom(0x150, {}, 0x150 + 100));
    RecordingGauge gauge;
    int32_t lineCount = 0;
    int descriptors = test::OpenDescriptorCount();
    // /dev/full takes the place of temp.txt and refuses writes with ENOSPC, which maps to 112. The
    // 100 nop lines of 25 bytes make only 2500 bytes, few enough to stay buffered until the close.
    Outcome outcome = test::RunRom("rom.gb", gauge, lineCount, {"/dev/full"});
    EXPECT_EQ(outcome.code, 112);
    EXPECT_EQ(outcome.path, "/dev/full");
    EXPECT_EQ(outcome.text, "Errore I/O 112");
    // The refused write comes to light when the listing is closed, after
    // every line was counted and the final addition made.
    EXPECT_EQ(lineCount, 101);
    EXPECT_TRUE(gauge.visible);
    EXPECT_EQ(test::OpenDescriptorCount(), descriptors);
}

// LineCount is a signed 32-bit count. A run that would take it past
// 2147483647 stops at the line that would, with the gauge's own words for
// the bound, and keeps every line it counted; LineCount starts high here so
// that no huge ROM is needed.
TEST(DisassembleRom, LineCountStopsAtItsLimit)
{
    // Read in two blocks: the bound may fall in either.
    std::vector<uint8_t> mixed = MakeRom(0x150, {}, (1u << 20) + 0x150 + 7);
    // Filling starts at 0x150 so that the entry word stays as set. From there on the file has 2^20
    // + 7 bytes, just over 1 MiB.
    test::FillRandom(mixed, 0x150, 5);
    const std::string mixedListing = test::ExpectedListing(mixed);
    const int32_t mixedLines = int32_t(std::count(mixedListing.begin(), mixedListing.end(), '\n'));

    const std::vector<uint8_t> nops = MakeRom(0x150, {}, 0x150 + 5);
    const std::string nopsListing = test::ExpectedListing(nops);

    const struct {
        const char* name;
        const std::vector<uint8_t>& rom;
        const std::string& expected;
        // How much LineCount can still grow before kMaxLineCount. A run needs its lines plus one:
        // five nops complete with 6, and with 5 they fail at the final addition with all five
        // lines kept.
        int32_t room;
        bool completes;
    } cases[] = {
        {"room for the lines and the final one", nops, nopsListing, 6, true},
        {"room for the lines only", nops, nopsListing, 5, false},
        {"room for three lines of five", nops, nopsListing, 3, false},
        {"no room", nops, nopsListing, 0, false},
        {"room for half of a ROM of two blocks", mixed, mixedListing, mixedLines / 2, false},
        {"room for all but one line of it", mixed, mixedListing, mixedLines - 1, false},
        {"room for all of it", mixed, mixedListing, mixedLines + 1, true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("rom.gb", c.rom);
        const int descriptors = test::OpenDescriptorCount();
        RecordingGauge gauge;
        const int32_t start = kMaxLineCount - c.room;
        int32_t lineCount = start;
        const Outcome outcome = test::RunRom("rom.gb", gauge, lineCount);
        const std::string listing = ReadFile("temp.txt");
        const std::string& expected = c.expected;
        // The start of the listing, whole lines only.
        EXPECT_EQ(expected.compare(0, listing.size(), listing), 0) << "not the start of the listing";
        EXPECT_TRUE(listing.empty() || listing.ends_with("\r\n"));
        const size_t lines = size_t(std::count(listing.begin(), listing.end(), '\n'));
        if (c.completes) {
            EXPECT_TRUE(outcome.ok()) << outcome.text;
            EXPECT_EQ(listing, expected);
            // Widened first, so that a count that had wrapped to a negative value gives a plain
            // mismatch instead of overflowing the subtraction.
            EXPECT_EQ(int64_t(lineCount) - start, int64_t(lines) + 1);
        } else {
            EXPECT_FALSE(outcome.code.has_value());
            EXPECT_EQ(outcome.text, "Il valore deve essere tra 1 e 2147483647");
            EXPECT_EQ(lineCount, kMaxLineCount);
            EXPECT_EQ(int64_t(lines), int64_t(c.room));
            EXPECT_TRUE(gauge.visible);
        }
        EXPECT_EQ(test::OpenDescriptorCount(), descriptors);
    }
}

TEST(DisassembleRom, NoDescriptorToSpareIsTooManyOpenFiles)
{
    TempDir dir;
    WriteFile("rom.gb", MakeRom(0x150, {0x00}));
    // The sanitizers' first check of an error object's type opens a pipe;
    // let that happen while a descriptor is still free.
    RecordingGauge warmUp;
    int32_t unused = 0;
    ASSERT_EQ(test::RunRom("absent.gb", warmUp, unused).code, 2);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit tight = saved;
    // The limit bounds descriptor numbers, not how many are open; the margin of eight leaves some
    // for the loop below to fill. Only the soft limit is lowered, so it can be raised back without
    // privileges.
    tight.rlim_cur = rlim_t(test::OpenDescriptorCount() + 8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers;
    // Takes the free numbers below the limit until open fails, so that the run cannot get one for
    // the ROM.
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);

    RecordingGauge gauge;
    int32_t lineCount = 0;
    Outcome outcome = test::RunRom("rom.gb", gauge, lineCount);

    // Descriptors and limit are given back before the outcome is checked: a failed ASSERT returns
    // at once and would leave the tests that follow unable to open files.
    for (int fd : fillers)
        close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(outcome.code, 4);
    EXPECT_EQ(outcome.text, "Troppi file aperti");
    EXPECT_TRUE(gauge.calls.empty());
    ASSERT_TRUE(test::RunRom("rom.gb", gauge, lineCount).ok());
}

TEST(DisassembleRom, UnreadableRomIsAccessDenied)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file: permission refusal cannot be produced";
    TempDir dir;
    WriteFile("rom.gb", MakeRom(0x150, {0x00}));
    ASSERT_EQ(chmod("rom.gb", 0), 0);
    RecordingGauge gauge;
    int32_t lineCount = 0;
    Outcome outcome = test::RunRom("rom.gb", gauge, lineCount);
    EXPECT_EQ(outcome.code, 5);
    // The open is refused before the gauge is shown, as with the other ROMs that cannot be opened.
    EXPECT_TRUE(gauge.calls.empty());
}

} // namespace
} // namespace tovik
