// The explorer's model without a window: its lines against the export's
// files, labels and references, places, cancelling, and the .sym it keeps.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>

#include "engine/errors.h"
#include "explorer/model/analysed_rom.h"
#include "explorer/model/places.h"
#include "explorer/model/symbol_store.h"
#include "source/asm_export.h"
#include "source/build_files.h"
#include "tests/explorer/test_rom.h"

using namespace tovik;
using namespace tovik::explorer;

namespace {

// Analyses small ROMs written to a temporary folder and compares the model with what ExportAsm
// writes for the same file, so the export serves as the reference for the view's lines. The later
// tests drive SymbolStore alone and compare the .sym byte for byte after each change, since the
// store writes at once and has no separate save. Paths given without a folder, as in WriteFile,
// and those from TempDir::File name the same files, so a TempDir has to exist before the first
// write.
std::unique_ptr<AnalysedRom> Analyse(const std::string& rom)
{
    // Stays false, so the analysis runs to its end.
    std::atomic<bool> cancel{false};
    return AnalysedRom::Analyse({rom, false, nullptr}, {}, cancel);
}

// The text lines of a bank as the view has them, each ended by '\n'.
std::string ViewText(AnalysedRom& rom, uint32_t bank)
{
    // Lines of other kinds, such as a picture's rows, belong to the view and have no text in the
    // exported file, so they are passed over.
    const BankLines& lines = rom.Lines(bank);
    std::string text;
    for (const ListingLine& line : lines.lines)
        if (line.kind == ListingLine::Text)
            text += std::string(lines.TextOf(line)) + '\n';
    return text;
}

// Every bank's lines are the body of the export's file for that bank.
void ExpectSameAsExport(AnalysedRom& analysed, const std::string& rom, const test::TempDir& dir)
{
    AsmExportOptions options;
    options.romPath = rom;
    options.outputDir = dir.File("export");
    // Files left by an earlier export must not stand in for ones this export fails to write.
    std::filesystem::remove_all(options.outputDir);
    ExportAsm(options);
    for (uint32_t b = 0; b < analysed.Banks(); ++b) {
        SCOPED_TRACE(b);
        const std::string file = test::ReadFile(options.outputDir + "/" + BankFileStem(b) + std::string(kSourceExtension));
        const std::string view = ViewText(analysed, b);
        // An empty view would be the end of any file, and the comparison below would pass without
        // comparing anything.
        ASSERT_GT(view.size(), 10u);
        // Only the end is compared: the file may open with lines of its own that the view does not
        // show.
        EXPECT_TRUE(file.ends_with(view)) << "view:\n" << view << "\nfile:\n" << file;
    }
}

TEST(ExplorerModel, LinesAreTheExportsWithTheirPlaces)
{
    test::TempDir dir;
    test::WriteFile("game.gb", test::ExplorerRom());
    auto analysed = Analyse(dir.File("game.gb"));
    ASSERT_EQ(analysed->Banks(), 2u);
    ExpectSameAsExport(*analysed, dir.File("game.gb"), dir);

    // Places rise through a bank, and the instruction lines stand at their bytes.
    const BankLines& lines = analysed->Lines(0);
    // Equal places are allowed, because a label's line and the instruction under it share one
    // offset.
    uint32_t last = 0;
    bool sawCall = false;
    for (const ListingLine& line : lines.lines) {
        EXPECT_GE(line.offset, last);
        last = line.offset;
        const std::string text(lines.TextOf(line));
        // The offset alone does not single out the instruction, as other lines may stand at the
        // same place; the text does. The call is CD 00 02, hence the length 3.
        if (line.offset == test::kMain && text.starts_with("\tcall")) {
            sawCall = true;
            EXPECT_EQ(line.itemLength, 3u);
        }
    }
    EXPECT_TRUE(sawCall);
    // Banks asked again after others are made again the same.
    const std::string first = ViewText(*analysed, 0);
    // Asks for banks 0, 1, 0, 1, 0, 1, so bank 1 is the last one made before bank 0 is compared
    // again.
    for (int i = 0; i < 6; ++i)
        ViewText(*analysed, uint32_t(i % 2));
    EXPECT_EQ(ViewText(*analysed, 0), first);
}

TEST(ExplorerModel, LabelsAndReferences)
{
    test::TempDir dir;
    test::WriteFile("game.gb", test::ExplorerRom());
    auto analysed = Analyse(dir.File("game.gb"));
    const std::string routine = analysed->LabelAt(test::kRoutine);
    ASSERT_FALSE(routine.empty());
    const std::optional<LabelEntry> found = analysed->FindLabel(routine);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->place, test::kRoutine);
    EXPECT_EQ(found->sort, LabelSort::Routine);
    EXPECT_FALSE(analysed->FindLabel("nessuno"));

