// tovik-dump: the window's listing on standard output, its errors and usage.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "engine/disassembler.h"
#include "tests/support/recorders.h"
#include "tests/support/test_support.h"

namespace tovik {
namespace {

using test::MakeRom;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

struct Result {
    int exitCode;
    std::string out;
    std::string err;
};

// Runs tovik-dump with `arguments` (shell syntax) in the current folder.
Result Dump(const std::string& arguments, const std::string& redirect = "> out.bin")
{
    std::string command = std::string("'") + TOVIK_DUMP_PATH + "' " + arguments + " " + redirect + " 2> err.txt";
    int status = std::system(command.c_str());
    Result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", ReadFile("err.txt")};
    if (redirect == "> out.bin")
        result.out = ReadFile("out.bin");
    return result;
}

std::string WindowListing(const std::string& rom)
{
    test::RecordingGauge gauge;
    int32_t lineCount = 0;
    DisassembleRom(rom, gauge, lineCount);
    return ReadFile("temp.txt");
}

std::vector<uint8_t> SampleRom()
{
    std::vector<uint8_t> rom = MakeRom(0x150, {}, 40000);
    for (size_t i = 0x150; i < rom.size(); ++i)
        rom[i] = uint8_t(i * 37 + (i >> 7));
    return rom;
}

TEST(TovikDump, WritesTheWindowsListingByteForByte)
{
    TempDir dir;
    WriteFile("game.gb", SampleRom());
    std::string listing = WindowListing("game.gb");

    Result toStdout = Dump("game.gb");
    EXPECT_EQ(toStdout.exitCode, 0);
    EXPECT_EQ(toStdout.err, "");
    EXPECT_EQ(toStdout.out, listing);

    Result toFile = Dump("game.gb -o copy.txt");
    EXPECT_EQ(toFile.exitCode, 0);
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(ReadFile("copy.txt"), listing);
}

TEST(TovikDump, FailuresPrintTheErrorWithItsFinalPeriod)
{
    TempDir dir;
    WriteFile("short.gb", std::string(0x50, 'x'));
    WriteFile("game.gb", SampleRom());
    const struct { const char* arguments; const char* err; } cases[] = {
        {"absent.gb", "tovik-dump: File non trovato.\n"},
        {"nowhere/absent.gb", "tovik-dump: Nome file non valido.\n"},
        {"short.gb", "tovik-dump: Lettura doppo la fine del file.\n"},
        {".", "tovik-dump: Accesso al file negato.\n"},
        {"game.gb -o /dev/full", "tovik-dump: Errore I/O 112.\n"},
        {"game.gb -o nowhere/out.txt", "tovik-dump: Nome file non valido.\n"},
    };
    for (const auto& c : cases) {
        Result result = Dump(c.arguments);
        EXPECT_EQ(result.exitCode, 1) << c.arguments;
        EXPECT_EQ(result.err, c.err) << c.arguments;
    }
    Result full = Dump("game.gb", "> /dev/full");
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "tovik-dump: Errore I/O 112.\n");
}

TEST(TovikDump, WrongArgumentsPrintTheUsage)
{
    TempDir dir;
    for (const char* arguments : {"", "a.gb b.gb", "a.gb -o", "--bogus a.gb", "a.gb -o x -o y"}) {
        Result result = Dump(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments;
        EXPECT_NE(result.err.find("Uso: tovik-dump ROM [-o FILE]"), std::string::npos) << arguments;
    }
    Result help = Dump("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("-o FILE"), std::string::npos);
}

TEST(TovikDump, VersionIsTheWindowsVersion)
{
    TempDir dir;
    Result version = Dump("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "tovik-dump 1.0\n");  // the window says "Tovik v1.0"
    EXPECT_EQ(version.err, "");
}

TEST(TovikDump, ReaderThatStopsEarlyEndsItQuietly)
{
    TempDir dir;
    WriteFile("game.gb", SampleRom());  // a listing far larger than a pipe holds
    Result result = Dump("game.gb", "| head -n 2 > out.bin");
    EXPECT_EQ(result.exitCode, 0);  // head's status
    EXPECT_EQ(result.err, "");
    std::string listing = WindowListing("game.gb");
    size_t twoLines = listing.find('\n', listing.find('\n') + 1) + 1;
    EXPECT_EQ(ReadFile("out.bin"), listing.substr(0, twoLines));
}

} // namespace
} // namespace tovik
