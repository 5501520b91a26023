// Symbol files: the reader's rules line by line, the names sdasgb takes (run
// through the real assembler and linker), the written form and file errors.
#include "hints/symbol_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "tests/support/sdcc_tools.h"
#include "tests/support/test_support.h"

namespace tovik {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// "bank:address name" with plain printf, for comparing and printing.
std::vector<std::string> Describe(const std::vector<Symbol>& symbols)
{
    std::vector<std::string> out;
    for (const Symbol& s : symbols) {
        char place[32];
        // The bank is printed without leading zeros and the address with four digits, so the line
        // "00:0150 Start" is expected back as "0:0150 Start". The casts match what %X takes from a
        // variable argument list.
        std::snprintf(place, sizeof place, "%X:%04X ", unsigned(s.bank), unsigned(s.address));
        // The name is added outside the buffer, so one of 255 characters is not cut to the 32
        // bytes of place.
        out.push_back(place + s.name);
    }
    return out;
}

// A row describes either a success, by its symbols, or a failure, by errorLine and message. Lines
// count from 1, which leaves 0 free to mean that the text must parse.
struct LineCase {
    const char* rule;
    std::string text;
    std::vector<std::string> symbols;  // Describe() of the result
    int errorLine = 0;                 // 0: no error
    std::string message = {};          // after "nomi.sym:LINE: "
};

TEST(SymbolFile, ReadsLinesByTheFormatsRules)
{
    // The longest name the assembler takes. One row uses it as it is and must pass; another adds a
    // "y" and must fail with 256 characters.
    const std::string x255(255, 'x');
    const LineCase cases[] = {
        {"one line", "00:0150 Start\n", {"0:0150 Start"}},
        {"CR LF and LF mixed", "00:0150 Start\r\n01:4000 Altro\n02:4001 Terzo\r\n",
         {"0:0150 Start", "1:4000 Altro", "2:4001 Terzo"}},
        {"last line without a line end", "00:0150 Start\n00:0153 Fine", {"0:0150 Start", "0:0153 Fine"}},
        {"last line CR without LF", "00:0150 Start\r", {"0:0150 Start"}},
        {"comments: whole line, after the name, against the name",
         "; intestazione\n00:0150 Start ; dopo il nome\n00:0151 Next;attaccato\n  ;\n",
         {"0:0150 Start", "0:0151 Next"}},
        {"blank lines", "\n   \n\t\n\r\n", {}},
        {"empty text", "", {}},
        {"lines of one token are ignored", "[labels]\n00:0150\nStart\n00:0151 ; solo il posto\n", {}},
        {"spaces and tabs around and between", "  00:0150\t \tStart \t\n", {"0:0150 Start"}},
        {"1 to 4 hex digits, either case",
         "0:150 A1\n1:4a12 b2\nFF:7FFF C3\n0100:4000 d4\n01Ff:4000 E5\nffff:ffff f6\n",
         {"0:0150 A1", "1:4A12 b2", "FF:7FFF C3", "100:4000 d4", "1FF:4000 E5", "FFFF:FFFF f6"}},
        {"several names at one place, in file order", "01:4000 Primo\n01:4000 Secondo\n00:0150 Start\n01:4000 Terzo\n",
         {"1:4000 Primo", "1:4000 Secondo", "0:0150 Start", "1:4000 Terzo"}},
        {"the same line twice", "00:0150 Start\n00:0150 Start\n", {"0:0150 Start", "0:0150 Start"}},
        {"local names", "00:0150 Main\n00:0155 Main.loop\n00:0158 Main.loop.1\n",
         {"0:0150 Main", "0:0155 Main.loop", "0:0158 Main.loop.1"}},
        {"RAM, I/O and bank places outside the ROM windows are kept",
         "00:C000 wram\n01:D000 wramx\n00:FF80 hram\n00:FF40 rLCDC\n01:0150 basso\n00:4000 tiny\n20:0000 mbc1\n",
         {"0:C000 wram", "1:D000 wramx", "0:FF80 hram", "0:FF40 rLCDC", "1:0150 basso", "0:4000 tiny",
          "20:0000 mbc1"}},
        {"a UTF-8 byte order mark at the start", "\xEF\xBB\xBF" "00:0150 Start\n", {"0:0150 Start"}},
        {"names sdasgb takes", "00:0001 $\n00:0002 .db\n00:0003 _x$1\n00:0004 citt\xC3\xA0\n00:0005 " + x255 + "\n",
         {"0:0001 $", "0:0002 .db", "0:0003 _x$1", "0:0004 citt\xC3\xA0", "0:0005 " + x255}},

        {"a third token", "00:0150 Start\n00:0151 Uno Due\n", {}, 2, "testo in più dopo il nome: \"Due\""},
        {"a third token after CR LF lines", "00:0150 Uno\r\n\r\n00:0151 Due Tre ; x\r\n", {}, 3,
         "testo in più dopo il nome: \"Tre\""},
        {"no colon", "; c\n0150 Start\n", {}, 2,
         "atteso banco:indirizzo in esadecimale prima del nome, trovato \"0150\""},
        {"no bank", ":0150 Start", {}, 1, "banco non valido (da 1 a 4 cifre esadecimali): \":0150\""},
        {"bank of 5 digits", "00:0150 Uno\n00001:0150 Due", {}, 2,
         "banco non valido (da 1 a 4 cifre esadecimali): \"00001:0150\""},
        {"bank with a prefix", "0x01:4000 Uno", {}, 1, "banco non valido (da 1 a 4 cifre esadecimali): \"0x01:4000\""},
        {"no address", "00: Start", {}, 1, "indirizzo non valido (da 1 a 4 cifre esadecimali): \"00:\""},
        {"address of 5 digits", "00:00150 Start", {}, 1,
         "indirizzo non valido (da 1 a 4 cifre esadecimali): \"00:00150\""},
        {"address not hex", "00:01G0 Start", {}, 1, "indirizzo non valido (da 1 a 4 cifre esadecimali): \"00:01G0\""},
        {"address with a prefix", "00:$150 Start", {}, 1,
         "indirizzo non valido (da 1 a 4 cifre esadecimali): \"00:$150\""},
        {"two colons", "00:01:50 Start", {}, 1, "indirizzo non valido (da 1 a 4 cifre esadecimali): \"00:01:50\""},
        {"a lone CR is no line end", "00:0150\rStart Altro\n", {}, 1,
         "indirizzo non valido (da 1 a 4 cifre esadecimali): \"00:0150\\x0DStart\""},
        {"name starting with a digit", "00:0150 1up", {}, 1,
         "un nome deve cominciare con una lettera, \"_\", \".\" o \"$\": \"1up\""},
        {"name starting with a non-ASCII letter", "00:0150 \xC3\xA0x", {}, 1,
         "un nome deve cominciare con una lettera, \"_\", \".\" o \"$\": \"\xC3\xA0x\""},
        {"character sdasgb does not take", "00:0150 foo@bar", {}, 1,
         "carattere non ammesso nel nome (\"@\"): \"foo@bar\""},
        {"control character in a name", "00:0150 a\x01z", {}, 1,
         "carattere non ammesso nel nome (\"\\x01\"): \"a\\x01z\""},
        {"register", "00:0150 Start\n00:0151 hl\n", {}, 2, "nome riservato a un registro o a una condizione: \"hl\""},
        {"condition in capitals", "00:0151 NZ", {}, 1, "nome riservato a un registro o a una condizione: \"NZ\""},
        {"hexadecimal number", "00:0151 $$10", {}, 1, "nome riservato all'assembler: \"$$10\""},
        {"location counter", "00:0151 .", {}, 1, "nome riservato all'assembler: \".\""},
        {"the assembler's own symbol", "00:0151 .__.ABS.", {}, 1, "nome riservato all'assembler: \".__.ABS.\""},
        {"the linker's area symbol", "00:0151 s__CODE", {}, 1, "nome riservato all'assembler: \"s__CODE\""},
        {"name of 256 characters", "00:0151 " + x255 + "y", {}, 1,
         "nome troppo lungo per l'assembler (256 caratteri, al massimo 255): \"" + std::string(60, 'x') +
             "\"\xE2\x80\xA6"},
        {"one name at two places", "00:0150 Start\n\n00:0160 Start\n", {}, 3,
         "il nome \"Start\" è già assegnato a un altro indirizzo (riga 1)"},
        {"one name in two banks", "01:4000 X\n00:0150 Y\n02:4000 X\n", {}, 3,
         "il nome \"X\" è già assegnato a un altro indirizzo (riga 1)"},
        {"error after a byte order mark", "\xEF\xBB\xBF" "00 Start\n", {}, 1,
         "atteso banco:indirizzo in esadecimale prima del nome, trovato \"00\""},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.rule);
        try {
            std::vector<Symbol> symbols = ParseSymbolFile(c.text, "nomi.sym").names;
            // Reached when nothing was thrown, so a row that expects an error fails here, and its
            // expected line is printed.
            EXPECT_EQ(c.errorLine, 0) << "no error";
            EXPECT_EQ(Describe(symbols), c.symbols);
        } catch (const SymbolFileError& error) {
            // A row that should have parsed also lands here when it throws; its errorLine of 0
            // then fails against the real line. The line is checked twice, as a number and inside
            // the text.
            EXPECT_EQ(error.Line(), c.errorLine);
            EXPECT_EQ(std::string(error.what()), "nomi.sym:" + std::to_string(c.errorLine) + ": " + c.message);
        }
    }
}

