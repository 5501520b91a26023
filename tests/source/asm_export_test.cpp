// The source folder rebuilt by the real sdasgb/sdldgb/makebin through its own
// Makefile, byte for byte; labels and names on a ROM with known branches.
#include "source/asm_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "hints/code_data_log.h"
#include "hints/symbol_file.h"
#include "source/output_folder.h"
#include "tests/support/named_rom.h"
#include "tests/support/random_bytes.h"
#include "tests/support/sdcc_tools.h"
#include "tests/support/test_support.h"
#include "tests/support/tile_pixels.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using test::RandomBytes;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

enum class Mode { Traced, Linear };

void Export(const std::string& rom, const std::string& dir, const std::string& symbols = {}, Mode mode = Mode::Traced)
{
    AsmExportOptions options;
    options.romPath = rom;
    options.outputDir = dir;
    options.symbolPath = symbols;
    options.symbolPathGiven = !symbols.empty();
    options.linear = mode == Mode::Linear;
    ExportAsm(options);
}

// Every byte decoded, as the plain export does.
void ExportLinear(const std::string& rom, const std::string& dir, const std::string& symbols = {})
{
    Export(rom, dir, symbols, Mode::Linear);
}

// Runs make in `dir` and returns rebuilt.gb; fails the test when sdcc is
// missing or the build does.
std::string Rebuild(const std::string& dir)
{
    EXPECT_TRUE(test::SdccToolsFound({"sdasgb", "sdldgb", "makebin"}));
    const std::string command = "make -s -C '" + dir + "' > '" + dir + "/make.log' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(dir + "/make.log");
    return ReadFile(dir + "/rebuilt.gb");
}

std::string Bytes(const std::vector<uint8_t>& rom)
{
    return std::string(rom.begin(), rom.end());
}

// Every base opcode with operands and every CB byte, STOP before 00 and
// before another byte, a jp across the bank 0/1 end and a call cut by the
// end of the file.
std::vector<uint8_t> EveryInstructionRom()
{
    std::vector<uint8_t> rom(0x4000 + 0x40, 0x00);
    size_t at = 0x150;
    for (int op = 0; op < 256; ++op) {
        if (op == 0xCB)
            continue;
        rom[at++] = uint8_t(op);
        rom[at++] = uint8_t(0x80 + op / 2);
        rom[at++] = uint8_t(0x7F - op / 3);
    }
    for (int cb = 0; cb < 256; ++cb) {
        rom[at++] = 0xCB;
        rom[at++] = uint8_t(cb);
    }
    for (uint8_t b : {0x10, 0x00, 0x10, 0x05, 0x10, 0x10, 0x00})
        rom[at++] = b;
    rom[0x3FFF] = 0xC3;  // its operand lies in bank 1
    rom[0x4000] = 0x50;
    rom[0x4001] = 0x01;
    rom[rom.size() - 2] = 0xCD;
    rom[rom.size() - 1] = 0x34;
    return rom;
}

// Long runs of one value, as padding sits in real ROMs: across the bank
// end, up to the header, at the end of the file.
std::vector<uint8_t> PaddedRom()
{
    std::vector<uint8_t> rom = RandomBytes(0x8000 + 300, 7);
    std::fill(rom.begin() + 0x40, rom.begin() + 0x104, 0xFF);
    std::fill(rom.begin() + 0x3F00, rom.begin() + 0x4100, 0x00);
    std::fill(rom.begin() + 0x6000, rom.begin() + 0x6000 + 31, 0xC3);
    std::fill(rom.end() - 100, rom.end(), 0xFF);
    return rom;
}

TEST(AsmExport, RebuildsTheIdenticalRom)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> rom;
    };
    const Case cases[] = {
        {"every instruction", EveryInstructionRom()},
        {"padding runs", PaddedRom()},
        {"one byte", {0xC3}},
        {"a few bytes", {0x00, 0xC3, 0x50, 0x01, 0xCE}},
        {"header cut short", RandomBytes(0x120, 1)},
        {"one whole bank", RandomBytes(0x4000, 2)},
        {"one byte into bank 1", RandomBytes(0x4001, 3)},
        {"partial last bank", RandomBytes(3 * 0x4000 + 777, 4)},
        {"six banks", RandomBytes(6 * 0x4000, 5)},
    };
    for (const Case& c : cases) {
        for (Mode mode : {Mode::Traced, Mode::Linear}) {
            SCOPED_TRACE(std::string(c.name) + (mode == Mode::Linear ? ", linear" : ", traced"));
            TempDir dir;
            WriteFile("game.gb", c.rom);
            Export("game.gb", "out", {}, mode);
            EXPECT_EQ(Rebuild("out"), Bytes(c.rom));
            EXPECT_EQ(std::system("make -s -C out check ROM=game.gb > /dev/null 2>&1"), 0);
            EXPECT_EQ(std::system("cd out && make -s check ROM=../game.gb > /dev/null 2>&1"), 0);
        }
    }
}

TEST(AsmExport, CopiedFolderRebuildsWithoutTheRom)
{
    TempDir dir;
    const std::vector<uint8_t> rom = RandomBytes(2 * 0x4000 + 100, 9);
    fs::create_directory("work");
    WriteFile("work/game.gb", rom);
    Export("work/game.gb", "work/out");
    fs::copy("work/out", "elsewhere", fs::copy_options::recursive);
    fs::remove_all("work");
    EXPECT_EQ(Rebuild("elsewhere"), Bytes(rom));
}

// make check says which it is, in words.
TEST(AsmExport, CheckSaysWhetherTheRomIsIdentical)
{
    TempDir dir;
    std::vector<uint8_t> rom = RandomBytes(0x300, 11);
    WriteFile("game.gb", rom);
    Export("game.gb", "out");
    EXPECT_EQ(std::system("make -s -C out check ROM=game.gb > same.txt 2> same.err"), 0) << ReadFile("same.err");
    EXPECT_EQ(ReadFile("same.txt"), "rebuilt.gb \xC3\xA8 identico a game.gb\n");
    rom[0x200] ^= 1;
    WriteFile("other.gb", rom);
    EXPECT_NE(std::system("make -s -C out check ROM=other.gb > other.txt 2> other.err"), 0);
    EXPECT_EQ(ReadFile("other.txt"), "");
    const std::string err = ReadFile("other.err");
    EXPECT_NE(err.find(" 513"), std::string::npos) << err;  // cmp's own line: the first byte that differs
    EXPECT_NE(err.find("rebuilt.gb NON \xC3\xA8 identico a other.gb\n"), std::string::npos) << err;
}

