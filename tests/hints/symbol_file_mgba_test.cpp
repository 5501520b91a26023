// Written symbol files read back by mGBA's own loader, the one its debugger
// uses beside a Game Boy ROM: every name must come back at its bank and address.
#include <gtest/gtest.h>

#include <mgba-util/vfs.h>
#include <mgba/internal/debugger/symbols.h>
#include <mgba/internal/gb/debugger/symbols.h>

#include <memory>
#include <string>
#include <vector>

#include "hints/symbol_file.h"
#include "source/asm_export.h"
#include "tests/support/named_rom.h"
#include "tests/support/test_support.h"

namespace tovik {
namespace {

// Lets a unique_ptr own a table made by mGBA's C interface, so it is destroyed when a test ends,
// also when an ASSERT leaves the test early.
struct TableDeleter {
    void operator()(mDebuggerSymbols* table) const { mDebuggerSymbolTableDestroy(table); }
};
using SymbolTable = std::unique_ptr<mDebuggerSymbols, TableDeleter>;

SymbolTable LoadWithMgba(const std::string& text)
{
    SymbolTable table(mDebuggerSymbolTableCreate());
    // The file is a view of the text's memory and is closed before returning, so a caller may pass
    // a temporary string. VFile is a C struct of function pointers, which is why close takes the
    // file again.
    VFile* file = VFileFromConstMemory(text.data(), text.size());
    GBLoadSymbols(table.get(), file);
    file->close(file);
    return table;
}

TEST(SymbolFileInMgba, EveryNameLoadsAtItsBankAndAddress)
{
    // Covers what the loader must keep apart: several names at one address, local names with dots,
    // banks of more than two digits, a UTF-8 name and one of 255 characters.
    const std::vector<Symbol> symbols = {
        {0, 0x0000, "rst00"},
        {0, 0x0150, "Start"},
        {0, 0x0150, "Start.alias"},
        {0, 0x0150, "Entry"},
        {0, 0x3FFF, "EndOfBank0"},
        {1, 0x4000, "Bank1"},
        {1, 0x4A12, "call_01_4A12"},
        {1, 0x4A12, "Bank1.inner"},
        {1, 0x4A13, "Bank1.inner.deep"},
        {0x0F, 0x7FFF, "$last"},
        {0xFF, 0x4000, "_ff"},
        {0x100, 0x4000, "bank_100"},
        {0x100, 0x4001, "Bank100.local"},
        {0x1FF, 0x7FFF, "LastOf8MiB"},
        {0x1FF, 0x7FFF, "LastOf8MiB.too"},
        {0xFFFF, 0x4000, "TopBank"},
        {0, 0xC000, "wram"},
        {0, 0xFF40, "rLCDC"},
        {2, 0x5000, "citt\xC3\xA0"},
        {3, 0x6000, std::string(255, 'n')},
    };
    // Out of order on purpose: the writer sorts.
    std::vector<Symbol> shuffled(symbols.rbegin(), symbols.rend());
    SymbolTable table = LoadWithMgba(FormatSymbolFile(shuffled));

    for (const Symbol& s : symbols) {
        SCOPED_TRACE(s.name.substr(0, 40));
        int32_t value = -1;
        int segment = -1;
        // A failed lookup leaves nothing worth comparing, so the test stops here instead of going
        // on to check the -1 values.
        ASSERT_TRUE(mDebuggerSymbolLookup(table.get(), s.name.c_str(), &value, &segment));
        EXPECT_EQ(value, int32_t(s.address));
        EXPECT_EQ(segment, int(s.bank));
    }
    int32_t value = -1;
    int segment = -1;
    // Shows that the lookup does say no, without which the successes above would prove little.
    EXPECT_FALSE(mDebuggerSymbolLookup(table.get(), "Missing", &value, &segment));
}

// The export's own .sym: code, data and RAM names at their bank and
// address; hardware registers are not in it.
TEST(SymbolFileInMgba, TheExportedNamesLoad)
{
    test::TempDir dir;
    test::WriteFile("game.gb", test::NamedRom());
    AsmExportOptions options;
    options.romPath = "game.gb";
    options.outputDir = "out";
    ExportAsm(options);
    // The .sym lies in the output folder under the ROM's base name.
    SymbolTable table = LoadWithMgba(test::ReadFile("out/game.sym"));
    const struct {
        const char* name;
        int bank;
        int32_t address;
    } expected[] = {
        {"jp_00_0150", 0, 0x0150},
        {"call_01_4000", 1, 0x4000},
        {"data_01_400E", 1, 0x400E},
        {"wram_C000", 0, 0xC000},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        int32_t value = -1;
        int segment = -1;
        ASSERT_TRUE(mDebuggerSymbolLookup(table.get(), e.name, &value, &segment));
        EXPECT_EQ(value, e.address);
        EXPECT_EQ(segment, e.bank);
    }
    int32_t value = -1;
    int segment = -1;
    // The writer itself passes hardware registers on, as rLCDC loads in the test above; it is the
    // export that leaves them out.
    EXPECT_FALSE(mDebuggerSymbolLookup(table.get(), "rLY", &value, &segment));
}

} // namespace
} // namespace tovik
