// Emulator code/data logs: the CRC-32 against published check values, each
// format's flags turned into hints, every error's text, and reading a file.
// The logs are put together here byte by byte, as each format lays them out.
#include "hints/code_data_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "tests/support/test_support.h"

namespace tovik {
namespace {

using test::TempDir;
using test::WriteFile;

// C | S marks the first byte of an instruction and C alone an operand byte, so {C | S, C, C} below
// stands for one instruction of three bytes. D marks data, and 0 a byte for which there is no
// hint.
constexpr uint8_t C = kHintCode, S = kHintStart, D = kHintData;

// A ROM whose CRC-32 is the published check value of CRC-32/ISO-HDLC.
const std::string kCheckText = "123456789";
constexpr uint32_t kCheckCrc = 0xCBF43926;
// Nine bytes, 0x31 to 0x39, that also decode as Game Boy code: 31 32 33 is ld sp,3332, 34 and 35
// are one byte long, 36 37 is ld (hl),37. The expected starts below rest on these lengths, and the
// error texts on the count of 9.
const std::vector<uint8_t> kRom(kCheckText.begin(), kCheckText.end());

// char(n) keeps the low 8 bits, so the shifts give the bytes from lowest to highest: 0xCBF43926
// becomes 26 39 F4 CB. The braces build a string of exactly four characters, zero bytes included.
std::string Le32(uint32_t n)
{
    return {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
}

// A .NET BinaryWriter string: the byte count 7 bits at a time, low bits
// first, the top bit on every byte but the last; then the bytes.
std::string NetString(const std::string& s)
{
    std::string out;
    uint32_t n = uint32_t(s.size());
    // A length of 200 (0xC8) takes two bytes: the loop writes 0x80 | 0x48 = 0xC8 and leaves n at
    // 1, which follows as 01. Lengths below 0x80 skip the loop.
    for (; n >= 0x80; n >>= 7)
        out += char(0x80 | (n & 0x7F));
    // n is below 0x80 here, so the clear top bit ends the number. An empty string still gets this
    // byte, as a single 00.
    out += char(n);
    return out + s;
}

std::string Bytes(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The nine header bytes hold no flag count, so the number of flags is simply what follows them.
// Passing 8, 10 or no flags is therefore enough to make a log that disagrees with the ROM's size.
std::string MesenLog(uint32_t crc, const std::vector<uint8_t>& flags)
{
    return "CDLv2" + Le32(crc) + Bytes(flags);
}

struct Block {
    std::string name;
    std::string bytes;
};

// Count and lengths come from the arguments, so a log made here agrees with itself. Cases that
// need a false count or block length write those fields by hand with Le32.
std::string BizHawkLog(const std::vector<Block>& blocks)
{
    std::string log = NetString("BIZHAWK-CDL-2") + NetString("GB             ") + Le32(uint32_t(blocks.size()));
    for (const Block& b : blocks)
        log += NetString(b.name) + Le32(uint32_t(b.bytes.size())) + b.bytes;
    return log;
}

TEST(Crc32, MatchesPublishedCheckValues)
{
    auto crc = [](const std::string& s) {
        return Crc32(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    };
    EXPECT_EQ(crc(""), 0x00000000u);
    EXPECT_EQ(crc(kCheckText), kCheckCrc);
    EXPECT_EQ(crc("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    EXPECT_EQ(crc("a"), 0xE8B7BE43u);
}

struct FlagCase {
    const char* rule;
    std::vector<uint8_t> logged;  // the first ROM bytes' flags; the rest are 0
    std::vector<uint8_t> hints;   // the first bytes' hints; the rest are 0
};

std::vector<uint8_t> Padded(std::vector<uint8_t> v)
{
    // A log is accepted when it has one flag per ROM byte, so the short lists grow to 9 with
    // zeros. A list longer than 9 would be cut silently.
    v.resize(kRom.size(), 0);
    return v;
}

// Mesen's flags say that a byte is code but not where an instruction starts, so the starts come
// from decoding the ROM through a run. With {01, 01, 05, 01} the run begins at 31, whose operands
// would reach offset 2; the jump target flag 04 there starts a new instruction instead, giving C |
// S, C, C | S, C | S.
TEST(CodeDataLog, Mesen2FlagsBecomeHints)
{
    const FlagCase cases[] = {
        // The ROM "123456789": ld sp,3332 ; ld (hl-),a ... ; each run is
        // decoded through, whole instructions at a time.
        {"a run of code starts at its first byte", {0x01, 0x01, 0x01}, {C | S, C, C}},
        {"a run of one-byte instructions", {0x00, 0x00, 0x01, 0x01, 0x01}, {0, 0, C | S, C | S, C | S}},
        {"ld (hl),n (its operand the 7) then jr c", {0, 0, 0, 0, 0, 0x01, 0x01, 0x01}, {0, 0, 0, 0, 0, C | S, C, C | S}},
        {"two runs apart, each decoded through", {0x01, 0x00, 0x01, 0x01}, {C | S, 0, C | S, C | S}},
        {"a jump target inside a run", {0x01, 0x01, 0x05, 0x01}, {C | S, C, C | S, C | S}},
        {"a subroutine entry inside a run", {0x01, 0x09, 0x01}, {C | S, C | S, C | S}},
        {"data", {0x02, 0x02}, {D, D}},
        {"code read as data too is code", {0x03, 0x02, 0x01}, {C | S, D, C | S}},
        {"data then code", {0x02, 0x01, 0x01}, {D, C | S, C | S}},
        {"a jump target or entry that is not code says nothing", {0x04, 0x08, 0x0C}, {0, 0, 0}},
        {"flags this reader does not know are left out", {0xF0, 0xF1, 0xF2}, {0, C | S, D}},
        {"nothing logged", {}, {}},
        {"every byte", {0x01, 0x01, 0x02, 0x01, 0x09, 0x00, 0x03, 0x05, 0x02},
         {C | S, C, D, C | S, C | S, 0, C | S, C | S, D}},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.rule);
        CodeHints hints = ParseCodeDataLog(MesenLog(kCheckCrc, Padded(c.logged)), kRom, "gioco.cdl");
        EXPECT_EQ(hints.flags, Padded(c.hints));
    }
}

// BizHawk logs first bytes (01) apart from operand bytes (02), so the hints follow from the flags
// without decoding: a lone 02 stays C with no start. Code wins over data, so 06 gives C, while 04
// by itself gives D.
TEST(CodeDataLog, BizHawkFlagsBecomeHints)
{
    const FlagCase cases[] = {
        {"first byte and operands of an instruction", {0x01, 0x02, 0x02, 0x01}, {C | S, C, C, C | S}},
        {"data", {0x04, 0x04}, {D, D}},
        {"code read as data too is code", {0x05, 0x06, 0x07}, {C | S, C, C | S}},
        {"an operand without its first byte logged", {0x00, 0x02}, {0, C}},
        {"flags this reader does not know are left out", {0xF8, 0xF9, 0xFA, 0xFC}, {0, C | S, C, D}},
        {"nothing logged", {}, {}},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::string rom = Bytes(Padded(c.logged));
        CodeHints hints = ParseCodeDataLog(BizHawkLog({{"ROM", rom}}), kRom, "gioco.cdl");
        EXPECT_EQ(hints.flags, Padded(c.hints));
    }
}

TEST(CodeDataLog, BizHawkSkipsTheRamBlocksWhereverTheyAre)
{
    const std::string rom = Bytes(Padded({0x01, 0x02, 0x04}));
    const std::string name200(200, 'n');  // a name whose length takes two bytes
    // ROM stands first, last and in the middle, so skipping a block must move on by exactly its
    // stated length. The RAM blocks are full of 01 or 04 flags, which would change the result if
    // they were taken for the ROM's.
    const std::vector<Block> layouts[] = {
        {{"ROM", rom}, {"HRAM", std::string(0x7F, '\x01')}, {"WRAM", std::string(0x8000, '\x04')}},
        {{"WRAM", std::string(0x2000, '\x01')}, {"CartRAM", std::string(0x2000, '\x04')}, {"ROM", rom}},
        {{name200, std::string(300, '\x01')}, {"", ""}, {"ROM", rom}, {"rom", std::string(9, '\x01')}},
    };
    for (const auto& blocks : layouts) {
        SCOPED_TRACE(blocks.front().name.substr(0, 10));
        CodeHints hints = ParseCodeDataLog(BizHawkLog(blocks), kRom, "gioco.cdl");
        EXPECT_EQ(hints.flags, Padded({C | S, C, D}));
    }
}

TEST(CodeDataLog, EveryErrorSaysWhatIsWrong)
{
    // The count constructor is needed: a literal of zero bytes would end at the first one and give
    // an empty string.
    const std::string nine(9, '\0');
    const std::string head = NetString("BIZHAWK-CDL-2") + NetString("GB             ");
    const std::string unknown =
        "formato sconosciuto: non è un file CDL di Mesen 2 (\"CDLv2\") né di BizHawk "
        "(\"BIZHAWK-CDL-2\")";
    struct Case {
        const char* rule;
        std::string log;
        std::string message;  // after "gioco.cdl: "
    };
    // Counts and block lengths are read as signed 32-bit numbers: FFFFFFFB is reported as -5. A
    // name length of FF FF FF FF 07 comes to 2^31 - 1, a valid length that runs past the end,
    // while 80 80 80 80 08 is 2^31 and is refused as a length.
    const Case cases[] = {
        {"empty", "", unknown},
        {"another file", "\x89PNG\r\n\x1A\n", unknown},
        {"Mesen's older format", "CDLv1" + Le32(kCheckCrc) + nine, unknown},
        {"BizHawk's older format", NetString("BIZHAWK-CDL-1") + NetString("GB") + Le32(0), unknown},
        {"BizHawk's name without its length", "BIZHAWK-CDL-2" + NetString("GB") + Le32(0), unknown},
        {"magic cut short", "CDLv", unknown},

        {"Mesen: no CRC", "CDLv2", "il file CDL è troncato"},
        {"Mesen: CRC cut short", "CDLv2\x26\x39\xF4", "il file CDL è troncato"},
        {"Mesen: another ROM's CRC", MesenLog(0x12345678, std::vector<uint8_t>(9, 0)),
         "il file CDL è di un'altra ROM (CRC32 12345678 nel file CDL, CBF43926 della ROM)"},
        {"Mesen: the CRC the wrong way round", MesenLog(0x2639F4CB, std::vector<uint8_t>(9, 0)),
         "il file CDL è di un'altra ROM (CRC32 2639F4CB nel file CDL, CBF43926 della ROM)"},
        {"Mesen: fewer flags than ROM bytes", MesenLog(kCheckCrc, std::vector<uint8_t>(8, 1)),
         "il file CDL descrive 8 byte, ma la ROM ne ha 9"},
        {"Mesen: more flags than ROM bytes", MesenLog(kCheckCrc, std::vector<uint8_t>(10, 1)),
         "il file CDL descrive 10 byte, ma la ROM ne ha 9"},
        {"Mesen: no flags", MesenLog(kCheckCrc, {}), "il file CDL descrive 0 byte, ma la ROM ne ha 9"},

        {"BizHawk: no sub-type", NetString("BIZHAWK-CDL-2"), "il file CDL è troncato"},
        {"BizHawk: sub-type cut short", NetString("BIZHAWK-CDL-2") + "\x0F" "GB   ", "il file CDL è troncato"},
        {"BizHawk: count cut short", head + "\x01\x00", "il file CDL è troncato"},
        {"BizHawk: negative count", head + Le32(0xFFFFFFFF), "numero di blocchi non valido nel file CDL (-1)"},
        {"BizHawk: the most negative count", head + Le32(0x80000000),
         "numero di blocchi non valido nel file CDL (-2147483648)"},
        {"BizHawk: a count past the blocks there are", head + Le32(0x7FFFFFFF) + NetString("ROM") + Le32(9) + nine,
         "il file CDL è troncato"},
        {"BizHawk: negative block length", head + Le32(1) + NetString("WRAM") + Le32(0xFFFFFFFB),
         "un blocco del file CDL ha lunghezza negativa (-5)"},
        {"BizHawk: a block longer than the rest", head + Le32(1) + NetString("ROM") + Le32(0x7FFFFFFF) + nine,
         "il file CDL è troncato"},
        {"BizHawk: block length cut short", head + Le32(1) + NetString("ROM") + "\x09\x00", "il file CDL è troncato"},
        {"BizHawk: block name longer than the rest", head + Le32(1) + "\xFF\xFF\xFF\xFF\x07" "ROM",
         "il file CDL è troncato"},
        {"BizHawk: name length in more than 5 bytes", head + Le32(1) + "\x80\x80\x80\x80\x80\x00",
         "lunghezza di una stringa non valida nel file CDL"},
        {"BizHawk: name length of 2^31", head + Le32(1) + "\x80\x80\x80\x80\x08",
         "lunghezza di una stringa non valida nel file CDL"},
        {"BizHawk: name length cut short", head + Le32(1) + "\x83", "il file CDL è troncato"},
        {"BizHawk: no blocks", head + Le32(0), "il file CDL non ha un blocco \"ROM\""},
        {"BizHawk: RAM blocks only", BizHawkLog({{"WRAM", "ab"}, {"HRAM", "c"}}),
         "il file CDL non ha un blocco \"ROM\""},
        {"BizHawk: two ROM blocks", BizHawkLog({{"ROM", nine}, {"WRAM", ""}, {"ROM", nine}}),
         "il file CDL ha più di un blocco \"ROM\""},
        {"BizHawk: bytes after the last block", BizHawkLog({{"ROM", nine}}) + "x",
         "dati in più dopo l'ultimo blocco del file CDL"},
        {"BizHawk: a ROM block shorter than the ROM", BizHawkLog({{"ROM", std::string(8, '\x01')}}),
         "il file CDL descrive 8 byte, ma la ROM ne ha 9"},
        {"BizHawk: a ROM block longer than the ROM", BizHawkLog({{"ROM", std::string(0x4000, '\x01')}}),
         "il file CDL descrive 16384 byte, ma la ROM ne ha 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        try {
            // The result is dropped, as the call must throw. An exception of another type is not
            // caught here and fails the test.
            ParseCodeDataLog(c.log, kRom, "gioco.cdl");
            ADD_FAILURE() << "no error";
        } catch (const CodeDataLogError& error) {
            EXPECT_EQ(std::string(error.what()), "gioco.cdl: " + c.message);
        }
    }
}

TEST(CodeDataLog, ReadsAFile)
{
    // Comes first, because the bare file names below are meant to land in this folder: altro.cdl
    // is written by its bare name and read back through dir.File().
    TempDir dir;
    WriteFile("gioco.cdl", MesenLog(kCheckCrc, Padded({0x01, 0x02})));
    // Compared again after one good read and two failed ones, so a descriptor left open on the way
    // out of an error shows up as well.
    int descriptors = test::OpenDescriptorCount();
    EXPECT_EQ(ReadCodeDataLog("gioco.cdl", kRom).flags, Padded({C | S, D}));

    // Nine flags, so the size is right and the CRC is what is wrong. A CRC of 0 must still print
    // as eight digits.
    WriteFile("altro.cdl", MesenLog(0, Padded({})));
    try {
        ReadCodeDataLog(dir.File("altro.cdl"), kRom);
        ADD_FAILURE() << "no error";
    } catch (const CodeDataLogError& error) {
        EXPECT_EQ(std::string(error.what()), dir.File("altro.cdl") +
                                                 ": il file CDL è di un'altra ROM (CRC32 00000000 nel file CDL, "
                                                 "CBF43926 della ROM)");
    }

    try {
        ReadCodeDataLog("assente.cdl", kRom);
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& error) {
        // A missing file is an input/output error rather than a CodeDataLogError: code 2, and a
        // text without the file's name.
        EXPECT_EQ(error.Code(), 2);
        EXPECT_EQ(std::string(error.what()), "File non trovato");
    }
    EXPECT_EQ(test::OpenDescriptorCount(), descriptors);
}

} // namespace
} // namespace tovik