// Bytes written as data: the values on the .db lines.
size_t DataBytes(const std::string& source)
{
    size_t count = 0;
    for (size_t at = source.find("\t.db "); at != std::string::npos; at = source.find("\t.db ", at + 1)) {
        const size_t end = std::min(source.find('\n', at), source.find(';', at));
        for (size_t p = source.find("0x", at); p < end; p = source.find("0x", p + 2))
            ++count;
    }
    return count;
}

TEST(AsmExport, RandomBytesAreMostlyInstructions)
{
    TempDir dir;
    const std::vector<uint8_t> rom = RandomBytes(4 * 0x4000, 13);
    WriteFile("game.gb", rom);
    ExportLinear("game.gb", "out");
    size_t data = 0;
    for (int b = 0; b < 4; ++b)
        data += DataBytes(ReadFile("out/bank_00" + std::to_string(b) + ".s"));
    data -= 0x150 - 0x104;  // the header
    // The header's 76 bytes aside, data is the undefined opcodes (11 of
    // 256), STOP before another byte and the few cut instructions.
    EXPECT_GT(data, rom.size() / 50);
    EXPECT_LT(data, rom.size() * 8 / 100);
}

// Bank 0: entry jp to 0150; 0150 calls 0200 and jumps into bank 1's window
// (a number: the mapped bank is unknown), into an instruction and to RAM;
// 0200 loops back to itself with jr. Bank 1: calls 0200 in bank 0, jumps to
// 4010 in its own bank and jr's into bank 0's last bytes.
std::vector<uint8_t> BranchRom()
{
    std::vector<uint8_t> rom(0x4000 + 0x20, 0x00);
    auto put = [&](size_t at, std::vector<uint8_t> bytes) { std::copy(bytes.begin(), bytes.end(), rom.begin() + at); };
    put(0x100, {0x00, 0xC3, 0x50, 0x01});
    put(0x150, {0xCD, 0x00, 0x02, 0xC3, 0x23, 0x41, 0xC3, 0x01, 0x02, 0xCA, 0x00, 0xC0});
    put(0x200, {0x3E, 0x05, 0x18, 0xFC});
    put(0x3FFE, {0xC9, 0xC9});  // after a run of 00: padding
    put(0x4000, {0xCD, 0x00, 0x02, 0xC3, 0x10, 0x40, 0x18, 0xF6});
    put(0x4010, {0xC9});
    return rom;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(AsmExport, BranchTargetsGetLabels)
{
    TempDir dir;
    const std::vector<uint8_t> rom = BranchRom();
    WriteFile("game.gb", rom);
    ExportLinear("game.gb", "out");
    const std::string bank0 = ReadFile("out/bank_000.s");
    const std::string bank1 = ReadFile("out/bank_001.s");

    EXPECT_TRUE(Has(bank0, "\tjp jp_00_0150\n"));
    EXPECT_TRUE(Has(bank0, "\njp_00_0150:\n"));
    EXPECT_TRUE(Has(bank0, "\tcall call_00_0200\n"));
    EXPECT_TRUE(Has(bank0, "\ncall_00_0200:\n\tld a,#0x05\n\tjr call_00_0200\n"));
    EXPECT_TRUE(Has(bank0, "\tjp 0x4123\n"));    // the bank mapped at 4000 is unknown
    EXPECT_TRUE(Has(bank0, "\tjp 0x0201\n"));    // inside an instruction
    EXPECT_TRUE(Has(bank0, "\tjp z,0xC000\n"));  // RAM
    EXPECT_FALSE(Has(bank0, "_0201"));

    EXPECT_TRUE(Has(bank1, "\ncall_00_0200 = 0x0200\n"));
    EXPECT_TRUE(Has(bank1, "\njr_00_3FFE = 0x3FFE\n"));
    // A jump that does not come back ends a routine: a blank line follows.
    EXPECT_TRUE(Has(bank1, "\tcall call_00_0200\n\tjp jp_01_4010\n\n\tjr jr_00_3FFE\n"));
    EXPECT_TRUE(Has(bank1, "\njp_01_4010:\n\tret\n"));
    EXPECT_FALSE(Has(bank1, "jp_00_0150"));  // equates only for names used here

    EXPECT_EQ(ReadFile("out/game.sym"),
              "00:0104 HeaderLogo\n"
              "00:0134 HeaderTitle\n"
              "00:0143 HeaderCGBFlag\n"
              "00:0144 HeaderNewLicenseeCode\n"
              "00:0146 HeaderSGBFlag\n"
              "00:0147 HeaderCartridgeType\n"
              "00:0148 HeaderROMSize\n"
              "00:0149 HeaderRAMSize\n"
              "00:014A HeaderDestinationCode\n"
              "00:014B HeaderOldLicenseeCode\n"
              "00:014C HeaderMaskROMVersion\n"
              "00:014D HeaderChecksum\n"
              "00:014E HeaderGlobalChecksum\n"
              "00:0150 jp_00_0150\n"
              "00:0200 call_00_0200\n"
              "00:3FFE jr_00_3FFE\n"
              "01:4010 jp_01_4010\n");
    EXPECT_EQ(Rebuild("out"), Bytes(rom));
}

TEST(AsmExport, NamesFromASymbolFileReplaceGeneratedOnes)
{
    TempDir dir;
    const std::vector<uint8_t> rom = BranchRom();
    WriteFile("game.gb", rom);
    // Beside the ROM: used without --sym.
    WriteFile("game.sym",
              "; names\r\n"
              "00:0200 DrawScreen\r\n"
              "00:0200 DrawScreenAlias\r\n"
              "00:0201 Inside\r\n"
              "01:4010 Loop.done\r\n"
              "00:C000 wFlags\r\n");
    ExportLinear("game.gb", "out");
    const std::string bank0 = ReadFile("out/bank_000.s");
    const std::string bank1 = ReadFile("out/bank_001.s");
    EXPECT_TRUE(Has(bank0, "\nDrawScreen:\n\tld a,#0x05\n\tjr DrawScreen\n"));
    EXPECT_TRUE(Has(bank0, "\tcall DrawScreen\n"));
    EXPECT_TRUE(Has(bank0, "\tjp 0x0201\n"));
    EXPECT_FALSE(Has(bank0, "Inside"));
    EXPECT_FALSE(Has(bank0, "DrawScreenAlias"));
    EXPECT_FALSE(Has(bank0, "call_00_0200"));
    EXPECT_TRUE(Has(bank1, "\nDrawScreen = 0x0200\n"));
    EXPECT_TRUE(Has(bank1, "\tjp Loop.done\n"));
    EXPECT_TRUE(Has(bank1, "\nLoop.done:\n\tret\n"));
    EXPECT_EQ(ReadFile("out/game.sym"),
              "00:0104 HeaderLogo\n"
              "00:0134 HeaderTitle\n"
              "00:0143 HeaderCGBFlag\n"
              "00:0144 HeaderNewLicenseeCode\n"
              "00:0146 HeaderSGBFlag\n"
              "00:0147 HeaderCartridgeType\n"
              "00:0148 HeaderROMSize\n"
              "00:0149 HeaderRAMSize\n"
              "00:014A HeaderDestinationCode\n"
              "00:014B HeaderOldLicenseeCode\n"
              "00:014C HeaderMaskROMVersion\n"
              "00:014D HeaderChecksum\n"
              "00:014E HeaderGlobalChecksum\n"
              "00:0150 jp_00_0150\n"
              "00:0200 DrawScreen\n"
              "00:0200 DrawScreenAlias\n"
              "00:0201 Inside\n"
              "00:3FFE jr_00_3FFE\n"
              "00:C000 wFlags\n"
              "01:4010 Loop.done\n");
    EXPECT_EQ(Rebuild("out"), Bytes(rom));

    // --sym takes precedence over the file beside the ROM.
    WriteFile("other.sym", "01:4010 Finish\n");
    ExportLinear("game.gb", "out2", "other.sym");
    EXPECT_TRUE(Has(ReadFile("out2/bank_001.s"), "\tjp Finish\n"));
    EXPECT_TRUE(Has(ReadFile("out2/bank_000.s"), "\tcall call_00_0200\n"));
    EXPECT_EQ(Rebuild("out2"), Bytes(rom));
}

TEST(AsmExport, AGivenNameThatLooksGeneratedKeepsItsPlace)
{
    TempDir dir;
    const std::vector<uint8_t> rom = BranchRom();
    WriteFile("game.gb", rom);
    // jp_01_4010 given to 0200 would clash with the name made for 4010.
    WriteFile("names.sym", "00:0200 jp_01_4010\n");
    ExportLinear("game.gb", "out", "names.sym");
    const std::string bank0 = ReadFile("out/bank_000.s");
    EXPECT_TRUE(Has(bank0, "\njp_01_4010:\n\tld a,#0x05\n"));
    EXPECT_TRUE(Has(ReadFile("out/bank_001.s"), "\njp_01_4010_:\n\tret\n"));
    EXPECT_EQ(Rebuild("out"), Bytes(rom));
}

// The places the CPU goes to by itself and the header's fields take the
// names Game Boy sources give them (hardware.inc and pret style), where a
// vector holds code; code they jump to keeps its own name, a count of 0x0100
// stays a number, and the user's names win.
std::vector<uint8_t> VectorRom()
{
    std::vector<uint8_t> rom(0x8000, 0xFF);
    std::fill(rom.begin() + 0x100, rom.begin() + 0x150, 0x00);
    auto put = [&](size_t at, std::vector<uint8_t> bytes) { std::copy(bytes.begin(), bytes.end(), rom.begin() + at); };
    put(0x0000, {0xC9});                    // rst 00: ret
    put(0x0040, {0xC3, 0x00, 0x02});        // VBlank: jp 0200
    put(0x0100, {0x00, 0xC3, 0x50, 0x01});  // nop ; jp 0150
    put(0x0150, {0xC7,                      // rst 00
                 0xFA, 0x47, 0x01,          // ld a,(0147)
                 0x21, 0x00, 0x01,          // ld hl,#0100: a count
                 0xFB,                      // ei
                 0x18, 0xFE});              // jr .
    put(0x0200, {0xD9});                    // reti
    return rom;
}

TEST(AsmExport, FixedPlacesHaveTheirUsualNames)
{
    TempDir dir;
    const std::vector<uint8_t> rom = VectorRom();
    WriteFile("game.gb", rom);
    Export("game.gb", "out");
    const std::string bank0 = ReadFile("out/bank_000.s");
    for (const char* part : {"\nRST_00:\n\tret\n", "\nVBlankInterrupt:\n\tjp jp_00_0200\n", "\njp_00_0200:\n\treti\n",
                             "\nEntryPoint:\n\tnop\n", "\n\trst 0x00\n", "\tld a,(HeaderCartridgeType)\n",
                             "\tld hl,#0x0100\n", "\nHeaderLogo:\n\t.db 0x00", "\nHeaderTitle:\n\t.db 0x00",
                             "\nHeaderGlobalChecksum:\n\t.db 0x00, 0x00"})
        EXPECT_TRUE(Has(bank0, part)) << part << "\n" << bank0.substr(0, 3000);
    for (const char* none : {"RST_08", "RST_38", "LCDInterrupt", "TimerInterrupt", "JoypadInterrupt"})
        EXPECT_FALSE(Has(bank0, none)) << none;
    const std::string symbols = ReadFile("out/game.sym");
    for (const char* line : {"00:0000 RST_00\n", "00:0040 VBlankInterrupt\n", "00:0100 EntryPoint\n",
                             "00:0104 HeaderLogo\n", "00:0134 HeaderTitle\n", "00:0143 HeaderCGBFlag\n",
                             "00:0144 HeaderNewLicenseeCode\n", "00:0146 HeaderSGBFlag\n", "00:0147 HeaderCartridgeType\n",
                             "00:0148 HeaderROMSize\n", "00:0149 HeaderRAMSize\n", "00:014A HeaderDestinationCode\n",
                             "00:014B HeaderOldLicenseeCode\n", "00:014C HeaderMaskROMVersion\n",
                             "00:014D HeaderChecksum\n", "00:014E HeaderGlobalChecksum\n", "00:0200 jp_00_0200\n"})
        EXPECT_TRUE(Has(symbols, line)) << line << symbols;
    EXPECT_EQ(Rebuild("out"), Bytes(rom));

    // Names given to a vector, a field and another place win; a name
    // given elsewhere is not given twice.
    WriteFile("game.sym", "00:0040 VBlank\n00:0134 GameTitle\n00:0150 EntryPoint\n");
    Export("game.gb", "named", "game.sym");
    const std::string named = ReadFile("named/bank_000.s");
    for (const char* part : {"\nVBlank:\n\tjp jp_00_0200\n", "\nGameTitle:\n\t.db 0x00", "\nEntryPoint:\n\trst 0x00\n",
                             "\nRST_00:\n"})
        EXPECT_TRUE(Has(named, part)) << part << "\n" << named.substr(0, 3000);
    for (const char* none : {"VBlankInterrupt", "HeaderTitle", "EntryPoint:\n\tnop"})
        EXPECT_FALSE(Has(named, none)) << none;
    const std::string namedSymbols = ReadFile("named/game.sym");
    EXPECT_FALSE(Has(namedSymbols, "HeaderTitle"));
    EXPECT_FALSE(Has(namedSymbols, "00:0100 "));
    EXPECT_EQ(Rebuild("named"), Bytes(rom));
}

TEST(AsmExport, FailuresWriteNothing)
{
    TempDir dir;
    WriteFile("game.gb", BranchRom());
    WriteFile("empty.gb", std::string());
    WriteFile("bad.sym", "00:0150 Start\n00:01G0 Broken\n");
    WriteFile("twice.sym", "00:0150 Same\n00:0200 Same\n");
    WriteFile("file", "x");
    // More banks than a symbol file can number: refused before it is read.
    WriteFile("huge.gb", std::string("x"));
    fs::resize_file("huge.gb", (uint64_t(1) << 30) + 1);
    // `path`: the file an I/O error names, as the user gave it.
    const struct {
        const char* rom;
        const char* dir;
        const char* symbols;
        const char* what;
        const char* path;
    } cases[] = {
        {"absent.gb", "out", "", "File non trovato", "absent.gb"},
        {"empty.gb", "out", "", "Lettura doppo la fine del file", "empty.gb"},
        {".", "out", "", "Accesso al file negato", "."},
        {"game.gb", "out", "absent.sym", "File non trovato", "absent.sym"},
        {"game.gb", "out", "bad.sym", "bad.sym:2: ", nullptr},
        {"game.gb", "out", "twice.sym", "twice.sym:2: ", nullptr},
        {"game.gb", "file", "", "Nome file non valido", "file"},
        {"game.gb", "file/out", "", "Nome file non valido", "file/out"},
        {"huge.gb", "out", "", "huge.gb: la ROM supera 65536 banchi da 16 KiB: troppo grande per i sorgenti", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rom + std::string(" ") + c.dir + " " + c.symbols);
        try {
            Export(c.rom, c.dir, c.symbols);
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& error) {
            EXPECT_EQ(std::string(error.what()), c.what);
            EXPECT_EQ(error.Path(), c.path ? c.path : "");
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.what, 0), 0u) << error.what();
            EXPECT_EQ(c.path, nullptr);
        }
        EXPECT_FALSE(fs::exists("out"));
        fs::remove_all("out");
    }
    EXPECT_EQ(ReadFile("file"), "x");
}

