// tovik-dump --asm --run: the ROM played in mGBA feeds the export, which
// still rebuilds the ROM; the emulator is loaded only for --run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/emulator/run_rom.h"
#include "tests/support/sdcc_tools.h"
#include "tests/support/test_support.h"

namespace tovik {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

struct Result {
    int exitCode;
    std::string err;
};

// Runs `program` (tovik-dump unless told) with `arguments` in the current
// folder, its standard error into a file: no terminal, so no progress bar.
Result Dump(const std::string& arguments, const std::string& environment = "",
           const std::string& program = TOVIK_DUMP_PATH)
{
    const std::string command = environment + " '" + program + "' " + arguments + " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile("err.txt")};
}

std::string Rebuilt(const std::string& dir)
{
    std::filesystem::remove_all("copy");
    std::filesystem::copy(dir, "copy", std::filesystem::copy_options::recursive);  // the folder alone, as users hand it on
    EXPECT_EQ(std::system("make -s -C copy > make.log 2>&1"), 0) << ReadFile("make.log");
    return ReadFile("copy/rebuilt.gb");
}

TEST(TovikDumpRun, TheExportTakesWhatRanAndStillRebuildsTheRom)
{
    ASSERT_TRUE(test::SdccToolsFound({"sdasgb", "sdldgb", "makebin"}));
    TempDir dir;
    const std::vector<uint8_t> rom = test::RunRom();
    WriteFile("game.gb", rom);
    // The second routine is reached only through the table read at run time.
    const std::string secondRoutine = "\tld a,#0x01\n\tjp ";

    ASSERT_EQ(Dump("--asm plain game.gb").exitCode, 0);
    EXPECT_EQ(ReadFile("plain/bank_000.s").find(secondRoutine), std::string::npos);

    const Result played = Dump("--asm out --run 30 game.gb");
    EXPECT_EQ(played.exitCode, 0);
    EXPECT_EQ(played.err, "tovik-dump: ROM eseguita in mGBA per 30 fotogrammi\n");
    const std::string bank = ReadFile("out/bank_000.s");
    EXPECT_NE(bank.find(secondRoutine), std::string::npos);
    EXPECT_NE(bank.find("\tld a,#0x05\n\tret\n"), std::string::npos);  // the code copied to RAM
    EXPECT_EQ(Rebuilt("out"), std::string(rom.begin(), rom.end()));

    // The same run again, through --run=N: the same export, byte for byte.
    ASSERT_EQ(Dump("--asm again --run=30 game.gb").exitCode, 0);
    for (const char* file : {"bank_000.s", "bank_001.s", "game.sym"})
        EXPECT_EQ(ReadFile(std::string("again/") + file), ReadFile(std::string("out/") + file)) << file;
}

TEST(TovikDumpRun, CodeTheRunReadsButNeverRunsStaysCode)
{
    ASSERT_TRUE(test::SdccToolsFound({"sdasgb", "sdldgb", "makebin"}));
    TempDir dir;
    // The program sums bank 0, its own code included, and calls a routine
    // only when the sum is wrong: the run reads the routine, never runs it.
    std::vector<uint8_t> rom = test::cartridge::Cartridge({
        0x31, 0xFE, 0xFF,              // 0150 ld sp,FFFE
        0x21, 0x00, 0x00,              // 0153 ld hl,0000
        0x01, 0x00, 0x40,              // 0156 ld bc,4000
        0x1E, 0x00,                    // 0159 ld e,00
        0x2A, 0x83, 0x5F,              // 015B ld a,(hl+) ; add e ; ld e,a
        0x0B, 0x78, 0xB1, 0x20, 0xF8,  // 015E dec bc ; ld a,b ; or c ; jr nz,015B
        0x7B, 0xBB,                    // 0163 ld a,e ; cp e
        0xC4, 0x00, 0x02,              // 0165 call nz,0200
        0x18, 0xFE,                    // 0168 jr 0168
    });
    test::cartridge::Place(rom, 0x200, {0x3E, 0x01, 0xC9});  // 0200 ld a,01 ; ret
    WriteFile("game.gb", rom);
    const std::string routine = "\tld a,#0x01\n\tret\n";

    ASSERT_EQ(Dump("--asm plain game.gb").exitCode, 0);
    ASSERT_NE(ReadFile("plain/bank_000.s").find(routine), std::string::npos);
    ASSERT_EQ(Dump("--asm out --run 30 game.gb").exitCode, 0);
    EXPECT_NE(ReadFile("out/bank_000.s").find(routine), std::string::npos);
    EXPECT_EQ(Rebuilt("out"), std::string(rom.begin(), rom.end()));
}

TEST(TovikDumpRun, TakesTheButtonsFromAFileAndNamesItsWrongLine)
{
    TempDir dir;
    WriteFile("game.gb", test::RunRom());
    WriteFile("keys.txt", std::string("# menu\n60\n5 START\n"));
    WriteFile("bad.txt", std::string("60\n5 START\n5 Z\n"));
    // A ROM named by digits alone follows -- after --run.
    WriteFile("7", test::RunRom());

    const Result good = Dump("--asm out --run 20 --run-keys keys.txt game.gb");
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(good.err, "tovik-dump: ROM eseguita in mGBA per 20 fotogrammi\n");
    const Result digits = Dump("--asm seven --run-keys keys.txt --run -- 7");
    EXPECT_EQ(digits.exitCode, 0);
    EXPECT_EQ(digits.err, "tovik-dump: ROM eseguita in mGBA per 3600 fotogrammi\n");

    const Result bad = Dump("--asm wrong --run --run-keys bad.txt game.gb");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, "tovik-dump: bad.txt, riga 3: tasto sconosciuto \"Z\"\n");
    EXPECT_FALSE(std::filesystem::exists("wrong"));
    const Result absent = Dump("--asm wrong --run --run-keys absent.txt game.gb");
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_EQ(absent.err, "tovik-dump: absent.txt: File non trovato.\n");
}

