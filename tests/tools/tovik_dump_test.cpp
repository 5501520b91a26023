// tovik-dump: the window's listing on standard output, its errors and usage.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/disassembler.h"
#include "tests/support/recorders.h"
#include "tests/support/test_support.h"
#include "tovik_version.h"

namespace tovik {
namespace {

using test::MakeRom;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The help as users read it, copied here by hand: a changed letter fails.
const char* const kHelp =
    "Uso: tovik-dump ROM [-o FILE]\n"
    "     tovik-dump --asm CARTELLA [--sym FILE] [--linear] [--cdl FILE] [--hex]\n"
    "                [--run [N]] [--run-keys FILE] [--force] ROM\n"
    "\n"
    "Disassembla il file ROM, una ROM di Game Boy o Game Boy Color, dall'indirizzo\n"
    "di avvio, letto nella parola a 16 bit all'offset 0x102, fino alla fine del\n"
    "file: una riga per istruzione, terminata da CR LF come in \"temp.txt\".\n"
    "\n"
    "  ROM                 il file da disassemblare\n"
    "  -o FILE             scrive il listato in FILE invece che\n"
    "                      sullo standard output\n"
    "  -h, --help          mostra questo aiuto ed esce\n"
    "      --version       mostra la versione ed esce\n"
    "\n"
    "Con --asm scrive invece nella cartella CARTELLA i sorgenti per l'assembler di\n"
    "SDCC: \"make -C CARTELLA\" ricostruisce una copia identica della ROM in\n"
    "CARTELLA/rebuilt.gb e \"make -C CARTELLA check ROM=FILE\" la confronta con\n"
    "l'originale (servono sdasgb, sdldgb e makebin del pacchetto sdcc).\n"
    "\n"
    "      --asm CARTELLA  scrive i sorgenti in CARTELLA, creata se manca:\n"
    "                      bank_NNN.s per ogni banco di 16 KiB (NNN in\n"
    "                      esadecimale: bank_01A.s), hardware.inc e ram.inc con\n"
    "                      i nomi dei registri hardware e degli\n"
    "                      indirizzi di RAM, il Makefile, NOME.sym con le\n"
    "                      etichette (NOME \xC3\xA8 il nome della ROM senza estensione)\n"
    "                      e tovik-export.txt, l'elenco dei file scritti; in una\n"
    "                      cartella non vuota sostituisce solo un'esportazione\n"
    "                      precedente rimasta com'era\n"
    "      --sym FILE      prende i nomi dal file dei simboli FILE (righe\n"
    "                      \"BB:AAAA Nome\") al posto di quelli generati; senza\n"
    "                      questa opzione si usa il file con lo stesso nome della\n"
    "                      ROM ed estensione .sym, se esiste\n"
    "      --linear        decodifica tutti i byte, in sequenza, come istruzioni,\n"
    "                      senza distinguere il codice dai dati\n"
    "      --cdl FILE      prende dal file CDL FILE, il log di codice e dati di un\n"
    "                      emulatore (Mesen 2 o BizHawk), quali byte sono codice e\n"
    "                      quali dati\n"
    "      --hex           aggiunge a ogni riga un commento con banco:indirizzo e\n"
    "                      i byte della riga\n"
    "      --run [N]       esegue la ROM in mGBA per N fotogrammi (3600 se manca:\n"
    "                      un minuto di gioco) e tratta come codice ci\xC3\xB2 che viene\n"
    "                      eseguito; N \xC3\xA8 l'argomento dopo --run se fatto di sole\n"
    "                      cifre, oppure si scrive --run=N\n"
    "      --run-keys FILE\n"
    "                      preme durante --run i tasti scritti in FILE, una riga\n"
    "                      per passo: \"FOTOGRAMMI [TASTI]\" (A B SELECT START SU\n"
    "                      GIU SINISTRA DESTRA), ripresa dall'inizio alla fine\n"
    "                      del file\n"
    "      --force         scrive anche in una cartella con file modificati dopo\n"
    "                      l'esportazione o non suoi: sostituisce i file\n"
    "                      dell'esportazione e lascia gli altri\n";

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

// Each file tovik-dump can be handed (the ROM, -o's, --sym's and the one
// beside the ROM, --cdl's, the --asm folder) that cannot be opened or read
// is named as it was given, before the window's text with its final period;
// the exit status is 1 and nothing is written: no listing on standard
// output, no -o file, no folder.
TEST(TovikDump, AFileThatFailsIsNamedAsGiven)
{
    namespace fs = std::filesystem;
    TempDir dir;
    const std::vector<uint8_t> rom = SampleRom();
    WriteFile("game.gb", rom);
    WriteFile("other.gb", rom);
    fs::create_directory("other.sym");  // read by the export of other.gb without --sym
    WriteFile("short.gb", std::string(0x50, 'x'));  // ends before the entry word
    WriteFile("past.gb", MakeRom(0xFFFF, {}, 0x104));  // its entry word points past its end
    WriteFile("plain", "x");
    fs::create_directory("folder.gb");
    ASSERT_EQ(mkfifo("fifo.gb", 0644), 0);
    WriteFile("locked.gb", rom);
    fs::permissions("locked.gb", fs::perms::none);
    fs::create_directory("locked");
    fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
    const bool permissionsBind = geteuid() != 0;  // root reads and writes anyway

    const struct {
        const char* arguments;
        const char* err;
        bool needsPermissions = false;
    } cases[] = {
        // The ROM, for the listing.
        {"absent.gb", "tovik-dump: absent.gb: File non trovato.\n"},
        {"absent.gb -o list.txt", "tovik-dump: absent.gb: File non trovato.\n"},
        {"nowhere/absent.gb", "tovik-dump: nowhere/absent.gb: Nome file non valido.\n"},
        {"plain/absent.gb -o list.txt", "tovik-dump: plain/absent.gb: Nome file non valido.\n"},
        {"folder.gb", "tovik-dump: folder.gb: Accesso al file negato.\n"},
        {"./folder.gb/", "tovik-dump: ./folder.gb/: Accesso al file negato.\n"},
        {"fifo.gb -o list.txt", "tovik-dump: fifo.gb: Accesso al file negato.\n"},
        {"short.gb -o list.txt", "tovik-dump: short.gb: Lettura doppo la fine del file.\n"},
        {"past.gb", "tovik-dump: past.gb: Lettura doppo la fine del file.\n"},
        {"locked.gb -o list.txt", "tovik-dump: locked.gb: Accesso al file negato.\n", true},
        // -o's file.
        {"game.gb -o nowhere/list.txt", "tovik-dump: nowhere/list.txt: Nome file non valido.\n"},
        {"game.gb -o folder.gb", "tovik-dump: folder.gb: Accesso al file negato.\n"},
        {"game.gb -o /dev/full", "tovik-dump: /dev/full: Errore I/O 112.\n"},
        {"game.gb -o locked/list.txt", "tovik-dump: locked/list.txt: Accesso al file negato.\n", true},
        // The ROM, for the export.
        {"--asm out absent.gb", "tovik-dump: absent.gb: File non trovato.\n"},
        {"--asm out nowhere/absent.gb", "tovik-dump: nowhere/absent.gb: Nome file non valido.\n"},
        {"--asm out folder.gb", "tovik-dump: folder.gb: Accesso al file negato.\n"},
        {"--asm out fifo.gb", "tovik-dump: fifo.gb: Accesso al file negato.\n"},
        {"--asm out locked.gb", "tovik-dump: locked.gb: Accesso al file negato.\n", true},
        // After --run, the ROM when nothing that could be the ROM follows.
        {"--asm out --run absent.gb", "tovik-dump: absent.gb: File non trovato.\n"},
        {"--asm out --run absent.gb --hex --sym game.gb", "tovik-dump: absent.gb: File non trovato.\n"},
        {"--asm out --run 5 absent.gb", "tovik-dump: absent.gb: File non trovato.\n"},
        // --sym's file, and the one beside the ROM that the export reads without it.
        {"--asm out --sym absent.sym game.gb", "tovik-dump: absent.sym: File non trovato.\n"},
        {"--asm out --sym nowhere/absent.sym game.gb", "tovik-dump: nowhere/absent.sym: Nome file non valido.\n"},
        {"--asm out --sym folder.gb game.gb", "tovik-dump: folder.gb: Accesso al file negato.\n"},
        {"--asm out --sym fifo.gb game.gb", "tovik-dump: fifo.gb: Accesso al file negato.\n"},
        {"--asm out --sym locked.gb game.gb", "tovik-dump: locked.gb: Accesso al file negato.\n", true},
        {"--asm out other.gb", "tovik-dump: other.sym: Accesso al file negato.\n"},
        // --cdl's file.
        {"--asm out --cdl absent.cdl game.gb", "tovik-dump: absent.cdl: File non trovato.\n"},
        {"--asm out --cdl nowhere/absent.cdl game.gb", "tovik-dump: nowhere/absent.cdl: Nome file non valido.\n"},
        {"--asm out --cdl folder.gb game.gb", "tovik-dump: folder.gb: Accesso al file negato.\n"},
        {"--asm out --cdl fifo.gb game.gb", "tovik-dump: fifo.gb: Accesso al file negato.\n"},
        {"--asm out --cdl locked.gb game.gb", "tovik-dump: locked.gb: Accesso al file negato.\n", true},
        // The --asm folder, where it cannot be made.
        {"--asm plain game.gb", "tovik-dump: plain: Nome file non valido.\n"},
        {"--asm plain/out game.gb", "tovik-dump: plain/out: Nome file non valido.\n"},
        {"--asm locked/out game.gb", "tovik-dump: locked/out: Accesso al file negato.\n", true},
    };
    for (const auto& c : cases) {
        if (c.needsPermissions && !permissionsBind)
            continue;
        SCOPED_TRACE(c.arguments);
        Result result = Dump(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(fs::exists("list.txt"));
        EXPECT_FALSE(fs::exists("out"));
        EXPECT_FALSE(fs::exists("nowhere"));
        EXPECT_TRUE(fs::is_empty("locked"));
        EXPECT_TRUE(fs::is_empty("folder.gb"));
        EXPECT_EQ(ReadFile("plain"), "x");
        EXPECT_FALSE(fs::exists("temp.txt"));
    }
}

// -o FILE is written under a temporary name and renamed at the end: a write
// that fails part way (a file size limit stands in for a full disk) leaves
// an earlier FILE as it was and no part of a listing; a success replaces it
// keeping its permissions, and a link keeps leading to the file.
TEST(TovikDump, TheListingFileIsReplacedWholeOrNotAtAll)
{
    namespace fs = std::filesystem;
    TempDir dir;
    WriteFile("game.gb", SampleRom());
    const std::string listing = WindowListing("game.gb");
    fs::create_directory("lists");
    WriteFile("lists/list.txt", "earlier");
    fs::permissions("lists/list.txt", fs::perms::owner_read | fs::perms::owner_write);

    const int status = std::system("(trap '' XFSZ; ulimit -f 8; exec '" TOVIK_DUMP_PATH
                                   "' game.gb -o lists/list.txt) 2> err.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(ReadFile("err.txt"), "tovik-dump: lists/list.txt: Errore I/O 27.\n");
    EXPECT_EQ(ReadFile("lists/list.txt"), "earlier");
    EXPECT_EQ(std::distance(fs::directory_iterator("lists"), fs::directory_iterator()), 1);

    const Result short_ = Dump("short.gb -o lists/list.txt");  // the ROM fails after the file was opened
    EXPECT_EQ(short_.exitCode, 1);
    EXPECT_EQ(ReadFile("lists/list.txt"), "earlier");

    fs::create_symlink("lists/list.txt", "link.txt");
    const Result written = Dump("game.gb -o link.txt");
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_TRUE(fs::is_symlink("link.txt"));
    EXPECT_EQ(ReadFile("lists/list.txt"), listing);
    EXPECT_EQ(fs::status("lists/list.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator("lists"), fs::directory_iterator()), 1);

    // A device is written to, not replaced.
    EXPECT_EQ(Dump("game.gb -o /dev/null").exitCode, 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A listing that standard output refuses fails without a file to name.
TEST(TovikDump, AFullStandardOutputNamesNoFile)
{
    TempDir dir;
    WriteFile("game.gb", SampleRom());
    Result full = Dump("game.gb", "> /dev/full");
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "tovik-dump: Errore I/O 112.\n");
}

TEST(TovikDump, HelpReadsAsWrittenWithinEightyColumns)
{
    TempDir dir;
    for (const char* arguments : {"--help", "-h", "a.gb --help", "--help --version"}) {
        Result help = Dump(arguments);
        EXPECT_EQ(help.exitCode, 0) << arguments;
        EXPECT_EQ(help.out, kHelp) << arguments;
        EXPECT_EQ(help.err, "") << arguments;
    }
    std::string line;
    for (const char* p = kHelp; *p; ++p) {
        if (*p != '\n') {
            line += *p;
            continue;
        }
        size_t columns = 0;
        for (unsigned char c : line)
            columns += (c & 0xC0) != 0x80;  // one per UTF-8 character
        EXPECT_LE(columns, 79u) << line;
        line.clear();
    }
}

// One line says what is wrong, the next where to read more: the help
// itself would push the problem off the screen.
TEST(TovikDump, WrongArgumentsNameTheProblemInOneLine)
{
    TempDir dir;
    WriteFile("game.gb", SampleRom());
    const struct { const char* arguments; const char* problem; } cases[] = {
        {"", "manca la ROM"},
        {"''", "nome di file vuoto"},
        {"a.gb b.gb", "argomento in eccesso \"b.gb\": si pu\xC3\xB2 indicare una sola ROM"},
        {"a.gb -- -b.gb", "argomento in eccesso \"-b.gb\": si pu\xC3\xB2 indicare una sola ROM"},
        {"--bogus a.gb", "opzione non riconosciuta \"--bogus\""},
        {"a.gb -x", "opzione non riconosciuta \"-x\""},
        {"--help --bogus", "opzione non riconosciuta \"--bogus\""},
        {"a.gb -o", "manca il nome del file dopo \"-o\""},
        {"a.gb -o ''", "nome di file vuoto dopo \"-o\""},
        {"a.gb -o x -o y", "opzione ripetuta \"-o\""},
        {"--asm", "manca il nome della cartella dopo \"--asm\""},
        {"--asm '' game.gb", "nome di cartella vuoto dopo \"--asm\""},
        {"--asm out", "manca la ROM"},
        {"--asm out --sym game.gb", "manca la ROM"},
        {"--asm a --asm b game.gb", "opzione ripetuta \"--asm\""},
        {"--asm out -o x game.gb", "le opzioni \"-o\" e \"--asm\" si escludono a vicenda"},
        {"--asm out game.gb --sym", "manca il nome del file dopo \"--sym\""},
        {"--asm out --cdl", "manca il nome del file dopo \"--cdl\""},
        {"--asm out --cdl '' game.gb", "nome di file vuoto dopo \"--cdl\""},
        {"--asm out --cdl a --cdl b game.gb", "opzione ripetuta \"--cdl\""},
        {"--sym x.sym game.gb", "l'opzione \"--sym\" vale solo con \"--asm\""},
        {"game.gb --linear", "l'opzione \"--linear\" vale solo con \"--asm\""},
        {"--hex --cdl x.cdl game.gb", "l'opzione \"--hex\" vale solo con \"--asm\""},
        {"--run game.gb", "l'opzione \"--run\" vale solo con \"--asm\""},
        {"--run=5 game.gb", "l'opzione \"--run\" vale solo con \"--asm\""},
        {"--run-keys k.txt game.gb", "l'opzione \"--run-keys\" vale solo con \"--asm\""},
        {"--asm out --run-keys k.txt game.gb", "l'opzione \"--run-keys\" vale solo con \"--run\""},
        {"--asm out --run 0 game.gb", "numero di fotogrammi non valido \"0\" dopo \"--run\" (da 1 a 10000000)"},
        {"--asm out --run 10000001 game.gb",
         "numero di fotogrammi non valido \"10000001\" dopo \"--run\" (da 1 a 10000000)"},
        {"--asm out --run= game.gb", "numero di fotogrammi non valido \"\" dopo \"--run\" (da 1 a 10000000)"},
        {"--asm out --run=1e3 game.gb", "numero di fotogrammi non valido \"1e3\" dopo \"--run\" (da 1 a 10000000)"},
        {"--asm out --run 60", "manca la ROM"},
        // A value after --run that is not all digits is still its value when the ROM follows.
        {"--asm out --run abc game.gb", "numero di fotogrammi non valido \"abc\" dopo \"--run\" (da 1 a 10000000)"},
        {"--asm out --run 1e3 --sym x.sym game.gb",
         "numero di fotogrammi non valido \"1e3\" dopo \"--run\" (da 1 a 10000000)"},
        {"--asm out --run '' game.gb", "numero di fotogrammi non valido \"\" dopo \"--run\" (da 1 a 10000000)"},
        {"--asm out --run abc -- game.gb", "numero di fotogrammi non valido \"abc\" dopo \"--run\" (da 1 a 10000000)"},
        {"--force game.gb", "l'opzione \"--force\" vale solo con \"--asm\""},
    };
    for (const auto& c : cases) {
        Result result = Dump(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.arguments;
        EXPECT_EQ(result.out, "") << c.arguments;
        EXPECT_EQ(result.err, std::string("tovik-dump: ") + c.problem + "\nUsa --help per l'elenco delle opzioni.\n")
            << c.arguments;
    }
    EXPECT_FALSE(std::filesystem::exists("out"));
    EXPECT_FALSE(std::filesystem::exists("temp.txt"));
}

TEST(TovikDump, VersionIsTheWindowsVersion)
{
    TempDir dir;
    Result version = Dump("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "tovik-dump " TOVIK_VERSION "\n");  // the version in the window's title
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

    // The export's other options are taken with --asm.
    EXPECT_EQ(Dump("--asm flags --linear --hex game.gb").exitCode, 0);
}

// One line on standard error says what the export wrote, when someone reads
// it on a terminal (script gives the program one); a script's log stays empty.
TEST(TovikDumpAsm, SaysWhatItWroteOnATerminal)
{
    TempDir dir;
    WriteFile("game.gb", SampleRom());  // three banks, no pictures
    const int status = std::system("script -qec \"'" TOVIK_DUMP_PATH "' --asm out game.gb\" /dev/null > tty.txt");
    EXPECT_EQ(status, 0) << ReadFile("tty.txt");
    EXPECT_EQ(ReadFile("tty.txt"), "tovik-dump: esportati in out: 3 banchi, 0 immagini\r\n");
    const Result quiet = Dump("--asm out game.gb");
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
}

// An export into a folder holding a file it did not write is refused with
// exit status 1, naming the file; --force writes it, leaving that file.
TEST(TovikDumpAsm, RefusesAFolderWithTheUsersFilesUnlessForced)
{
    TempDir dir;
    WriteFile("game.gb", SampleRom());
    ASSERT_EQ(Dump("--asm out game.gb").exitCode, 0);
    ASSERT_EQ(Dump("--asm out game.gb").exitCode, 0);  // its own earlier export, as written
    WriteFile("out/bank_001.s", "; mio\n");
    const Result refused = Dump("--asm out game.gb");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "tovik-dump: out/bank_001.s: file modificato dopo l'esportazione che l'ha scritto: niente "
                           "\xC3\xA8 stato cambiato (con --force si scrive l'esportazione lasciando stare gli altri file)\n");
    EXPECT_EQ(ReadFile("out/bank_001.s"), "; mio\n");
    WriteFile("out/note.txt", "mia");
    const Result forced = Dump("--asm out --force game.gb");
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_NE(ReadFile("out/bank_001.s"), "; mio\n");
    EXPECT_EQ(ReadFile("out/note.txt"), "mia");
}

TEST(TovikDumpAsm, FailuresPrintTheErrorAndLeaveNoFiles)
{
    TempDir dir;
    WriteFile("game.gb", SampleRom());
    WriteFile("empty.gb", std::string());
    WriteFile("bad.sym", "00:0150 Start\n00:0160 Start\n");
    WriteFile("bad.cdl", "x");

    // The files named on the command line fail as in AFileThatFailsIsNamedAsGiven.
    Result empty = Dump("--asm out empty.gb");
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.err, "tovik-dump: empty.gb: Lettura doppo la fine del file.\n");
    EXPECT_FALSE(std::filesystem::exists("out"));

    // The symbol file's and the log's own messages name their file themselves.
    Result badLog = Dump("--asm out --cdl bad.cdl game.gb");
    EXPECT_EQ(badLog.exitCode, 1);
    EXPECT_EQ(badLog.err, "tovik-dump: bad.cdl: formato sconosciuto: non \xC3\xA8 un file CDL di Mesen 2 (\"CDLv2\") "
                          "n\xC3\xA9 di BizHawk (\"BIZHAWK-CDL-2\")\n");
    EXPECT_FALSE(std::filesystem::exists("out"));
    Result badNames = Dump("--asm out --sym bad.sym game.gb");
    EXPECT_EQ(badNames.exitCode, 1);
    // A message of tovik-dump's own: no full stop, unlike the window's.
    EXPECT_EQ(badNames.err,
              "tovik-dump: bad.sym:2: il nome \"Start\" \xC3\xA8 gi\xC3\xA0 assegnato a un altro indirizzo (riga 1)\n");
    EXPECT_FALSE(std::filesystem::exists("out"));

    // A file size limit stands in for a full disk: the writes fail part way.
    int status = std::system("(trap '' XFSZ; ulimit -f 8; exec '" TOVIK_DUMP_PATH "' --asm out game.gb) 2> err.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    const std::string err = ReadFile("err.txt");
    // The folder as given, never the temporary file the write failed on.
    EXPECT_EQ(err, "tovik-dump: out: Errore I/O 27.\n");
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
    EXPECT_EQ(result.err, "tovik-dump: locked: Accesso al file negato.\n");
    EXPECT_TRUE(std::filesystem::is_empty("locked"));
}

// Runs the export's Makefile in `dir` and returns the ROM it rebuilt.
std::string Rebuilt(const std::string& dir)
{
    const std::string command = "make -s -C '" + dir + "' > make.log 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile("make.log");
    return ReadFile(dir + "/rebuilt.gb");
}

// 0150 ld a,(C000) ; 0153 ld l,a ; 0154 ld h,03 ; 0156 jp (hl): only the
// emulator saw where it goes, 0300 ld a,01 ; 0302 ret.
std::vector<uint8_t> JumpThroughHlRom()
{
    std::vector<uint8_t> rom = MakeRom(0x150, {0xFA, 0x00, 0xC0, 0x6F, 0x26, 0x03, 0xE9}, 0x8000);
    rom[0x300] = 0x3E;
    rom[0x301] = 0x01;
    rom[0x302] = 0xC9;
    return rom;
}

TEST(TovikDumpAsm, TakesAnEmulatorsCodeDataLog)
{
    TempDir dir;
    const std::vector<uint8_t> rom = JumpThroughHlRom();
    WriteFile("game.gb", rom);
    // BizHawk: 01 the first byte of an instruction that ran, 02 a later one.
    std::vector<uint8_t> flags(rom.size(), 0x00);
    const std::pair<uint32_t, uint8_t> marks[] = {{0x150, 0x01}, {0x151, 0x02}, {0x152, 0x02}, {0x153, 0x01},
                                                  {0x154, 0x01}, {0x155, 0x02}, {0x156, 0x01}, {0x300, 0x01},
                                                  {0x301, 0x02}, {0x302, 0x01}};
    for (const auto& [at, flag] : marks)
        flags.at(at) = flag;
    WriteFile("game.cdl", test::BizHawkCodeDataLog(flags));

    Result result = Dump("--asm out --cdl game.cdl game.gb");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(ReadFile("out/bank_000.s").find("\tld a,#0x01\n\tret\n"), std::string::npos);
    EXPECT_EQ(Rebuilt("out"), std::string(rom.begin(), rom.end()));
}

TEST(TovikDumpAsm, LinearDecodesWhatTracingLeavesAsData)
{
    TempDir dir;
    // 0150 ret; 0200 ld a,01 ; 0202 ret, reached by nothing.
    std::vector<uint8_t> rom = MakeRom(0x150, {0xC9}, 0x8000);
    rom[0x200] = 0x3E;
    rom[0x201] = 0x01;
    rom[0x202] = 0xC9;
    WriteFile("game.gb", rom);
    EXPECT_EQ(Dump("--asm traced game.gb").exitCode, 0);
    EXPECT_EQ(Dump("--asm linear --linear game.gb").exitCode, 0);
    const std::string traced = ReadFile("traced/bank_000.s");
    const std::string linear = ReadFile("linear/bank_000.s");
    EXPECT_NE(traced, linear);
    EXPECT_EQ(traced.find("\tld a,#0x01\n\tret\n"), std::string::npos);
    EXPECT_NE(linear.find("\tld a,#0x01\n\tret\n"), std::string::npos);
    EXPECT_EQ(Rebuilt("traced"), std::string(rom.begin(), rom.end()));
    EXPECT_EQ(Rebuilt("linear"), std::string(rom.begin(), rom.end()));
}

} // namespace
} // namespace tovik