// --asm a/b/c makes the folders on its way, as mkdir -p does; a failed
// export leaves none of them behind.
TEST(AsmExport, MakesTheFoldersOnTheWay)
{
    TempDir dir;
    const std::vector<uint8_t> rom = test::NamedRom();
    WriteFile("game.gb", rom);
    Export("game.gb", "a/b/c");
    EXPECT_EQ(Rebuild("a/b/c"), Bytes(rom));

    fs::create_directory("kept");
    {
        OutputFolder folder("kept/x/y");
        folder.Create();
        folder.Write("file.s", "text");
        EXPECT_TRUE(fs::is_directory("kept/x/y"));
        EXPECT_FALSE(fs::exists("kept/x/y/file.s")) << "the file shows before it is committed";
    }
    EXPECT_FALSE(fs::exists("kept/x"));
    EXPECT_TRUE(fs::is_directory("kept"));
}

// With --force (output_folder_test.cpp has the folders refused without it).
TEST(AsmExport, ReplacesItsOwnFilesAndLeavesOthers)
{
    TempDir dir;
    const std::vector<uint8_t> rom = RandomBytes(0x4000 + 10, 17);
    WriteFile("game.gb", rom);
    fs::create_directory("out");
    WriteFile("out/notes.txt", "mine");
    WriteFile("out/bank_000.s", "old");
    WriteFile("out/Makefile", "old");
    AsmExportOptions options;
    options.romPath = "game.gb";
    options.outputDir = "out";
    options.force = true;
    ExportAsm(options);
    EXPECT_EQ(ReadFile("out/notes.txt"), "mine");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("out"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Makefile", "bank_000.s", "bank_001.s", "game.sym", "hardware.inc", "notes.txt",
                                         "ram.inc", "tovik-export.txt"}));
    EXPECT_EQ(Rebuild("out"), Bytes(rom));
}