TEST(TovikDumpRun, ACrashingRomStillExportsAndSaysWhereItStopped)
{
    TempDir dir;
    WriteFile("game.gb", test::UndefinedOpcodeRom());
    const Result result = Dump("--asm out --run game.gb");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err,
              "tovik-dump: ROM eseguita in mGBA per 0 fotogrammi su 3600: la CPU si \xC3\xA8 fermata su un opcode "
              "non definito all'indirizzo 0152\n");
    EXPECT_TRUE(std::filesystem::exists("out/bank_000.s"));
}

TEST(TovikDumpRun, OnlyTheRunLoadsTheEmulator)
{
    TempDir dir;
    WriteFile("game.gb", test::RunRom());
    // The dynamic loader names every library it loads.
    const Result listing = Dump("game.gb", "LD_DEBUG=libs");
    EXPECT_EQ(listing.exitCode, 0);
    EXPECT_NE(listing.err.find("libc.so"), std::string::npos);  // the log is there...
    EXPECT_EQ(listing.err.find("mgba"), std::string::npos);     // ...without mGBA
    const Result plain = Dump("--asm plain game.gb", "LD_DEBUG=libs");
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.err.find("mgba"), std::string::npos);
    const Result played = Dump("--asm out --run 5 game.gb", "LD_DEBUG=libs");
    EXPECT_EQ(played.exitCode, 0);
    EXPECT_NE(played.err.find("libmgba.so"), std::string::npos);
}

TEST(TovikDumpRun, AMissingModuleIsAClearError)
{
    TempDir dir;
    WriteFile("game.gb", test::RunRom());
    // A copy of the program with no module where it looks for one.
    std::filesystem::create_directory("bin");
    std::filesystem::copy_file(TOVIK_DUMP_PATH, "bin/tovik-dump");
    const std::string module = std::filesystem::weakly_canonical("bin/../" TOVIK_RUN_MODULE_DIR "/tovik-run.so").string();
    const Result result = Dump("--asm out --run game.gb", "", "bin/tovik-dump");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("tovik-dump: impossibile caricare il modulo dell'emulatore " + module +
                               ", necessario per \"--run\" (serve la libreria mGBA, pacchetto libmgba0.10): ", 0),
              0u)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists("out"));
    EXPECT_EQ(Dump("--asm plain game.gb", "", "bin/tovik-dump").exitCode, 0);  // the rest works without it
}

// The package only recommends mGBA's library: a module whose library is
// missing (its name spoiled in a copy of the module) says what to install.
TEST(TovikDumpRun, AMissingMgbaLibrarySaysWhatToInstall)
{
    TempDir dir;
    WriteFile("game.gb", test::RunRom());
    std::filesystem::create_directories(TOVIK_RUN_MODULE_DIR);
    std::filesystem::create_directory("bin");
    std::filesystem::copy_file(TOVIK_DUMP_PATH, "bin/tovik-dump");
    std::string module = ReadFile(TOVIK_MODULE_PATH);
    const size_t needed = module.find("libmgba.so.");
    ASSERT_NE(needed, std::string::npos);
    module[needed + 6] = 'X';  // libmgbX.so...: a library nowhere on the system
    WriteFile(TOVIK_RUN_MODULE_DIR "/tovik-run.so", module);  // where bin/tovik-dump looks
    const Result result = Dump("--asm out --run game.gb", "", "bin/tovik-dump");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("tovik-dump: \"--run\" ha bisogno della libreria di mGBA, che non \xC3\xA8 installata: "
                               "si installa con \"apt-get install libmgba0.10\" (",
                               0),
              0u)
        << result.err;
    EXPECT_NE(result.err.find("libmgbX.so"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists("out"));
}

} // namespace
} // namespace tovik