TEST(SymbolFile, ErrorMessagesCutLongTokensOnACharacterBoundary)
{
    // 59 ASCII bytes then "à": the cut at 60 bytes would split it.
    std::string name = "a" + std::string(58, 'b') + "\xC3\xA0" + std::string(10, 'c');
    // The name is 71 bytes long, and its two-byte character fills bytes 60 and 61. Cutting at 60
    // would leave half of it, so the message must step back and show 59 bytes.
    try {
        ParseSymbolFile("00:0150 x " + name + "\n", "f.sym");
        ADD_FAILURE() << "no error";
    } catch (const SymbolFileError& error) {
        // The ellipsis stands outside the quotes: they hold only the name's characters.
        EXPECT_EQ(std::string(error.what()),
                  "f.sym:1: testo in più dopo il nome: \"" + name.substr(0, 59) + "\"\xE2\x80\xA6");
    }
}

// ---- Ranges: "BB:AAAA .kind:LEN" lines ----

// "bank:address kind length" with plain printf.
std::vector<std::string> Describe(const std::vector<SymbolRange>& ranges)
{
    // Indexed by the number behind RangeKind, so the order here must follow the enum's: code,
    // data, text, image. A kind added to the enum needs its word here too, or the lookup reads
    // past the array.
    static const char* const kKinds[] = {"code", "data", "text", "image"};
    std::vector<std::string> out;
    for (const SymbolRange& r : ranges) {
        char line[64];
        // The length is hexadecimal without leading zeros, so ".data:0000000001" is described as
        // "data 1". The suffix appears just for a range with onePlane set.
        std::snprintf(line, sizeof line, "%X:%04X %s %X%s", unsigned(r.bank), unsigned(r.address),
                      kKinds[int(r.kind)], unsigned(r.length), r.onePlane ? " 1bpp" : "");
        out.push_back(line);
    }
    return out;
}