// ---- Hints from a symbol file's ranges and from emulator logs.

// 0150 call 0200 ; 0153 ld hl,0400 ; 0156 ret. 0200 reads as ld a,01 ;
// ret but the symbol file says data; 0300 ld b,02 ; ret is reached by
// nothing but a .code range; 0400 holds "CIAO MONDO".
std::vector<uint8_t> RangesRom()
{
    std::vector<uint8_t> rom = test::MakeRom(0x150, {0xCD, 0x00, 0x02, 0x21, 0x00, 0x04, 0xC9}, 0x8000);
    auto put = [&](size_t at, std::vector<uint8_t> bytes) { std::copy(bytes.begin(), bytes.end(), rom.begin() + at); };
    put(0x200, {0x3E, 0x01, 0xC9, 0x77});
    put(0x300, {0x06, 0x02, 0xC9});
    const std::string text = "CIAO MONDO";
    put(0x400, std::vector<uint8_t>(text.begin(), text.end()));
    return rom;
}

TEST(AsmExport, SymbolFileRangesGuideTheExport)
{
    TempDir dir;
    const std::vector<uint8_t> rom = RangesRom();
    WriteFile("game.gb", rom);
    WriteFile("names.sym",
              "00:0200 .data:4\n"
              "00:0202 Table\n"
              "00:0300 .code:3\n"
              "00:0300 Handler\n"
              "00:0400 .text:A:saluto\n");
    Export("game.gb", "out", "names.sym");
    const std::string bank0 = ReadFile("out/bank_000.s");
    EXPECT_TRUE(Has(bank0, "\nHandler:\n\tld b,#0x02\n\tret\n")) << bank0;
    EXPECT_TRUE(Has(bank0, "\nTable:\n\t.db ")) << bank0;  // inside the data range: data, named
    EXPECT_FALSE(Has(bank0, "\tld a,#0x01\n"));             // the data range is not decoded
    EXPECT_TRUE(Has(bank0, "\t.ascii \"CIAO MONDO\"")) << bank0;
    EXPECT_EQ(ReadFile("out/game.sym").find(" ."), std::string::npos) << ReadFile("out/game.sym");
    EXPECT_TRUE(Has("\n" + ReadFile("out/game.sym"), "\n00:0202 Table\n"));
    EXPECT_TRUE(Has("\n" + ReadFile("out/game.sym"), "\n00:0300 Handler\n"));
    EXPECT_EQ(Rebuild("out"), Bytes(rom));
}