    // Both calls in the ROM, at 0x150 and 0x160, come back in order of their place.
    const auto refs = analysed->Names().ReferencesTo(test::kRoutine);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].from, test::kMain);
    EXPECT_EQ(refs[1].from, test::kSecondCall);
    EXPECT_EQ(refs[0].kind, RefKind::Call);
    // The table is named and listed as data.
    const std::optional<LabelEntry> table = analysed->FindLabel(analysed->LabelAt(test::kTable));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->sort, LabelSort::Data);
}

TEST(ExplorerModel, RenameNamesAgainAsTheExportDoesFromTheSameSym)
{
    test::TempDir dir;
    test::WriteFile("game.gb", test::ExplorerRom());
    auto analysed = Analyse(dir.File("game.gb"));
    // Written after the analysis, so the model learns the name only through Rename, while the
    // export below reads it from this file beside the ROM. Both have to arrive at the same text.
    test::WriteFile("game.sym", std::string("00:0200 Saluta\n"));
    analysed->Rename({{0, 0x200, "Saluta"}});
    EXPECT_EQ(analysed->LabelAt(test::kRoutine), "Saluta");
    EXPECT_NE(ViewText(*analysed, 0).find("\tcall Saluta"), std::string::npos) << ViewText(*analysed, 0);
    ExpectSameAsExport(*analysed, dir.File("game.gb"), dir);
}

TEST(ExplorerModel, RefusedRomsThrowWhatTheExportThrows)
{
    test::TempDir dir;
    test::WriteFile("empty.gb", std::string());
    std::atomic<bool> cancel{false};
    try {
        AnalysedRom::Analyse({dir.File("empty.gb"), false, nullptr}, {}, cancel);
        FAIL() << "an empty ROM opened";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.Code(), kReadPastEndCode);
    }
    EXPECT_THROW(AnalysedRom::Analyse({dir.File("manca.gb"), false, nullptr}, {}, cancel), EInOutError);
    test::WriteFile("game.gb", test::ExplorerRom());
    // The ROM is a good one and the flag is up before the start, so nothing but the cancelling can
    // end this analysis.
    cancel = true;
    EXPECT_THROW(AnalysedRom::Analyse({dir.File("game.gb"), false, nullptr}, {}, cancel), Cancelled);
}

TEST(ExplorerModel, Places)
{
    struct Case {
        const char* text;
        uint32_t currentBank;
        std::optional<uint32_t> offset;
    };
    const uint64_t size = 0x10000;  // four banks
    // A bank and address give bank * 0x4000 + address - 0x4000 from bank 1 on: 03:7FFF is 0xC000 +
    // 0x3FFF = 0xFFFF. A bare address from 4000 up is taken in the current bank, so 4000 is 0x8000
    // in bank 2, but in bank 0 it means bank 1. Below 4000 the current bank does not matter.
    // 04:4000 would be 0x10000, just past the ROM's end.
    const Case cases[] = {
        {"00:0150", 0, 0x150},  {"0150", 2, 0x150},          {"03:7FFF", 0, 0xFFFF}, {"4000", 0, 0x4000},
        {"4000", 2, 0x8000},    {"02:4001", 1, 0x8001},      {" 1:4000 ", 0, 0x4000}, {"$0100", 0, 0x100},
        {"04:4000", 0, {}},     {"01:8000", 0, {}},          {"zz", 0, {}},          {"", 0, {}},
        {"01:", 0, {}},         {"12345", 0, {}},            {"00:C000", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParsePlace(c.text, c.currentBank, size), c.offset);
    }
    EXPECT_EQ(PlaceText(0x150), "00:0150");
    // 0x4A12 + 0x14000 is 0x18A12: bank 6, with 0xA12 left over, shown in the window that starts
    // at 4000.
    EXPECT_EQ(PlaceText(0x4A12 + 0x4000 * 5), "06:4A12");
    // A bank above FF widens to four digits.
    EXPECT_EQ(PlaceText(0x4000u * 0x123), "0123:4000");
}

// --- The .sym --------------------------------------------------------------

const std::string kUserSym =
    "; nomi di chi gioca\r\n"
    "00:0150 Principale ; il ciclo\n"
    "\n"
    "00:C000 wStato\n"
    "00:0300 .data:16\n"
    "00:0200 Vecchio ; la routine\n"
    "00:0200 AncheQui";  // no final newline

