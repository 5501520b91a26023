// An export into a folder that is not empty: what it replaces, removes and
// refuses, with real exports and real files in a temporary folder.
#include "source/output_folder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "source/asm_export.h"
#include "tests/support/random_bytes.h"
#include "tests/support/sdcc_tools.h"
#include "tests/support/test_support.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Every file under `dir` with its bytes: what "changes nothing" compares.
using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const std::string& dir)
{
    Snapshot files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(dir).generic_string()] = ReadFile(entry.path().string());
    }
    return files;
}

std::vector<std::string> Names(const Snapshot& files)
{
    std::vector<std::string> names;
    for (const auto& [name, _] : files)
        names.push_back(name);
    return names;
}

void Export(const std::string& rom, const std::string& dir, bool force = false)
{
    AsmExportOptions options;
    options.romPath = rom;
    options.outputDir = dir;
    options.force = force;
    ExportAsm(options);
}

// The refusal's text, or "" when the export went through.
std::string Refusal(const std::string& rom, const std::string& dir)
{
    try {
        Export(rom, dir);
    } catch (const ExportFolderError& error) {
        return error.what();
    }
    return "";
}

// A three-bank ROM with a picture in bank 1 (a .image range beside it),
// and a one-bank ROM: the second exported over the first must leave none
// of the first's files.
void WriteRoms()
{
    std::vector<uint8_t> big = test::RandomBytes(3 * 0x4000, 41);
    big[0x102] = 0x50;
    big[0x103] = 0x01;
    WriteFile("big.gb", big);
    WriteFile("big.sym", "01:4000 .image:40\n");
    std::vector<uint8_t> small = test::RandomBytes(0x4000, 43);
    small[0x102] = 0x50;
    small[0x103] = 0x01;
    WriteFile("small.gb", small);
}

const std::vector<std::string> kBigFiles = {"Makefile",   "bank_000.s",      "bank_001.s",      "bank_002.s",
                                            "big.sym",    "gfx/01_4000.png", "gfx/png2tiles.py", "hardware.inc",
                                            "ram.inc",    "tovik-export.txt"};
const std::vector<std::string> kSmallFiles = {"Makefile", "bank_000.s", "hardware.inc", "ram.inc", "small.sym",
                                              "tovik-export.txt"};

// The manifest lists every other file with its CRC-32 (zlib's, the one gzip
// and PNG use) and its length.
TEST(ExportFolder, TheManifestListsEveryFileWithItsChecksum)
{
    TempDir dir;
    WriteRoms();
    Export("big.gb", "out");
    const Snapshot files = Take("out");
    EXPECT_EQ(Names(files), kBigFiles);
    const Manifest manifest = ParseManifest(files.at("tovik-export.txt"), "out/tovik-export.txt");
    EXPECT_EQ(manifest.size(), files.size() - 1);
    for (const auto& [name, bytes] : files) {
        if (name == "tovik-export.txt")
            continue;
        SCOPED_TRACE(name);
        ASSERT_TRUE(manifest.contains(name));
        EXPECT_EQ(manifest.at(name).size, bytes.size());
        EXPECT_EQ(manifest.at(name).crc, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()))));
    }
    EXPECT_EQ(FormatManifest(manifest), files.at("tovik-export.txt"));

    // An empty folder is written like a missing one.
    fs::create_directory("empty");
    Export("big.gb", "empty");
    EXPECT_EQ(Take("empty"), files);
}

// Export, build, export again: the earlier export's files as written and
// what its Makefile made are replaced or removed; a second ROM into the
// first one's folder leaves only the second one's files.
TEST(ExportFolder, AnEarlierExportAsWrittenIsReplacedWithItsBuildProducts)
{
    TempDir dir;
    WriteRoms();
    Export("big.gb", "out");
    ASSERT_TRUE(test::SdccToolsFound({"sdasgb", "sdldgb", "makebin"}));
    ASSERT_EQ(std::system("make -s -j4 -C out > make.log 2>&1"), 0) << ReadFile("make.log");
    ASSERT_TRUE(fs::exists("out/rebuilt.gb"));
    ASSERT_TRUE(fs::exists("out/bank_001.rel"));
    ASSERT_TRUE(fs::exists("out/gfx/01_4000.2bpp"));
    // What sdasgb and sdldgb write when asked for listings and maps counts too.
    for (const char* product : {"out/bank_000.lst", "out/bank_000.rst", "out/bank_000.map", "out/bank_000.noi"})
        WriteFile(product, "x");
    const Snapshot first = [] { Export("big.gb", "fresh"); return Take("fresh"); }();

    Export("big.gb", "out");
    EXPECT_EQ(Take("out"), first);

    Export("small.gb", "out");
    EXPECT_EQ(Names(Take("out")), kSmallFiles);
    EXPECT_FALSE(fs::exists("out/gfx")) << "the earlier export's picture folder, left empty";
}