TEST(AsmExport, ANameInABankPastTheRomIsKeptButPlacesNoLabel)
{
    TempDir dir;
    const std::vector<uint8_t> rom = BranchRom();  // 32 KiB and a little: banks 0 and 1
    WriteFile("game.gb", rom);
    WriteFile("names.sym", "05:4000 Far\n00:0200 DrawScreen\n");
    Export("game.gb", "out", "names.sym");
    for (const char* file : {"out/bank_000.s", "out/bank_001.s"})
        EXPECT_FALSE(Has(ReadFile(file), "Far")) << file;
    EXPECT_TRUE(Has(ReadFile("out/bank_000.s"), "\nDrawScreen:\n"));
    EXPECT_TRUE(Has("\n" + ReadFile("out/game.sym"), "\n05:4000 Far\n"));
    EXPECT_EQ(Rebuild("out"), Bytes(rom));
}

// 0150 ld a,(C000) ; 0153 ld l,a ; 0154 ld h,03 ; 0156 jp (hl): where it
// goes only the emulator saw, 0300 ld a,01 ; 0302 ret.
std::vector<uint8_t> JumpThroughHlRom()
{
    std::vector<uint8_t> rom = test::MakeRom(0x150, {0xFA, 0x00, 0xC0, 0x6F, 0x26, 0x03, 0xE9}, 0x8000);
    rom[0x300] = 0x3E;
    rom[0x301] = 0x01;
    rom[0x302] = 0xC9;
    return rom;
}

TEST(AsmExport, CodeDataLogsShowWhatRan)
{
    const std::vector<uint8_t> rom = JumpThroughHlRom();
    auto marked = [&](std::initializer_list<std::pair<uint32_t, uint8_t>> marks) {
        std::vector<uint8_t> flags(rom.size(), 0x00);
        for (const auto& [at, flag] : marks)
            flags.at(at) = flag;
        return flags;
    };
    // Mesen 2: 01 ran (every byte of an instruction), 04 jumped to.
    const std::vector<uint8_t> mesen = marked({{0x150, 0x01}, {0x151, 0x01}, {0x152, 0x01}, {0x153, 0x01}, {0x154, 0x01},
                                               {0x155, 0x01}, {0x156, 0x01}, {0x300, 0x05}, {0x301, 0x01}, {0x302, 0x01}});
    // BizHawk: 01 the first byte of an instruction, 02 a later one.
    const std::vector<uint8_t> bizhawk = marked({{0x150, 0x01}, {0x151, 0x02}, {0x152, 0x02}, {0x153, 0x01}, {0x154, 0x01},
                                                 {0x155, 0x02}, {0x156, 0x01}, {0x300, 0x01}, {0x301, 0x02}, {0x302, 0x01}});

    TempDir dir;
    WriteFile("game.gb", rom);
    Export("game.gb", "plain");
    EXPECT_FALSE(Has(ReadFile("plain/bank_000.s"), "\tld a,#0x01\n\tret\n"));  // not found by tracing
    const std::pair<const char*, std::string> logs[] = {
        {"mesen.cdl", test::MesenCodeDataLog(rom, mesen)},
        {"bizhawk.cdl", test::BizHawkCodeDataLog(bizhawk)},
    };
    for (const auto& [name, log] : logs) {
        SCOPED_TRACE(name);
        WriteFile(name, log);
        AsmExportOptions options;
        options.romPath = "game.gb";
        options.outputDir = std::string("out-") + name;
        options.codeDataLogPath = name;
        ExportAsm(options);
        EXPECT_TRUE(Has(ReadFile(options.outputDir + "/bank_000.s"), "\tld a,#0x01\n\tret\n"));
        EXPECT_EQ(Rebuild(options.outputDir), Bytes(rom));
    }
}

TEST(AsmExport, ACodeDataLogOfAnotherLengthWritesNothing)
{
    TempDir dir;
    const std::vector<uint8_t> rom = JumpThroughHlRom();
    WriteFile("game.gb", rom);
    const std::vector<uint8_t> flags(rom.size() - 1, 0x01);
    const std::pair<const char*, std::string> logs[] = {
        {"mesen.cdl", test::MesenCodeDataLog(rom, flags)},
        {"bizhawk.cdl", test::BizHawkCodeDataLog(flags)},
    };
    for (const auto& [name, log] : logs) {
        SCOPED_TRACE(name);
        WriteFile(name, log);
        AsmExportOptions options;
        options.romPath = "game.gb";
        options.outputDir = "out";
        options.codeDataLogPath = name;
        try {
            ExportAsm(options);
            ADD_FAILURE() << "no error";
        } catch (const CodeDataLogError& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string(name) + ": il file CDL descrive " + std::to_string(flags.size()) +
                          " byte, ma la ROM ne ha " + std::to_string(rom.size()));
        }
        EXPECT_FALSE(fs::exists("out"));
    }
}