// Like LineCase, with ranges and names listed apart. names defaults to empty, so a success row
// that leaves it out also asserts that no range line slipped in among the names.
struct RangeCase {
    const char* rule;
    std::string text;
    std::vector<std::string> ranges;  // Describe() of the ranges
    std::vector<std::string> names = {};
    int errorLine = 0;                // 0: no error
    std::string message = {};         // after "nomi.sym:LINE: "
};

TEST(SymbolFile, ReadsRangesApartFromNames)
{
    // A second token that starts with a dot and holds a colon is a range: ".:10" fails as an
    // unknown kind, while "code:3" is tried as a name and fails on its colon. The field after the
    // length matters in one case, the exact text 1bpp on an image; 1BPP, 1bppx and 1bpp on data
    // are ignored.
    const RangeCase cases[] = {
        {"each kind", "00:0150 .code:3\n01:4000 .data:10\n02:4100 .text:2\n03:7FF0 .image:800\n",
         {"0:0150 code 3", "1:4000 data 10", "2:4100 text 2", "3:7FF0 image 800"}},
        {"ranges are not names, names keep their order",
         "00:0150 Start\n00:0150 .code:3\n01:4000 Tiles\n01:4000 .image:200 ; tiles\n00:0153 Loop\n",
         {"0:0150 code 3", "1:4000 image 200"}, {"0:0150 Start", "1:4000 Tiles", "0:0153 Loop"}},
        {"one digit, either case, leading zeros past 8 digits",
         "00:0000 .data:f\n00:0010 .data:aB\n00:0100 .data:0000000001\n",
         {"0:0000 data F", "0:0010 data AB", "0:0100 data 1"}},
        {"the longest length", "00:0000 .code:FFFFFFFF\n", {"0:0000 code FFFFFFFF"}},
        {"further fields after another colon are ignored",
         "01:4000 .image:800:tiles\n01:4800 .text:20:\n01:4900 .data:4:a:b:c\n",
         {"1:4000 image 800", "1:4800 text 20", "1:4900 data 4"}},
        {"1bpp makes an image of one plane, nothing else",
         "01:4000 .image:300:1bpp\n01:4300 .image:8:1BPP\n01:4400 .data:8:1bpp\n01:4500 .image:8:1bppx\n",
         {"1:4000 image 300 1bpp", "1:4300 image 8", "1:4400 data 8", "1:4500 image 8"}},
        {"places outside the ROM are kept", "00:C000 .data:100\n00:FF80 .code:7F\n",
         {"0:C000 data 100", "0:FF80 code 7F"}},
        {"CR LF and tabs", "\t00:0150\t.code:3\r\n", {"0:0150 code 3"}},

        {"unknown kind", "00:0150 Start\n00:0150 .foo:10\n", {}, {}, 2,
         "tipo di intervallo sconosciuto (attesi .code, .data, .text o .image): \".foo:10\""},
        {"kinds are lower case", "00:0150 .CODE:10", {}, {}, 1,
         "tipo di intervallo sconosciuto (attesi .code, .data, .text o .image): \".CODE:10\""},
        {"a colon alone after the dot", "00:0150 .:10", {}, {}, 1,
         "tipo di intervallo sconosciuto (attesi .code, .data, .text o .image): \".:10\""},
        {"no length", "00:0150 .code:", {}, {}, 1,
         "lunghezza non valida (da 1 a FFFFFFFF in esadecimale): \".code:\""},
        {"empty length before further fields", "00:0150 .code::tiles", {}, {}, 1,
         "lunghezza non valida (da 1 a FFFFFFFF in esadecimale): \".code::tiles\""},
        {"length not hex", "00:0150 .data:1G", {}, {}, 1,
         "lunghezza non valida (da 1 a FFFFFFFF in esadecimale): \".data:1G\""},
        {"length with a prefix", "00:0150 .data:$10", {}, {}, 1,
         "lunghezza non valida (da 1 a FFFFFFFF in esadecimale): \".data:$10\""},
        {"length past 32 bits", "00:0150 .data:100000000", {}, {}, 1,
         "lunghezza non valida (da 1 a FFFFFFFF in esadecimale): \".data:100000000\""},
        {"length zero", "00:0150 .text:0", {}, {}, 1, "un intervallo non può avere lunghezza zero: \".text:0\""},
        {"length zero in many digits", "00:0150 .image:0000:x", {}, {}, 1,
         "un intervallo non può avere lunghezza zero: \".image:0000:x\""},
        {"a third token", "00:0150 .code:3 Start", {}, {}, 1, "testo in più dopo l'intervallo: \"Start\""},
        {"the place as on a name line", "00:01G0 .code:3", {}, {}, 1,
         "indirizzo non valido (da 1 a 4 cifre esadecimali): \"00:01G0\""},
        {"no place", "0150 .code:3", {}, {}, 1,
         "atteso banco:indirizzo in esadecimale prima del nome, trovato \"0150\""},
        {"without the dot it is a name", "00:0150 code:3", {}, {}, 1,
         "carattere non ammesso nel nome (\":\"): \"code:3\""},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.rule);
        try {
            // One call fills both lists, so the two comparisons below look at the same parse of
            // the same text.
            SymbolFileContents contents = ParseSymbolFile(c.text, "nomi.sym");
            EXPECT_EQ(c.errorLine, 0) << "no error";
            EXPECT_EQ(Describe(contents.ranges), c.ranges);
            EXPECT_EQ(Describe(contents.names), c.names);
        } catch (const SymbolFileError& error) {
            EXPECT_EQ(error.Line(), c.errorLine);
            EXPECT_EQ(std::string(error.what()), "nomi.sym:" + std::to_string(c.errorLine) + ": " + c.message);
        }
    }
}

