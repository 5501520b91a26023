// tovik-dump: the window's listing on standard output, its errors and usage.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

TEST(TovikDumpAsm, WritesTheSourceFolderThatRebuildsTheRom)
{
    TempDir dir;
    const std::vector<uint8_t> rom = SampleRom();
    WriteFile("game.gb", rom);
    Result result = Dump("--asm out game.gb");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(std::system("make -s -C out > make.log 2>&1 && make -s -C out check ROM=game.gb >> make.log 2>&1"), 0)
        << ReadFile("make.log");
    EXPECT_EQ(ReadFile("out/rebuilt.gb"), std::string(rom.begin(), rom.end()));
    EXPECT_FALSE(std::filesystem::exists("temp.txt"));

    WriteFile("names.sym", "00:0150 Start\n");
    EXPECT_EQ(Dump("--sym names.sym --asm named game.gb").exitCode, 0);
    EXPECT_NE(("\n" + ReadFile("named/game.sym")).find("\n00:0150 Start\n"), std::string::npos);
}

TEST(TovikDumpAsm, FailuresPrintTheErrorAndLeaveNoFiles)
{
    TempDir dir;
    WriteFile("game.gb", SampleRom());
    WriteFile("empty.gb", std::string());
    WriteFile("bad.sym", "00:0150 Start\nnot a line\n");
    WriteFile("file", "x");
    ASSERT_EQ(std::system("mkfifo fifo.gb"), 0);
    const struct { const char* arguments; const char* err; } cases[] = {
        {"--asm out absent.gb", "tovik-dump: File non trovato.\n"},
        {"--asm out nowhere/absent.gb", "tovik-dump: Nome file non valido.\n"},
        {"--asm out empty.gb", "tovik-dump: Lettura doppo la fine del file.\n"},
        {"--asm out .", "tovik-dump: Accesso al file negato.\n"},
        {"--asm out fifo.gb", "tovik-dump: Accesso al file negato.\n"},
        {"--asm out --sym absent.sym game.gb", "tovik-dump: File non trovato.\n"},
        {"--asm file game.gb", "tovik-dump: Nome file non valido.\n"},
        {"--asm nowhere/out game.gb", "tovik-dump: Nome file non valido.\n"},
    };
    for (const auto& c : cases) {
        Result result = Dump(c.arguments);
        EXPECT_EQ(result.exitCode, 1) << c.arguments;
        EXPECT_EQ(result.err, c.err) << c.arguments;
        EXPECT_FALSE(std::filesystem::exists("out")) << c.arguments;
    }
    Result badNames = Dump("--asm out --sym bad.sym game.gb");
    EXPECT_EQ(badNames.exitCode, 1);
    EXPECT_EQ(badNames.err.rfind("tovik-dump: bad.sym:2: ", 0), 0u) << badNames.err;
    EXPECT_FALSE(std::filesystem::exists("out"));

    // A file size limit stands in for a full disk: the writes fail part way.
    int status = std::system("(trap '' XFSZ; ulimit -f 8; exec '" TOVIK_DUMP_PATH "' --asm out game.gb) 2> err.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    const std::string err = ReadFile("err.txt");
    EXPECT_EQ(err.rfind("tovik-dump: Errore I/O ", 0), 0u) << err;
    EXPECT_FALSE(std::filesystem::exists("out"));
}

TEST(TovikDumpAsm, UnwritableFolderIsAnError)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    TempDir dir;
    WriteFile("game.gb", SampleRom());
    std::filesystem::create_directory("locked");
    std::filesystem::permissions("locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    Result result = Dump("--asm locked game.gb");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "tovik-dump: Accesso al file negato.\n");
    EXPECT_TRUE(std::filesystem::is_empty("locked"));
}

TEST(TovikDumpAsm, WrongArgumentsPrintTheUsage)
{
    TempDir dir;
    for (const char* arguments : {"--asm", "--asm out", "--sym x.sym game.gb", "--asm out -o x game.gb",
                                  "--asm a --asm b game.gb", "--asm out --sym game.gb", "--asm '' game.gb"}) {
        Result result = Dump(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments;
        EXPECT_NE(result.err.find("tovik-dump --asm DIR [--sym FILE] ROM"), std::string::npos) << arguments;
    }
    Result help = Dump("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--asm DIR"), std::string::npos);
    EXPECT_NE(help.out.find("--sym FILE"), std::string::npos);
}

} // namespace
} // namespace tovik
