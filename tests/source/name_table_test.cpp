// The name table and one bank's text, in memory: no file, no assembler. A
// hand-assembled ROM in which six routines and one routine of bank 1 call a
// shared routine, bank 1 uses a register and a variable, and the symbol file
// names a place of bank 0 above 0x3FFF, as linkers write a 32 KiB cartridge.
#include "source/name_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/code_analysis.h"
#include "source/bank_text.h"

namespace tovik {
namespace {

std::vector<uint8_t> CallersRom()
{
    std::vector<uint8_t> rom(0x8000, 0x00);
    auto put = [&](size_t at, std::vector<uint8_t> bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            rom[at + i] = bytes[i];
    };
    put(0x100, {0x00, 0xC3, 0x50, 0x01});  // nop ; jp 0150
    size_t at = 0x150;
    for (uint8_t low = 0x80; low <= 0x94; low += 4)  // call 0180, call 0184 ... call 0194
        put(at, {0xCD, low, 0x01}), at += 3;
    put(at, {0xCD, 0x50, 0x41, 0x18, 0xFE});  // call 4150 ; jr .
    for (size_t routine = 0x180; routine <= 0x194; routine += 4)
        put(routine, {0xCD, 0x00, 0x02, 0xC9});  // call 0200 ; ret
    put(0x200, {0x21, 0x10, 0x02, 0xC9});        // ld hl,#0210 ; ret
    put(0x210, {'D', 'A', 'T', 'A'});
    put(0x4150, {0xF0, 0x44,          // ldh a,(FF44)
                 0xEA, 0x23, 0xC1,    // ld (C123),a
                 0xCD, 0x00, 0x02,    // call 0200
                 0xC9});              // ret
    return rom;
}

struct Named {
    std::vector<uint8_t> rom;
    RomMap map;
    NameTable names;
    std::vector<std::vector<MapItem>> items;

    explicit Named(std::vector<uint8_t> bytes = CallersRom(), std::vector<Symbol> given = {{0, 0x4150, "Far"}})
        : rom(std::move(bytes)), map(AnalyzeRom(rom, {})), names(rom, map, std::move(given))
    {
        for (uint32_t b = 0; b < BankCount(rom.size()); ++b) {
            items.emplace_back();
            WalkBank(rom, map, BankSpanOf(b, rom.size()), names.Labels(), items.back());
            names.Collect(BankSpanOf(b, rom.size()), items.back());
        }
        names.Seal();
    }

    std::string Label(uint32_t offset) const
    {
        std::string scratch;
        return std::string(names.Label(offset, scratch));
    }

    // The operand name of the instruction at `offset`.
    std::string OperandName(uint32_t offset) const
    {
        const BankSpan bank = BankSpanOf(offset / kRomBankSize, rom.size());
        for (const MapItem& item : items[bank.index])
            if (item.offset == offset) {
                std::string scratch;
                return std::string(names.OperandName(bank, item, scratch));
            }
        ADD_FAILURE() << "no item at " << offset;
        return {};
    }