// A run of equal, non-zero hint flags: ROM offsets [start, end).
struct FlagRun {
    uint64_t start;
    // One past the last byte, so the length is end - start and a neighbouring run begins at
    // exactly this offset.
    uint64_t end;
    uint8_t flags;
    // EXPECT_EQ on two vectors of runs compares them element by element through this operator.
    bool operator==(const FlagRun&) const = default;
};

// Lets a failed comparison print runs such as [150,151)=3 instead of raw bytes. The flags go
// through unsigned because a uint8_t would be written as a character.
std::ostream& operator<<(std::ostream& out, const FlagRun& run)
{
    return out << std::hex << "[" << run.start << "," << run.end << ")=" << unsigned(run.flags);
}

// Turns one flag per ROM byte into a short list that can be written out by hand. The flags {0, 5,
// 5, 1} give {1, 3, 5} and {3, 4, 1}.
std::vector<FlagRun> Runs(const std::vector<uint8_t>& flags)
{
    std::vector<FlagRun> runs;
    for (size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] == 0)
            continue;
        // A run grows when this byte follows it directly and has the same flags. The check on end
        // is what splits {5, 0, 5} into two runs, since the zero between them was skipped without
        // a trace.
        if (!runs.empty() && runs.back().end == i && runs.back().flags == flags[i])
            ++runs.back().end;
        else
            runs.push_back({i, i + 1, flags[i]});
    }
    return runs;
}