// One bank file whole, as a reader sees it: written by hand.
TEST(AsmExport, ABankFileReadsLikeSource)
{
    TempDir dir;
    const std::vector<uint8_t> rom = test::NamedRom();
    WriteFile("game.gb", rom);
    Export("game.gb", "out");
    EXPECT_EQ(ReadFile("out/bank_001.s"),
              "; bank_001.s: banco 0x01 della ROM, 24 byte a partire da 0x4000\n"
              "\t.include \"hardware.inc\"\n"
              "\t.include \"ram.inc\"\n"
              "\t.area BANK_001 (ABS)\n"
              "\t.org 0x4000\n"
              "\n"
              "; riferimenti: jp_00_0150 (chiamata)\n"
              "call_01_4000:\n"
              "\tldh a,(rLY)\n"
              "\tcp a,#0x90\n"
              "\tjr nz,call_01_4000\n"
              "\tld (wram_C000),a\n"
              "\tld hl,#data_01_400E\n"
              "\tret\n"
              "\n"
              "\t.db 0x00\t; 0x00400D: dati non raggiunti dal programma\n"
              "\n"
              "; riferimenti: call_01_4000 (indirizzo)\n"
              "data_01_400E:\n"
              "\t.db 0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x2C, 0x20, 0x47, 0x42, 0x00\t; 0x00400E: dati usati dal programma\n");
    EXPECT_EQ(ReadFile("out/ram.inc"),
              "; ram.inc: i nomi degli indirizzi di RAM usati dai sorgenti\n"
              "wram_C000 = 0xC000\n");
    EXPECT_EQ(ReadFile("out/game.sym"),
              "00:0100 EntryPoint\n"
              "00:0104 HeaderLogo\n"
              "00:0134 HeaderTitle\n"
              "00:0143 HeaderCGBFlag\n"
              "00:0144 HeaderNewLicenseeCode\n"
              "00:0146 HeaderSGBFlag\n"
              "00:0147 HeaderCartridgeType\n"
              "00:0148 HeaderROMSize\n"
              "00:0149 HeaderRAMSize\n"
              "00:014A HeaderDestinationCode\n"
              "00:014B HeaderOldLicenseeCode\n"
              "00:014C HeaderMaskROMVersion\n"
              "00:014D HeaderChecksum\n"
              "00:014E HeaderGlobalChecksum\n"
              "00:0150 jp_00_0150\n"
              "00:0153 jr_00_0153\n"
              "00:C000 wram_C000\n"
              "01:4000 call_01_4000\n"
              "01:400E data_01_400E\n");
    EXPECT_EQ(Rebuild("out"), Bytes(rom));

    // --hex: each line's place and bytes from column 40 (a tab counts to
    // the next multiple of 8).
    AsmExportOptions options;
    options.romPath = "game.gb";
    options.outputDir = "hex";
    options.hexComments = true;
    ExportAsm(options);
    const std::string hex = ReadFile("hex/bank_001.s");
    EXPECT_TRUE(Has(hex, "\tldh a,(rLY)" + std::string(40 - 8 - 11, ' ') + "; 01:4000 F0 44\n")) << hex;
    EXPECT_TRUE(Has(hex, "\t.db 0x00" + std::string(40 - 8 - 8, ' ') + "; 01:400D 00  dati non raggiunti dal programma\n"))
        << hex;
    EXPECT_EQ(Rebuild("hex"), Bytes(rom));
}

// Linkers write a cartridge without a bank controller as one bank: a name
// at 00:4000 is the place bank 1 shows at 0x4000, and is written back as given.
TEST(AsmExport, ABankZeroNameAbove0x3FFFLabelsTheSecondBank)
{
    TempDir dir;
    const std::vector<uint8_t> rom = test::NamedRom();
    WriteFile("game.gb", rom);
    WriteFile("game.sym", "00:4000 Main\n");
    Export("game.gb", "out");
    EXPECT_TRUE(Has(ReadFile("out/bank_001.s"), "\nMain:\n\tldh a,(rLY)\n\tcp a,#0x90\n\tjr nz,Main\n"));
    EXPECT_TRUE(Has(ReadFile("out/bank_000.s"), "\tcall Main\n"));
    const std::string sym = ReadFile("out/game.sym");
    EXPECT_TRUE(Has(sym, "00:4000 Main\n")) << sym;
    EXPECT_FALSE(Has(sym, "call_01_4000")) << sym;
    EXPECT_EQ(Rebuild("out"), Bytes(rom));
}

// A reader is told which bytes after a call are the called routine's
// arguments (the routine's address as a label, the rest as bytes), and
// which routines are kept as code though nothing found calls them.
TEST(AsmExport, InlineArgumentsAndUncalledRoutinesAreSaidSo)
{
    TempDir dir;
    std::vector<uint8_t> rom = test::MakeRom(0x150,
                                             {0xCD, 0x80, 0x01,  // 0150 call 0180
                                              0x10, 0x40,        // 0153 .dw 4010
                                              0x02,              // 0155 .db 02: the bank
                                              0xC9,              // 0156 ret
                                              0xFA, 0x00, 0xC0,  // 0157 ld a,(C000): nothing calls this
                                              0x3C,              // 015A inc a
                                              0xEA, 0x00, 0xC0,  // 015B ld (C000),a
                                              0xC9},             // 015E ret
                                             3 * 0x4000);
    rom[0x147] = 0x19;  // MBC5
    const std::vector<uint8_t> helper = {0xE1,              // 0180 pop hl
                                         0x5E, 0x23,        // 0181 ld e,(hl) ; inc hl
                                         0x56, 0x23,        // 0183 ld d,(hl) ; inc hl
                                         0x7E, 0x23,        // 0185 ld a,(hl) ; inc hl
                                         0xE5,              // 0187 push hl: returns past them
                                         0xEA, 0x00, 0x20,  // 0188 ld (2000),a
                                         0x62, 0x6B,        // 018B ld h,d ; ld l,e
                                         0xE9};             // 018D jp (hl)
    std::copy(helper.begin(), helper.end(), rom.begin() + 0x180);
    const std::vector<uint8_t> routine = {0x3E, 0x02, 0xC9};  // 02:4010 ld a,02 ; ret
    std::copy(routine.begin(), routine.end(), rom.begin() + 0x8010);
    WriteFile("game.gb", rom);
    Export("game.gb", "out");
    const std::string bank0 = ReadFile("out/bank_000.s");
    EXPECT_TRUE(Has(bank0, "\tcall call_00_0180\n"
                           "\t.dw call_02_4010\t; 0x000153: argomenti della chiamata, letti dalla routine chiamata\n"
                           "\t.db 0x02\n"
                           "\tret\n"))
        << bank0;
    EXPECT_TRUE(Has(bank0, "\n; nessuna chiamata trovata: routine mai chiamata dal codice analizzato\n"
                           "call_00_0157:\n"
                           "\tld a,(wram_C000)\n"))
        << bank0;
    EXPECT_TRUE(Has(ReadFile("out/bank_002.s"), "; riferimenti: jp_00_0150 (chiamata)\ncall_02_4010:\n"));
    EXPECT_EQ(Rebuild("out"), Bytes(rom));
}

