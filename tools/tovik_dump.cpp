// tovik-dump: the listing of a ROM on standard output or in a file, byte for
// byte what the window's run writes into "temp.txt"; or, with --asm, sources
// that sdcc's assembler turns back into the identical ROM. For scripts and
// batch work.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/disassembler.h"
#include "engine/errors.h"
#include "source/asm_export.h"
#include "tools/game_run_hook.h"
#include "tovik_version.h"

namespace {

// The help, printed for --help and after the problem with a wrong command
// line. At most 79 columns.
constexpr const char* kUsage =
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
    "                      etichette (NOME è il nome della ROM senza estensione)\n"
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
    "                      un minuto di gioco) e tratta come codice ciò che viene\n"
    "                      eseguito; N è l'argomento dopo --run se fatto di sole\n"
    "                      cifre, oppure si scrive --run=N\n"
    "      --run-keys FILE\n"
    "                      preme durante --run i tasti scritti in FILE, una riga\n"
    "                      per passo: \"FOTOGRAMMI [TASTI]\" (A B SELECT START SU\n"
    "                      GIU SINISTRA DESTRA), ripresa dall'inizio alla fine\n"
    "                      del file\n"
    "      --force         scrive anche in una cartella con file modificati dopo\n"
    "                      l'esportazione o non suoi: sostituisce i file\n"
    "                      dell'esportazione e lascia gli altri\n";

// After a wrong command line, in place of the help.
constexpr const char* kHelpHint = "Usa --help per l'elenco delle opzioni.\n";

// A gauge nobody sees, keeping the real one's rules so that a size the
// window refuses is refused here with the same text.
class SilentGauge : public tovik::Gauge {
public:
    void SetVisible(bool) override {}
    void SetMaxValue(int32_t value) override { model_.SetMaxValue(value); }
    void SetProgress(int32_t value) override { model_.SetProgress(value); }

private:
    tovik::GaugeModel model_;
};

struct Arguments {
    std::string rom;
    std::string output;  // empty: standard output
    std::string asmDir;  // set: the source export instead of the listing
    std::string symbols;
    std::string cdl;     // an emulator's code/data log, for the export
    std::string runKeys;  // the buttons the run presses; empty: the built-in script
    uint32_t runFrames = 3600;  // the frames --run plays
    bool haveRom = false;
    bool haveOutput = false;
    bool haveAsm = false;
    bool haveSymbols = false;
    bool haveCdl = false;
    bool haveRunKeys = false;
    bool run = false;     // the export plays the ROM in mGBA first
    bool linear = false;  // the export decodes every byte as an instruction
    bool hex = false;     // the export comments every line with its place and bytes
    bool force = false;   // the export writes over files it did not write
    bool help = false;
    bool version = false;
};

// The options followed by a value: a file, or the export's folder.
struct ValueOption {
    const char* name;
    std::string Arguments::*value;
    bool Arguments::*given;
    bool folder;
    bool exportOnly;
};

constexpr ValueOption kValueOptions[] = {
    {"-o", &Arguments::output, &Arguments::haveOutput, false, false},
    {"--asm", &Arguments::asmDir, &Arguments::haveAsm, true, false},
    {"--sym", &Arguments::symbols, &Arguments::haveSymbols, false, true},
    {"--cdl", &Arguments::cdl, &Arguments::haveCdl, false, true},
    {"--run-keys", &Arguments::runKeys, &Arguments::haveRunKeys, false, true},
};

struct FlagOption {
    const char* name;
    bool Arguments::*flag;
    bool exportOnly;
};

constexpr FlagOption kFlagOptions[] = {
    {"-h", &Arguments::help, false},
    {"--help", &Arguments::help, false},
    {"--version", &Arguments::version, false},
    {"--linear", &Arguments::linear, true},
    {"--hex", &Arguments::hex, true},
    {"--run", &Arguments::run, true},
    {"--force", &Arguments::force, true},
};

std::string Quoted(const std::string& argument)
{
    return '"' + argument + '"';
}

// What is wrong with a value option's value, or nothing.
std::string ValueProblem(const ValueOption& option, int i, int argc, char** argv)
{
    if (i + 1 >= argc)
        return std::string(option.folder ? "manca il nome della cartella dopo " : "manca il nome del file dopo ") +
               Quoted(option.name);
    if (argv[i + 1][0] == '\0')
        return std::string(option.folder ? "nome di cartella vuoto dopo " : "nome di file vuoto dopo ") +
               Quoted(option.name);
    return std::string();
}

bool AllDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// --run's frames: "--run=N", or the argument after "--run" when it is all
// digits (a ROM named so is given as ./NAME, or after --), or when it is no
// option and the ROM comes after it.
std::string TakeRunFrames(Arguments& args, const std::string& text)
{
    constexpr uint32_t kMaxRunFrames = 10'000'000;  // about 46 hours of play
    if (!AllDigits(text) || text.size() > 8 || std::stoul(text) == 0 || std::stoul(text) > kMaxRunFrames)
        return "numero di fotogrammi non valido " + Quoted(text) + " dopo \"--run\" (da 1 a " +
               std::to_string(kMaxRunFrames) + ")";
    args.runFrames = uint32_t(std::stoul(text));
    return std::string();
}

// Whether an argument from `from` on is the ROM (not an option, nor an
// option's value): then the argument before it, after "--run", is N.
bool RomFollows(int from, int argc, char** argv)
{
    for (int i = from; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--")
            return i + 1 < argc;
        if (arg.empty() || arg[0] != '-' || arg == "-")
            return true;
        if (std::any_of(std::begin(kValueOptions), std::end(kValueOptions),
                        [&](const ValueOption& o) { return arg == o.name; }))
            ++i;
    }
    return false;
}

std::string TakeRom(Arguments& args, const std::string& argument)
{
    if (argument.empty())
        return "nome di file vuoto";
    if (args.haveRom)
        return "argomento in eccesso " + Quoted(argument) + ": si può indicare una sola ROM";
    args.rom = argument;
    args.haveRom = true;
    return std::string();
}

// Reads the command line into `args`; returns what is wrong with it, in the
// words tovik uses for its own, or an empty string. The first problem met
// wins, even over --help.
std::string Parse(int argc, char** argv, Arguments& args)
{
    const char* exportOnly = nullptr;  // the first option that needs --asm
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string problem;
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            problem = TakeRom(args, arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (auto flag = std::find_if(std::begin(kFlagOptions), std::end(kFlagOptions),
                                            [&](const FlagOption& o) { return arg == o.name; });
                   flag != std::end(kFlagOptions)) {
            args.*flag->flag = true;
            if (flag->exportOnly && !exportOnly)
                exportOnly = flag->name;
            if (flag->flag == &Arguments::run && i + 1 < argc &&
                (AllDigits(argv[i + 1]) || (argv[i + 1][0] != '-' && RomFollows(i + 2, argc, argv))))
                problem = TakeRunFrames(args, argv[++i]);
        } else if (arg.starts_with("--run=")) {
            args.run = true;
            exportOnly = exportOnly ? exportOnly : "--run";
            problem = TakeRunFrames(args, arg.substr(6));
        } else if (auto option = std::find_if(std::begin(kValueOptions), std::end(kValueOptions),
                                              [&](const ValueOption& o) { return arg == o.name; });
                   option != std::end(kValueOptions)) {
            if (args.*option->given)
                problem = "opzione ripetuta " + Quoted(arg);
            else
                problem = ValueProblem(*option, i, argc, argv);
            if (problem.empty()) {
                args.*option->value = argv[++i];
                args.*option->given = true;
                if (option->exportOnly && !exportOnly)
                    exportOnly = option->name;
            }
        } else {
            problem = "opzione non riconosciuta " + Quoted(arg);
        }
        if (!problem.empty())
            return problem;
    }
    if (args.help || args.version)
        return std::string();
    if (args.haveAsm && args.haveOutput)
        return "le opzioni \"-o\" e \"--asm\" si escludono a vicenda";
    if (exportOnly && !args.haveAsm)
        return "l'opzione " + Quoted(exportOnly) + " vale solo con \"--asm\"";
    if (args.haveRunKeys && !args.run)
        return "l'opzione \"--run-keys\" vale solo con \"--run\"";
    if (!args.haveRom)
        return "manca la ROM";
    return std::string();
}

// The window's errors read as its error box shows them ("File non
// trovato."), after the file they were met on when it is known, as the user
// gave it ("tovik-dump: gioco.gb: File non trovato."): up to four files can
// be named on one command line. This program's own messages (a symbol
// file's line), like tovik's, name their file themselves and end without a
// full stop.
int Fail(const std::exception& error)
{
    const auto* inOut = dynamic_cast<const tovik::EInOutError*>(&error);
    const bool windows = inOut != nullptr || dynamic_cast<const tovik::EInvalidOperation*>(&error) != nullptr;
    std::string message = windows ? tovik::WithFinalPeriod(error.what()) : error.what();
    if (inOut && !inOut->Path().empty())
        message = inOut->Path() + ": " + message;
    std::fprintf(stderr, "tovik-dump: %s\n", message.c_str());
    return 1;
}

std::string Counted(uint32_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string SummaryLine(const tovik::ExportSummary& summary, const std::string& folder)
{
    return "esportati in " + folder + ": " + Counted(summary.banks, "banco", "banchi") + ", " +
           Counted(summary.pictures, "immagine", "immagini");
}

// The listing into `path` (-o) through a temporary file beside it, renamed
// over it at the end: a failure (a full disk) leaves no part of a listing,
// and an earlier file as it was. A device or a pipe is written directly.
void WriteListingFile(const std::string& rom, const std::string& path, tovik::Gauge& gauge, int32_t& lineCount)
{
    namespace fs = std::filesystem;
    struct stat st;
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        tovik::RaiseInOutError(EISDIR, path.c_str());
    if (exists && !S_ISREG(st.st_mode)) {
        tovik::DisassembleRom(rom, gauge, lineCount, {path});
        return;
    }
    // One the user may not write stays refused, as opening it would be.
    if (exists && ::access(path.c_str(), W_OK) != 0)
        tovik::RaiseInOutError(errno, path.c_str());
    // A link stays a link: the file it leads to is replaced.
    std::error_code failed;
    const fs::path target = exists ? fs::canonical(path, failed) : fs::path(path);
    if (failed)
        tovik::RaiseInOutError(failed.value(), path.c_str());
    const fs::path temporary =
        target.parent_path() / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()));
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        tovik::RaiseInOutError(errno, path.c_str());
    try {
        if (exists && ::fchmod(fd, st.st_mode & 07777) != 0)
            tovik::RaiseInOutError(errno, path.c_str());
        tovik::ListingTarget listing;
        listing.fd = fd;
        tovik::DisassembleRom(rom, gauge, lineCount, listing);
        const int closed = ::close(fd);
        fd = -1;
        if (closed != 0 || ::rename(temporary.c_str(), target.c_str()) != 0)
            tovik::RaiseInOutError(errno, path.c_str());
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        try {
            throw;
        } catch (const tovik::EInOutError& error) {
            if (error.Path().empty())  // the listing's writes: the file the user named
                throw tovik::EInOutError(error.Code(), path);
            throw;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // A reader that stops early (tovik-dump rom | head) ends us quietly.
    std::signal(SIGPIPE, SIG_DFL);

    Arguments args;
    if (const std::string problem = Parse(argc, argv, args); !problem.empty()) {
        std::fprintf(stderr, "tovik-dump: %s\n%s", problem.c_str(), kHelpHint);
        return 2;
    }
    if (args.help) {
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (args.version) {
        std::fputs("tovik-dump " TOVIK_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    if (args.haveAsm) {
        tovik::AsmExportOptions options;
        options.romPath = args.rom;
        options.outputDir = args.asmDir;
        options.symbolPath = args.symbols;
        options.symbolPathGiven = args.haveSymbols;
        options.codeDataLogPath = args.cdl;
        options.linear = args.linear;
        options.hexComments = args.hex;
        options.force = args.force;
        try {
            if (args.run)
                options.runRom = tovik::GameRunHook(args.runFrames, args.runKeys);
            const tovik::ExportSummary summary = tovik::ExportAsm(options);
            // Someone watching learns what came of it; a script's log stays quiet.
            if (::isatty(STDERR_FILENO))
                std::fprintf(stderr, "tovik-dump: %s\n", SummaryLine(summary, args.asmDir).c_str());
        } catch (const std::exception& error) {
            return Fail(error);
        }
        return 0;
    }

    SilentGauge gauge;
    int32_t lineCount = 0;
    try {
        if (args.output.empty()) {
            tovik::ListingTarget target;
            target.fd = STDOUT_FILENO;
            tovik::DisassembleRom(args.rom, gauge, lineCount, target);
        } else {
            WriteListingFile(args.rom, args.output, gauge, lineCount);
        }
    } catch (const std::exception& error) {
        return Fail(error);
    }
    return 0;
}
