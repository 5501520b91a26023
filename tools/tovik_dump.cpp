// tovik-dump: the listing of a ROM on standard output or in a file, byte for
// byte what the window's run writes into "temp.txt"; or, with --asm, sources
// that sdcc's assembler turns back into the identical ROM. For scripts and
// batch work.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <unistd.h>

#include "engine/disassembler.h"
#include "engine/errors.h"
#include "exporter/asm_export.h"
#include "tovik_version.h"

namespace {

constexpr const char* kUsage =
    "Uso: tovik-dump ROM [-o FILE]\n"
    "     tovik-dump --asm DIR [--sym FILE] ROM\n"
    "\n"
    "Disassembla la ROM Game Boy / Game Boy Color dalla parola di ingresso\n"
    "(offset 0x102) fino alla fine del file, una riga per istruzione, con\n"
    "righe terminate da CR LF come in \"temp.txt\".\n"
    "\n"
    "  ROM        il file da disassemblare\n"
    "  -o FILE    scrive il listato in FILE invece che sullo standard output\n"
    "  -h, --help mostra questo aiuto\n"
    "  --version  mostra la versione\n"
    "\n"
    "Con --asm scrive invece in DIR i sorgenti per l'assembler di SDCC, da cui\n"
    "\"make -C DIR\" ricostruisce la ROM identica in DIR/rebuilt.gb (servono\n"
    "sdasgb, sdldgb e makebin del pacchetto sdcc; \"make -C DIR check ROM=FILE\"\n"
    "la confronta con l'originale):\n"
    "\n"
    "  --asm DIR  la cartella dei sorgenti, creata se manca: bank_NNN.s per\n"
    "             ogni banco di 16 KiB, il Makefile e ROM.sym con le etichette\n"
    "  --sym FILE i nomi da dare agli indirizzi (righe \"BB:AAAA Nome\"); senza,\n"
    "             si usa il file .sym accanto alla ROM, se esiste\n";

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
    bool haveAsm = false;
    bool haveSymbols = false;
    bool help = false;
    bool version = false;
};

bool Parse(int argc, char** argv, Arguments& args)
{
    bool haveRom = false;
    bool haveOutput = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            args.help = true;
        } else if (arg == "--version") {
            args.version = true;
        } else if (arg == "-o") {
            if (haveOutput || i + 1 >= argc)
                return false;
            args.output = argv[++i];
            haveOutput = true;
        } else if (arg == "--asm" || arg == "--sym") {
            bool& have = arg == "--asm" ? args.haveAsm : args.haveSymbols;
            if (have || i + 1 >= argc || argv[i + 1][0] == '\0')
                return false;
            (arg == "--asm" ? args.asmDir : args.symbols) = argv[++i];
            have = true;
        } else if (arg == "--") {
            if (haveRom || i + 2 != argc)
                return false;
            args.rom = argv[++i];
            haveRom = true;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return false;
        } else {
            if (haveRom)
                return false;
            args.rom = arg;
            haveRom = true;
        }
    }
    if (args.help || args.version)
        return true;
    if (args.haveAsm && haveOutput)
        return false;
    if (args.haveSymbols && !args.haveAsm)
        return false;
    return haveRom && !(haveOutput && args.output.empty());
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "tovik-dump: %s\n", tovik::WithFinalPeriod(message).c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // A reader that stops early (tovik-dump rom | head) ends us quietly.
    std::signal(SIGPIPE, SIG_DFL);

    Arguments args;
    if (!Parse(argc, argv, args)) {
        std::fputs(kUsage, stderr);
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
        try {
            tovik::ExportAsm(options);
        } catch (const std::exception& error) {
            return Fail(error.what());
        }
        return 0;
    }

    SilentGauge gauge;
    int32_t lineCount = 0;
    tovik::ListingTarget target;
    if (args.output.empty())
        target.fd = STDOUT_FILENO;
    else
        target.path = args.output;
    try {
        tovik::DisassembleRom(args.rom, gauge, lineCount, target);
    } catch (const std::exception& error) {
        return Fail(error.what());
    }
    return 0;
}