    std::string Text(uint32_t bank) const
    {
        std::string body;
        FormatBankBody(rom, BankSpanOf(bank, rom.size()), items[bank], names, {}, body);
        return body;
    }
};

TEST(NameTable, GivenNamesFirstThenMadeOnes)
{
    const Named n;
    EXPECT_EQ(n.Label(0x4150), "Far");  // 00:4150 names the second 16 KiB
    EXPECT_EQ(n.Label(0x0150), "jp_00_0150");
    EXPECT_EQ(n.Label(0x0200), "call_00_0200");
    EXPECT_EQ(n.Label(0x0210), "data_00_0210");
    EXPECT_EQ(n.Label(0x0151), "");

    const std::vector<Symbol> symbols = n.names.Symbols();
    auto has = [&](uint32_t bank, uint16_t address, const std::string& name) {
        for (const Symbol& s : symbols)
            if (s.bank == bank && s.address == address && s.name == name)
                return true;
        return false;
    };
    EXPECT_TRUE(has(0, 0x4150, "Far")) << "a given name is written back as given";
    EXPECT_FALSE(has(1, 0x4150, "call_01_4150"));
    EXPECT_TRUE(has(0, 0x0200, "call_00_0200"));
    EXPECT_TRUE(has(0, 0xC123, "wram_C123"));
}

TEST(NameTable, OperandsTakeRegisterVariableAndLabelNames)
{
    const Named n;
    EXPECT_EQ(n.OperandName(0x4150), "rLY");
    EXPECT_EQ(n.OperandName(0x4152), "wram_C123");
    EXPECT_EQ(n.OperandName(0x4155), "call_00_0200");
    EXPECT_EQ(n.OperandName(0x0200), "data_00_0210");
    EXPECT_EQ(n.OperandName(0x0203), "");  // ret
    ASSERT_EQ(n.names.UsedRamNames().size(), 1u);
    EXPECT_EQ(n.names.UsedRamNames()[0]->name, "wram_C123");
    // Each bank names the other's labels through equates at its top.
    EXPECT_EQ(n.names.ForeignLabels(1), (std::set<uint32_t>{0x0200}));
    EXPECT_EQ(n.names.ForeignLabels(0), (std::set<uint32_t>{0x4150}));
}

TEST(NameTable, WhoRefersToEachPlace)
{
    const Named n;
    const std::span<const Reference> callers = n.names.ReferencesTo(0x0200);
    ASSERT_EQ(callers.size(), 7u);
    const uint32_t expected[] = {0x180, 0x184, 0x188, 0x18C, 0x190, 0x194, 0x4150};
    for (size_t i = 0; i < callers.size(); ++i) {
        EXPECT_EQ(callers[i].within, expected[i]);
        EXPECT_EQ(callers[i].kind, RefKind::Call);
    }
    const std::span<const Reference> loads = n.names.ReferencesTo(0x0210);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].kind, RefKind::Address);
    EXPECT_EQ(loads[0].from, 0x0200u);
    EXPECT_TRUE(n.names.ReferencesTo(0x0151).empty());

    // Above each label, four referrers by name and the count of the rest;
    // data the program loads is not unreached.
    const std::string bank0 = n.Text(0);
    EXPECT_NE(bank0.find("\n; riferimenti: call_00_0180 (chiamata), call_00_0184 (chiamata), call_00_0188 (chiamata), "
                         "call_00_018C (chiamata) +3\ncall_00_0200:\n"),
              std::string::npos)
        << bank0;
    EXPECT_NE(bank0.find("\n; riferimenti: call_00_0200 (indirizzo)\ndata_00_0210:\n"
                         "\t.db 0x44, 0x41, 0x54, 0x41\t; 0x000210: dati usati dal programma\n"),
              std::string::npos)
        << bank0;
    EXPECT_NE(n.Text(1).find("\n; riferimenti: jp_00_0150 (chiamata)\nFar:\n\tldh a,(rLY)\n"), std::string::npos);
}

// Words loaded into a pair are names only where they can be addresses: not
// below 0x0100, not a stack offset, not a length that happens to be a bank
// register's address.
TEST(NameTable, NumbersThatAreNotAddressesStayNumbers)
{
    std::vector<uint8_t> rom(0x8000, 0x00);
    const std::vector<uint8_t> code = {
        0x21, 0x49, 0x00,  // 0150 ld hl,#0x0049 (a routine's place, labelled by the call below)
        0x21, 0x02, 0x00,  // 0153 ld hl,#0x0002
        0x39,              // 0156 add hl,sp
        0x01, 0x00, 0x20,  // 0157 ld bc,#0x2000: a length
        0x21, 0x00, 0x20,  // 015A ld hl,#0x2000: the bank register
        0x77,              // 015D ld (hl),a
        0x11, 0x70, 0x01,  // 015E ld de,#0x0170: data the code points at
        0x1A,              // 0161 ld a,(de)
        0xCD, 0x49, 0x00,  // 0162 call 0049
        0x18, 0xFE,        // 0165 jr .
    };
    std::copy(code.begin(), code.end(), rom.begin() + 0x150);
    rom[0x49] = 0xC9;  // ret
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    const Named n(rom, {});
    EXPECT_EQ(n.Label(0x0049), "call_00_0049");
    const struct {
        uint32_t offset;
        const char* name;
    } cases[] = {
        {0x150, ""}, {0x153, ""}, {0x15A, "rROMB0"}, {0x15E, "data_00_0170"}, {0x162, "call_00_0049"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(n.OperandName(c.offset), c.name);
    }
    EXPECT_NE(n.OperandName(0x157), "rROMB0");
}

} // namespace
} // namespace tovik