TEST(ExplorerSymbols, UsersLinesStayAndTheRenamedOneChangesInPlace)
{
    test::TempDir dir;
    test::WriteFile("game.sym", kUserSym);
    SymbolStore store(dir.File("game.sym"));
    ASSERT_TRUE(store.Load()) << store.Problem();
    store.SetName(0x200, "Saluta");
    std::string expected = kUserSym;
    // 15 is the length of "00:0200 Vecchio". The comment behind the name stays, and so does the
    // second name for the same place, AncheQui: the first line of a place is the one renamed.
    expected.replace(expected.find("00:0200 Vecchio"), 15, "00:0200 Saluta");
    EXPECT_EQ(test::ReadFile("game.sym"), expected);

    store.SetName(0x4123, "InBanco1");
    // The user's last line had no newline, so one has to come first, or the new entry would run on
    // from AncheQui.
    expected += "\n01:4123 InBanco1\n";
    EXPECT_EQ(test::ReadFile("game.sym"), expected);
    // Names keep the file's order: Principale, wStato, Saluta, AncheQui, InBanco1. The .data line
    // is a range and does not count among them.
    ASSERT_EQ(store.Names().size(), 5u);
    EXPECT_EQ(store.Names()[2].name, "Saluta");

    // A mark is a range line; a second one over it takes its place, the user's stays.
    store.AddMark(0x300, 4, RangeKind::Code);
    store.AddMark(0x300, 8, RangeKind::Text);
    expected += "00:0300 .text:8\n";
    EXPECT_EQ(test::ReadFile("game.sym"), expected);

    // What the export reads from it.
    EXPECT_EQ(ReadSymbolFile(dir.File("game.sym")).ranges.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(dir.File("game.sym.tmp")));
    // Counting the folder's entries catches a leftover under whatever name.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, 1) << "a temporary file was left";
}

TEST(ExplorerSymbols, ANewFileIsMadeAtTheFirstChange)
{
    test::TempDir dir;
    SymbolStore store(SymbolStore::PathBeside(dir.File("gioco.gbc")));
    EXPECT_EQ(store.Path(), dir.File("gioco.sym"));
    // A missing file is no error: it loads as empty, and loading does not create it.
    ASSERT_TRUE(store.Load());
    EXPECT_FALSE(std::filesystem::exists(store.Path()));
    store.SetName(0x150, "Inizio");
    EXPECT_EQ(test::ReadFile(store.Path()), "00:0150 Inizio\n");
}

TEST(ExplorerSymbols, AFileItCannotReadIsNeverWritten)
{
    test::TempDir dir;
    // The first line is good and the second is not, since a name may not start with a digit. One
    // bad line refuses the whole file, because rewriting it could lose what was not understood.
    const std::string bad = "00:0150 Buono\n00:0200 1nome\n";
    test::WriteFile("game.sym", bad);
    SymbolStore store(dir.File("game.sym"));
    EXPECT_FALSE(store.Load());
    EXPECT_NE(store.Problem().find("game.sym:2:"), std::string::npos) << store.Problem();
    EXPECT_FALSE(store.Writable());
    // Callers have to ask Writable first; a change to a store that is not writable throws and
    // leaves the disk alone.
    EXPECT_THROW(store.SetName(0x150, "Altro"), std::logic_error);
    EXPECT_THROW(store.AddMark(0x300, 2, RangeKind::Data), std::logic_error);
    EXPECT_EQ(test::ReadFile("game.sym"), bad);

    // A folder where the file should be cannot be read either.
    std::filesystem::create_directory(dir.File("cartella.sym"));
    SymbolStore folder(dir.File("cartella.sym"));
    EXPECT_FALSE(folder.Load());
    EXPECT_FALSE(folder.Problem().empty());
}

TEST(ExplorerSymbols, AFailedWriteLosesNothing)
{
    test::TempDir dir;
    test::WriteFile("game.sym", kUserSym);
    SymbolStore store(dir.File("game.sym"));
    ASSERT_TRUE(store.Load());
    // Files may grow no larger than the one there: the new text cannot be written.
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process. Only the soft limit is lowered, so the old one can be put back without privileges.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = kUserSym.size();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, so the outcome is kept here and checked once the
    // limit has been lifted.
    bool threw = false;
    try {
        store.SetName(0x150, "UnNomeBenPiuLungoDiPrima");
    } catch (const EInOutError& error) {
        threw = true;
        // The error names the user's file, whichever file the write was going to.
        EXPECT_EQ(error.Path(), dir.File("game.sym"));
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_TRUE(threw);
    EXPECT_EQ(test::ReadFile("game.sym"), kUserSym);
    // The name in memory goes back with the file, so the two still agree.
    EXPECT_EQ(store.Names()[0].name, "Principale");
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, 1) << "a temporary file was left";
    // Once it can be written, the next change goes in whole.
    store.SetName(0x150, "Ciclo");
    EXPECT_NE(test::ReadFile("game.sym").find("00:0150 Ciclo ; il ciclo\n"), std::string::npos);
}

} // namespace