TEST(SymbolFile, RangesMarkTheRomBytesTheyCover)
{
    constexpr uint8_t C = kHintCode, S = kHintStart, D = kHintData, T = kHintText, I = kHintImage;
    // IS is what the first byte of an image carries on top of D. That extra bit keeps two images
    // side by side apart, where equal flags would melt them into one.
    constexpr uint8_t IS = kHintImage | kHintImageStart, P = kHintOnePlane;
    struct Case {
        const char* rule;
        uint64_t romSize;
        std::vector<SymbolRange> ranges;
        std::vector<FlagRun> expected;
    };
    // Offsets follow from bank and address: bank 2 at 0x4100 is 2 * 0x4000 + 0x100 = 0x8100, and
    // bank 0x20 at 0x0010 is 0x80010. A length may pass the ROM's end and is cut there. With
    // 0x4080 + 0xFFFFFFFF the end would wrap round to 0x407F in 32 bits, before the start, so that
    // row also checks that the sum is made in a wider type.
    const Case cases[] = {
        {"code: an entry point at its first byte", 0x10000, {{0, 0x150, 3, RangeKind::Code}},
         {{0x150, 0x151, C | S}, {0x151, 0x153, C}}},
        {"data, text, image in banks 1 to 3", 0x10000,
         {{1, 0x4000, 0x10, RangeKind::Data}, {2, 0x4100, 2, RangeKind::Text}, {3, 0x7000, 4, RangeKind::Image}},
         {{0x4000, 0x4010, D}, {0x8100, 0x8102, D | T}, {0xF000, 0xF001, D | IS}, {0xF001, 0xF004, D | I}}},
        {"cut at the end of the ROM", 0x10000, {{3, 0x7FF0, 0x800, RangeKind::Image}},
         {{0xFFF0, 0xFFF1, D | IS}, {0xFFF1, 0x10000, D | I}}},
        {"two images side by side stay two, one of one plane", 0x8000,
         {{0, 0x1000, 0x10, RangeKind::Image}, {0, 0x1010, 8, RangeKind::Image, true}},
         {{0x1000, 0x1001, D | IS}, {0x1001, 0x1010, D | I}, {0x1010, 0x1011, D | IS | P}, {0x1011, 0x1018, D | I | P}}},
        {"cut at the end of a ROM of an odd size", 0x4100, {{1, 0x4080, 0xFFFFFFFF, RangeKind::Data}},
         {{0x4080, 0x4100, D}}},
        {"starting at the ROM's end", 0x4100, {{1, 0x4100, 1, RangeKind::Code}}, {}},
        {"banks past the ROM", 0x10000, {{4, 0x4000, 1, RangeKind::Code}, {0x100, 0x4000, 1, RangeKind::Data}}, {}},
        {"RAM and I/O", 0x10000,
         {{0, 0x8000, 1, RangeKind::Data}, {1, 0xA000, 1, RangeKind::Data}, {0, 0xC000, 1, RangeKind::Code},
          {0, 0xFF40, 1, RangeKind::Data}, {0, 0xFF80, 0x7F, RangeKind::Code}},
         {}},
        {"bank 0 above 0x3FFF: a 32 KiB ROM linked as one bank", 0x8000, {{0, 0x4000, 2, RangeKind::Data}},
         {{0x4000, 0x4002, D}}},
        {"a bank that MBC1 shows at 0x0000", 0x100000, {{0x20, 0x0010, 1, RangeKind::Code}},
         {{0x80010, 0x80011, C | S}}},
        {"a range runs on into the next bank", 0x10000, {{1, 0x7FFE, 4, RangeKind::Data}}, {{0x7FFE, 0x8002, D}}},
        {"overlapping ranges add up", 0x10000,
         {{0, 0x150, 4, RangeKind::Code}, {0, 0x152, 4, RangeKind::Text}},
         {{0x150, 0x151, C | S}, {0x151, 0x152, C}, {0x152, 0x154, C | D | T}, {0x154, 0x156, D | T}}},
        {"a whole ROM", 0x8000, {{0, 0, 0xFFFFFFFF, RangeKind::Code}}, {{0, 1, C | S}, {1, 0x8000, C}}},
        {"no ranges", 0x8000, {}, {}},
        {"an empty ROM", 0, {{0, 0, 1, RangeKind::Code}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // Starts with no flags, so AddRangeHints must itself bring them to the ROM's size, even
        // when there are no ranges.
        CodeHints hints;
        AddRangeHints(hints, c.ranges, c.romSize);
        EXPECT_EQ(hints.flags.size(), c.romSize);
        EXPECT_EQ(Runs(hints.flags), c.expected);
    }
}

TEST(SymbolFile, RangesAddToHintsAlreadyThere)
{
    CodeHints hints;
    // Already at the ROM's size, as after reading a code/data log, so this is the case where
    // ranges are laid over existing hints.
    hints.flags.assign(0x8000, 0);
    hints.flags[0x100] = kHintCode | kHintStart;  // from an emulator's log
    hints.flags[0x200] = kHintCode;
    // The text range covers 0x1FF and 0x200. The second byte was code and stays code, with data
    // and text added, so flags are joined and not replaced. The code range of 4 bytes starts on
    // the last ROM byte and shrinks to that one; 0x100 is touched by neither.
    AddRangeHints(hints, {{0, 0x1FF, 2, RangeKind::Text}, {0, 0x7FFF, 4, RangeKind::Code}}, 0x8000);
    EXPECT_EQ(Runs(hints.flags), (std::vector<FlagRun>{{0x100, 0x101, kHintCode | kHintStart},
                                                     {0x1FF, 0x200, kHintData | kHintText},
                                                     {0x200, 0x201, kHintCode | kHintData | kHintText},
                                                     {0x7FFF, 0x8000, kHintCode | kHintStart}}));
}

// ---- The names sdasgb takes, tried with the real sdasgb and sdldgb ----

// Runs a shell command in the current folder, its output appended to tools.log.
int Shell(const std::string& command)
{
    // The parentheses make the redirection hold for the whole command, and >> gathers the output
    // of several calls in one log.
    int status = std::system(("(" + command + ") >>tools.log 2>&1").c_str());
    // A tool ended by a signal has no exit status and gives -1, which the comparisons with 0 take
    // as a failure like any other.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The bytes an Intel HEX file puts in a 64 KiB space (0xFF elsewhere).
std::vector<uint8_t> LoadIntelHex(const std::string& path)
{
    // 0xFF differs from 0xC3, the opcode of jp, so a place the linker left empty cannot pass for a
    // jump.
    std::vector<uint8_t> memory(0x10000, 0xFF);
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // A record has at least 11 characters: the colon, two digits of count, four of address,
        // two of type and two of checksum.
        if (line.size() < 11 || line[0] != ':')
            continue;
        // Byte i of a record sits at characters 1 + 2i and 2 + 2i, after the colon. In
        // ":03400000C30001F9" the count is 3, the address 0x4000, the type 0, and the data C3 00
        // 01, a jp to 0x0100. The checksum is not looked at.
        auto byteAt = [&](size_t i) { return uint8_t(std::stoi(line.substr(1 + 2 * i, 2), nullptr, 16)); };
        unsigned count = byteAt(0);
        unsigned address = unsigned(byteAt(1)) << 8 | byteAt(2);
        // Type 0 is data; other records, such as the one that ends the file, put nothing in
        // memory.
        if (byteAt(3) != 0)
            continue;
        for (unsigned i = 0; i < count && address + i < memory.size(); ++i)
            memory[address + i] = byteAt(4 + i);
    }
    return memory;
}

// Assembles every name as a global label (at 0x0100 + i, jumped to from
// 0x4000 + 3i in the same file), reaches it from another file through
// .globl (jp at 0x8000 + 3i) and defines it as an equate of 0x2000 + i in a
// third file (jp at 0xC000 + 3i); links the three. True when everything
// assembles and links and every jp goes where it should; `log` says why not.
bool WorksAsLabel(const std::vector<std::string>& names, std::string& log)
{
    // The areas are absolute, so .org fixes where code lands and the jumps can later be found by
    // arithmetic instead of through a map file.
    std::string a = "\t.area NAMES (ABS)\n\t.org 0x0100\n";
    std::string b = "\t.area FROM_OTHER_FILE (ABS)\n\t.org 0x8000\n";
    std::string c = "\t.area EQUATES (ABS)\n\t.org 0xC000\n";
    // For i = 2 the label is at 0x0102, since the .db gives each earlier label one byte, and the
    // equate is 0x2002. Two names that the tools take for one thus show up as a duplicate or as a
    // jump to the wrong place.
    for (size_t i = 0; i < names.size(); ++i) {
        a += names[i] + "::\n\t.db 0\n";
        b += "\t.globl " + names[i] + "\n";
        c += names[i] + " = " + std::to_string(0x2000 + i) + "\n";
    }
    a += "\t.org 0x4000\n";
    // A jp is three bytes long, which gives the step of 3i. The jumps stand in a loop of their own
    // because in a.s they must come after the .org that follows the labels.
    for (const std::string& name : names) {
        a += "\tjp " + name + "\n";
        b += "\tjp " + name + "\n";
        c += "\tjp " + name + "\n";
    }
    WriteFile("a.s", a);
    WriteFile("b.s", b);
    WriteFile("c.s", c);
    // Shell() appends, and callers use this function many times in one folder, so an old log or an
    // old out.ihx would be taken for the result of this run.
    std::remove("tools.log");
    std::remove("out.ihx");
    // The chain stops at the first failure, so the linker is not run on a .rel left over from an
    // earlier set of names.
    bool built = Shell("sdasgb -o a.rel a.s") == 0 && Shell("sdasgb -o b.rel b.s") == 0 &&
                 Shell("sdasgb -o c.rel c.s") == 0 && Shell("sdldgb -n -i out.ihx a.rel b.rel c.rel") == 0;
    log = ReadFile("tools.log");
    // Matches both "Error" and "error", so a tool that reports one and still exits with 0 counts
    // as a failure.
    if (!built || log.find("rror") != std::string::npos)
        return false;
    std::vector<uint8_t> memory = LoadIntelHex("out.ihx");
    for (size_t i = 0; i < names.size(); ++i) {
        // Where each jump sits and where it must go: the label itself for the first two files, the
        // equate for the third.
        const std::pair<size_t, size_t> jumps[] = {{0x4000, 0x100 + i}, {0x8000, 0x100 + i}, {0xC000, 0x2000 + i}};
        for (auto [from, to] : jumps) {
            size_t at = from + 3 * i;
            // The operand is stored low byte first, so a jump to 0x0102 must read C3 02 01.
            if (memory[at] != 0xC3 || memory[at + 1] != uint8_t(to) || memory[at + 2] != uint8_t(to >> 8)) {
                log += names[i].substr(0, 40) + ": jp at " + std::to_string(at) + " goes elsewhere\n";
                return false;
            }
        }
    }
    return true;
}

TEST(IsAssemblerName, AcceptsExactlyTheNamesSdasgbTakesAsLabels)
{
    TempDir dir;
    // Must stop the test: without the tools WorksAsLabel() is false for whatever it is given, and
    // the rejected names below would seem confirmed.
    ASSERT_TRUE(test::SdccToolsFound({"sdasgb", "sdldgb"}));

    // These go through the tools together, so they must also stay distinct: "Start" and "start"
    // differ by case, and the two names of 255 characters by their last one. Several are chosen
    // for looking like something reserved, such as ".db", "nop" or "hl_".
    const std::vector<std::string> accepted = {
        "Start", "start", "_", "__", "_1", "x1", "$", "$a", "$ff", "a$", "x$y", "..", ".x", "._", ".__", ".__x",
        ".a1", "x.", "Main.loop", "Main.loop.2", "a.b", "a.", "hl.x", "hl_", "af2", "spx", "nzz", "bcd", "hlid",
        "i", "r", "ix", "iy", "pc", "f", "nop", "ld", "jp", "jr", "call", "ret", "reti", "stop", "ldh", "ldhl",
        "lda", "ldi", "ldd", "swap", ".db", ".dw", ".org", ".area", ".globl", ".if", "s_CODE", "s_x", "l_x",
        "s__DATA", "NAMES", "citt\xC3\xA0", "x\x80", "x\xFF", std::string(254, 'q') + "a", std::string(254, 'q') + "b",
    };
    for (const std::string& name : accepted)
        EXPECT_TRUE(IsAssemblerName(name)) << name;
    std::string log;
    // The other half of the check: what IsAssemblerName() accepts has to build and link for real,
    // or an export using the name would fail later.
    EXPECT_TRUE(WorksAsLabel(accepted, log)) << log;

    struct Rejected {
        std::string name;
        std::string alongside = {};  // another label that shows the fault
    };
    // The name of 256 characters comes with its own first 255, so the two clash if the rest is
    // dropped. The register and condition names appear in capitals and mixed case too, because
    // they are reserved in either.
    const std::vector<Rejected> rejected = {
        {"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"h"}, {"l"}, {"af"}, {"bc"}, {"de"}, {"hl"}, {"sp"}, {"hli"}, {"hld"},
        {"z"}, {"nz"}, {"nc"}, {"A"}, {"HL"}, {"Hl"}, {"hLd"}, {"Nz"}, {"SP"}, {"AF"},
        {"1up"}, {"0x10"}, {"1$"}, {"$$"}, {"$$1"}, {"$$x"}, {"."}, {".__.ABS."}, {".__.CPU."}, {".__.H$L."},
        {"s__CODE"}, {"l__CODE"}, {"\xC3\xA0x"}, {"x-y"}, {"x@y"}, {"x#y"}, {"x?y"}, {"x'y"}, {"x+y"}, {"x,y"},
        {"x(y"}, {"x:y"}, {"x=y"},
        {std::string(256, 'q'), std::string(255, 'q')},
    };
    for (const Rejected& r : rejected) {
        SCOPED_TRACE(r.name.substr(0, 40));
        EXPECT_FALSE(IsAssemblerName(r.name));
        // One name at a time, as a single bad name fails the whole build and would hide another
        // that the tools do take.
        std::vector<std::string> names = {r.name};
        if (!r.alongside.empty())
            names.push_back(r.alongside);
        EXPECT_FALSE(WorksAsLabel(names, log)) << "sdasgb takes it";
    }
    // Not tried with the tools, since without a name there is no label to write.
    EXPECT_FALSE(IsAssemblerName(""));
}

// ---- Writing ----

TEST(SymbolFile, WritesSortedByBankThenAddressWithEvenDigitCounts)
{
    // Three names share 01:4A12 and must keep the order given here, second, third, fourth, which
    // is not alphabetical; a sort that does not keep equal places in order would break this.
    std::vector<Symbol> symbols = {
        {0x100, 0x4000, "big"},   {1, 0x4A12, "b1_second"}, {0, 0x0150, "Start"}, {1, 0x4000, "b1"},
        {0xFFFF, 0x7FFF, "top"},  {1, 0x4A12, "b1_third"},  {0, 0xC000, "wram"},  {0x1FF, 0x4000, "last"},
        {0xFF, 0x4000, "ff"},     {0, 0x0000, "rst0"},      {1, 0x4A12, "b1_fourth"}, {0x10000, 0x4000, "huge"},
    };
    // The bank has at least two digits and is padded to an even count: 1 becomes 01, 0x100 becomes
    // 0100, 0x10000 becomes 010000. Sorting goes by the bank's number, so 0100 comes after FF,
    // although as text it would come before.
    EXPECT_EQ(FormatSymbolFile(symbols),
              "00:0000 rst0\n"
              "00:0150 Start\n"
              "00:C000 wram\n"
              "01:4000 b1\n"
              "01:4A12 b1_second\n"
              "01:4A12 b1_third\n"
              "01:4A12 b1_fourth\n"
              "FF:4000 ff\n"
              "0100:4000 big\n"
              "01FF:4000 last\n"
              "FFFF:7FFF top\n"
              "010000:4000 huge\n");
    EXPECT_EQ(FormatSymbolFile({}), "");
}

TEST(SymbolFile, ReadsBackWhatItWrites)
{
    std::vector<Symbol> symbols = {
        {2, 0x4000, "Main.loop"}, {0, 0x0150, "Start"}, {2, 0x4000, "Main"}, {0x1FF, 0x7FFF, "x\xC3\xA8"},
    };
    // Written out by index: Start moves to the front, and Main.loop stays before Main because both
    // are at 02:4000 and were given in that order.
    std::vector<Symbol> sorted = {symbols[1], symbols[0], symbols[2], symbols[3]};
    EXPECT_EQ(Describe(ParseSymbolFile(FormatSymbolFile(symbols), "x.sym").names), Describe(sorted));
}

// ---- Reading from disk ----

TEST(SymbolFile, ReadsAFile)
{
    TempDir dir;
    // CR LF line ends on disk must survive the read and still be taken as line ends, with no CR
    // left on the names.
    WriteFile("game.sym", std::string("; rgblink\r\n00:0150 Start\r\n01:4000 Bank1\r\n"));
    int descriptors = test::OpenDescriptorCount();
    EXPECT_EQ(Describe(ReadSymbolFile("game.sym").names), (std::vector<std::string>{"0:0150 Start", "1:4000 Bank1"}));
    EXPECT_EQ(test::OpenDescriptorCount(), descriptors);

    // Fails in the parser and not on opening, so the last descriptor check covers a file that was
    // read and then refused. The message must carry the path as passed.
    WriteFile("bad.sym", std::string("00:0150 Start\n00:0151 hl\n"));
    try {
        ReadSymbolFile(dir.File("bad.sym"));
        ADD_FAILURE() << "no error";
    } catch (const SymbolFileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  dir.File("bad.sym") + ":2: nome riservato a un registro o a una condizione: \"hl\"");
    }
    EXPECT_EQ(test::OpenDescriptorCount(), descriptors);
}

TEST(SymbolFile, FileErrorsAreTheProgramsIoErrors)
{
    struct Case {
        const char* name;
        // Prepares the path inside the case's own folder, so it is called after the TempDir is
        // made and not while the table is built.
        std::function<void()> setup;
        const char* path;
        int code;
        const char* text;
    };
    // Opening a FIFO to read normally waits for a writer, and /dev/zero has no end, so both must
    // be refused instead of read or the test would hang. A missing file gives code 2 and a missing
    // folder 3; a link counts by its target, so a dangling one is a missing file.
    const Case cases[] = {
        {"missing file", [] {}, "absent.sym", 2, "File non trovato"},
        {"missing folder", [] {}, "nowhere/absent.sym", 3, "Nome file non valido"},
        {"directory", [] { mkdir("folder.sym", 0755); }, "folder.sym", 5, "Accesso al file negato"},
        {"FIFO", [] { ASSERT_EQ(mkfifo("pipe.sym", 0644), 0); }, "pipe.sym", 5, "Accesso al file negato"},
        {"device", [] {}, "/dev/zero", 5, "Accesso al file negato"},
        {"dangling link", [] { ASSERT_EQ(symlink("gone.sym", "link.sym"), 0); }, "link.sym", 2, "File non trovato"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so a pipe or link made for one is not there for the next.
        TempDir dir;
        c.setup();
        // Taken after setup, so the comparison at the end of the loop body measures the failed
        // read and nothing else.
        int descriptors = test::OpenDescriptorCount();
        try {
            ReadSymbolFile(c.path);
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& error) {
            EXPECT_EQ(error.Code(), c.code);
            EXPECT_EQ(std::string(error.what()), c.text);
        }
        EXPECT_EQ(test::OpenDescriptorCount(), descriptors);
    }
}

} // namespace
} // namespace tovik