// Tiles the symbol file marks come out as pictures that make turns back into
// the same bytes; a pixel changed in a picture changes that pixel's bit of
// the rebuilt ROM and nothing else.
TEST(AsmExport, ImagesAreKeptAsPicturesThatRebuildTheRom)
{
    TempDir dir;
    std::vector<uint8_t> rom = test::NamedRom();
    rom.resize(0x8000);
    const std::vector<uint8_t> tiles = RandomBytes(18 * 16, 23);  // two rows of the picture
    std::copy(tiles.begin(), tiles.end(), rom.begin() + 0x5000);
    const std::vector<uint8_t> font = RandomBytes(3 * 8, 29);
    std::copy(font.begin(), font.end(), rom.begin() + 0x6000);
    WriteFile("game.gb", rom);
    WriteFile("game.sym", "01:5000 .image:120\n01:6000 .image:18:1bpp\n01:6000 Font\n");
    Export("game.gb", "out");
    const std::string bank1 = ReadFile("out/bank_001.s");
    EXPECT_TRUE(Has(bank1, "\t.incbin \"gfx/01_5000.2bpp\"\t; 0x005000: immagine: 288 byte, gfx/01_5000.png\n"))
        << bank1;
    EXPECT_TRUE(Has(bank1, "\nFont:\n\t.incbin \"gfx/01_6000.1bpp\"")) << bank1;
    EXPECT_TRUE(fs::exists("out/gfx/01_5000.png"));
    EXPECT_TRUE(fs::exists("out/gfx/01_6000.png"));
    EXPECT_EQ(ReadFile("out/game.sym").find(".image"), std::string::npos);
    fs::copy("out", "copy", fs::copy_options::recursive);
    EXPECT_EQ(Rebuild("copy"), Bytes(rom));

    uint32_t width = 0, height = 0;
    std::vector<int> pixels = test::Pixels(tiles, false, width, height);
    pixels[size_t(9) * width + 1 * 8 + 5] ^= 1;  // tile 17, row 1, low plane, bit 7 - 5
    std::string values;
    for (int p : pixels)
        values += std::to_string(p) + " ";
    WriteFile("pixels.txt", values);
    ASSERT_EQ(std::system(("python3 " TOVIK_SOURCE_DIR "/tests/source/make_png.py copy/gfx/01_5000.png " +
                           std::to_string(width) + " " + std::to_string(height) + " 2 3 0 < pixels.txt")
                              .c_str()),
              0);
    std::vector<uint8_t> changed = rom;
    changed[0x5000 + 17 * 16 + 1 * 2] ^= 1 << (7 - 5);
    EXPECT_TRUE(Rebuild("copy") == Bytes(changed)) << "the rebuilt ROM is not the original with that one bit changed";
}

// Banks are hex everywhere: bank files take three digits, and past bank
// 0xFF a bank takes four in every other name: the picture's files, the
// --hex comment and the symbol file agree.
TEST(AsmExport, BanksAreWrittenInHexEverywhere)
{
    TempDir dir;
    std::vector<uint8_t> rom = test::NamedRom();
    rom.resize(0x101 * 0x4000);
    rom[0x147] = 0x19;  // MBC5
    const std::vector<uint8_t> tiles = RandomBytes(4 * 16, 31);
    std::copy(tiles.begin(), tiles.end(), rom.begin() + 0x100 * 0x4000 + 0x10);
    WriteFile("game.gb", rom);
    WriteFile("game.sym", "100:4010 .image:40\n100:4010 Tiles\n");
    AsmExportOptions options;
    options.romPath = "game.gb";
    options.outputDir = "out";
    options.symbolPath = "game.sym";
    options.symbolPathGiven = true;
    options.hexComments = true;
    ExportAsm(options);
    for (const char* file : {"out/bank_01A.s", "out/bank_0FF.s", "out/bank_100.s"})
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists("out/bank_256.s"));
    EXPECT_TRUE(Has(ReadFile("out/Makefile"), " bank_0FF.bin \\\n\tbank_100.bin\n"));
    const std::string bank = ReadFile("out/bank_100.s");
    EXPECT_TRUE(Has(bank, "; bank_100.s: banco 0x0100 della ROM, 16384 byte a partire da 0x4000\n")) << bank.substr(0, 200);
    EXPECT_TRUE(Has(bank, "\n\t.area BANK_100 (ABS)\n"));
    EXPECT_TRUE(Has(bank, "\nTiles:\n\t.incbin \"gfx/0100_4010.2bpp\"")) << bank.substr(0, 2000);
    EXPECT_TRUE(Has(bank, "; 0100:4000 00 ")) << bank.substr(0, 2000);
    EXPECT_TRUE(fs::exists("out/gfx/0100_4010.png"));
    EXPECT_TRUE(Has(ReadFile("out/game.sym"), "\n0100:4010 Tiles\n")) << ReadFile("out/game.sym");
}