// A changed file, a file no export wrote, files without a manifest, a
// damaged manifest: refused, naming the first such file, and nothing changes.
TEST(ExportFolder, RefusesAFolderWithFilesItDidNotWrite)
{
    TempDir dir;
    WriteRoms();
    const struct {
        const char* what;
        void (*spoil)();
        const char* refusal;
    } cases[] = {
        {"an edited source", [] { WriteFile("out/bank_001.s", ReadFile("out/bank_001.s") + "; mia nota\n"); },
         "out/bank_001.s: file modificato dopo l'esportazione che l'ha scritto: "},
        {"an edited picture", [] { WriteFile("out/gfx/01_4000.png", "disegno"); },
         "out/gfx/01_4000.png: file modificato dopo l'esportazione che l'ha scritto: "},
        {"a file of the user's", [] { WriteFile("out/gfx/note.txt", "mia"); },
         "out/gfx/note.txt: file non scritto dall'esportazione: "},
        {"a build product of no export source", [] { WriteFile("out/mio.rel", "x"); },
         "out/mio.rel: file non scritto dall'esportazione: "},
        {"a link", [] { fs::create_symlink("bank_000.s", "out/aaa.s"); },
         "out/aaa.s: file non scritto dall'esportazione: "},
        {"no manifest", [] { fs::remove("out/tovik-export.txt"); },
         "out/Makefile: la cartella non \xC3\xA8 vuota e non ha l'elenco tovik-export.txt di un'esportazione: "},
        {"a damaged manifest",
         [] { WriteFile("out/tovik-export.txt", ReadFile("out/tovik-export.txt") + "0000000G 1 x\n"); },
         "out/tovik-export.txt:12: riga non valida nell'elenco dei file dell'esportazione"},
        {"a manifest naming a file outside",
         [] { WriteFile("out/tovik-export.txt", "00000000 1 ../big.gb\n"); },
         "out/tovik-export.txt:1: riga non valida nell'elenco dei file dell'esportazione"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("out");
        Export("big.gb", "out");
        c.spoil();
        const Snapshot before = Take("out");
        const std::string refusal = Refusal("small.gb", "out");
        EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
        EXPECT_EQ(Take("out"), before);
    }
}

// --force: the export's files are written over whatever holds their names,
// the earlier export's other files that are still as written are removed,
// and everything else (the user's files, an edited file the new export does
// not write) stays.
TEST(ExportFolder, ForceReplacesTheExportsFilesAndKeepsTheUsers)
{
    TempDir dir;
    WriteRoms();
    Export("big.gb", "out");
    WriteFile("out/bank_000.s", "; mio\n");
    WriteFile("out/bank_002.s", "; mio anche questo\n");
    WriteFile("out/note.txt", "mia");
    ASSERT_NE(Refusal("small.gb", "out"), "");
    Export("small.gb", "out", /*force=*/true);
    Snapshot after = Take("out");
    EXPECT_EQ(after.at("note.txt"), "mia");
    EXPECT_EQ(after.at("bank_002.s"), "; mio anche questo\n");
    after.erase("note.txt");
    after.erase("bank_002.s");
    Export("small.gb", "fresh");
    EXPECT_EQ(after, Take("fresh"));

    // Without a manifest, or with a damaged one, only the export's names are written.
    fs::remove_all("out");
    fs::create_directory("out");
    WriteFile("out/bank_000.s", "mio");
    WriteFile("out/tovik-export.txt", "rotto\n");
    WriteFile("out/note.txt", "mia");
    Export("small.gb", "out", /*force=*/true);
    after = Take("out");
    EXPECT_EQ(after.at("note.txt"), "mia");
    after.erase("note.txt");
    EXPECT_EQ(after, Take("fresh"));
}

// The folder is read again when the files are renamed into it: a file that
// appeared while the export ran stops it, with the folder as it was.
TEST(ExportFolder, AFileThatAppearsMeanwhileStopsTheCommit)
{
    TempDir dir;
    const Snapshot before = [] {
        OutputFolder folder("out");
        folder.Create();
        folder.Write("a.s", "uno");
        folder.Commit();
        return Take("out");
    }();
    {
        OutputFolder folder("out");
        folder.Create();
        folder.Write("a.s", "due");
        WriteFile("out/nuovo.txt", "mio");
        EXPECT_THROW(folder.Commit(), ExportFolderError);
    }
    Snapshot after = Take("out");
    EXPECT_EQ(after.at("nuovo.txt"), "mio");
    after.erase("nuovo.txt");
    EXPECT_EQ(after, before);

    // Nor may a file of the earlier export change meanwhile (Commit reads
    // again only what looks changed).
    fs::remove("out/nuovo.txt");
    {
        OutputFolder folder("out");
        folder.Create();
        folder.Write("a.s", "tre");
        WriteFile("out/a.s", "mia");
        EXPECT_THROW(folder.Commit(), ExportFolderError);
    }
    EXPECT_EQ(ReadFile("out/a.s"), "mia");
}

} // namespace
} // namespace tovik