// Labels the code gives places inside the tiles it copies do not cut the
// picture: they are equates relative to its label, and it stays whole.
TEST(AsmExport, ALabelInsideAPictureDoesNotCutIt)
{
    TempDir dir;
    std::vector<uint8_t> rom = test::MakeRom(0x150, {}, 0x8000);
    auto put = [&](size_t at, std::vector<uint8_t> bytes) { std::copy(bytes.begin(), bytes.end(), rom.begin() + at); };
    put(0x150, {0x21, 0x00, 0x10,   // ld hl,#0x1000
                0x11, 0x00, 0x80,   // ld de,#0x8000
                0x01, 0x40, 0x00,   // ld bc,#0x0040: four tiles
                0xCD, 0x00, 0x02,   // call 0200
                0x21, 0x12, 0x10,   // ld hl,#0x1012: inside the second tile's first row
                0xFA, 0x21, 0x10,   // ld a,(0x1021)
                0x18, 0xFE});       // jr .
    put(0x200, {0x2A, 0x12, 0x13, 0x0B, 0x78, 0xB1, 0x20, 0xF8, 0xC9});  // copy bc bytes from hl to de
    const std::vector<uint8_t> tiles = RandomBytes(0x40, 37);
    std::copy(tiles.begin(), tiles.end(), rom.begin() + 0x1000);
    WriteFile("game.gb", rom);
    Export("game.gb", "out");
    const std::string bank0 = ReadFile("out/bank_000.s");
    EXPECT_TRUE(Has(bank0, "\ndata_00_1000:\n\t.incbin \"gfx/00_1000.2bpp\"\t; 0x001000: immagine: 64 byte, "
                           "gfx/00_1000.png\n"
                           "; riferimenti: jp_00_0150 (indirizzo)\n"
                           "data_00_1012 = data_00_1000 + 0x12\n"
                           "; riferimenti: jp_00_0150 (lettura)\n"
                           "data_00_1021 = data_00_1000 + 0x21\n"))
        << bank0.substr(bank0.find("\t.incbin") - 100, 500);
    EXPECT_TRUE(Has(bank0, "\tld hl,#data_00_1012\n"));
    EXPECT_TRUE(Has(bank0, "\tld a,(data_00_1021)\n"));
    std::vector<std::string> pictures;
    for (const auto& entry : fs::directory_iterator("out/gfx"))
        if (entry.path().extension() == ".png")
            pictures.push_back(entry.path().filename().string());
    EXPECT_EQ(pictures, std::vector<std::string>{"00_1000.png"});
    EXPECT_TRUE(Has(ReadFile("out/game.sym"), "\n00:1000 data_00_1000\n00:1012 data_00_1012\n00:1021 data_00_1021\n"));
    EXPECT_EQ(Rebuild("out"), Bytes(rom));
}

// The export's own Italian texts, copied here by hand: a changed letter fails.
TEST(AsmExport, TextsOfTheSources)
{
    TempDir dir;
    std::vector<uint8_t> rom(0x4000 + 4, 0x00);
    rom[0x100] = 0x01;                                        // ld bc,#0x50C3 (the entry word's first byte)
    rom[0x101] = 0xC3, rom[0x102] = 0x50, rom[0x103] = 0x01;  // ld bc,# cut by the header
    rom[0x150] = 0xD3;                                        // undefined, never reached when traced
    rom[0x151] = 0x10, rom[0x152] = 0x05;                     // stop before another byte
    rom[0x3FFF] = 0xCD;                                       // call cut by the end of the bank
    rom[0x4003] = 0xC3;                                       // jp cut by the end of the file
    WriteFile("game.gb", rom);
    ExportLinear("game.gb", "out");
    const std::string bank0 = ReadFile("out/bank_000.s");
    const std::string bank1 = ReadFile("out/bank_001.s");
    const std::string makefile = ReadFile("out/Makefile");
    const struct {
        const std::string* file;
        const char* text;
    } expected[] = {
        {&bank0, "; bank_000.s: banco 0x00 della ROM, 16384 byte a partire da 0x0000\n"},
        {&bank0, "; intestazione della cartuccia (0x0104-0x014F)\n"},
        {&bank0, "\t; 0x000104: intestazione, logo Nintendo\n"},
        {&bank0, "\t; 0x000134: intestazione, titolo \"\"\n"},
        {&bank0, "\t; 0x00014A: intestazione, codice di destinazione\n"},
        {&bank0, "\t; 0x000150: codice operativo non definito\n"},
        {&bank0, "\t; 0x000151: stop non seguito da 00: l'assembler scriverebbe 10 00\n"},
        {&bank0, "\t; 0x000103: istruzione interrotta dall'intestazione della cartuccia\n"},
        {&bank0, "\t; 0x003FFF: istruzione incompleta a fine banco\n"},
        {&bank1, "\t; 0x004003: istruzione incompleta a fine file\n"},
        {&bank0, "\t.rept 16044\t; 0x000153: riempimento: 16044 byte uguali\n"},
        {&makefile, "# Ricostruisce la ROM da questi sorgenti con sdasgb, sdldgb e makebin\n"
                    "# (pacchetto sdcc): \"make -j\" crea rebuilt.gb assemblando i banchi in parallelo;\n"
                    "# \"make check ROM=FILE\" lo confronta con la ROM originale.\n"},
        {&makefile, "# Se ROM è un percorso relativo, è inteso rispetto alla cartella da cui si esegue make -C.\n"},
        {&makefile, "echo 'Uso: make check ROM=FILE' >&2"},
    };
    for (const auto& e : expected)
        EXPECT_TRUE(Has(*e.file, e.text)) << e.text;
    EXPECT_EQ(Rebuild("out"), Bytes(rom));
}

// Names given for RAM are used as given and written back unchanged; a
// given name that is a register's keeps the register's place.
TEST(AsmExport, GivenRamNamesAreUsed)
{
    TempDir dir;
    const std::vector<uint8_t> rom = test::NamedRom();
    WriteFile("game.gb", rom);
    WriteFile("game.sym", "00:C000 wScore\n00:FF44 rLY\n");
    Export("game.gb", "out");
    EXPECT_TRUE(Has(ReadFile("out/bank_001.s"), "\tld (wScore),a\n"));
    EXPECT_EQ(ReadFile("out/ram.inc"),
              "; ram.inc: i nomi degli indirizzi di RAM usati dai sorgenti\n"
              "wScore = 0xC000\n");
    const std::string sym = ReadFile("out/game.sym");
    EXPECT_TRUE(Has(sym, "00:C000 wScore\n00:FF44 rLY\n")) << sym;
    EXPECT_FALSE(Has(sym, "wram_C000"));
    EXPECT_EQ(Rebuild("out"), Bytes(rom));
}

} // namespace
} // namespace tovik
