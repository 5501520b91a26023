// executed_recall: how much of what a ROM really runs the code/data analysis
// finds. Each ROM runs in mGBA (tests/support/mgba_trace); every executed
// instruction start must be an instruction start in AnalyzeRom's map. Prints
// per ROM the executed starts, how many the map has as starts (recall), the
// stretches of executed code it missed (a stretch: executed starts with no
// found one between them) with their bytes, what the map made of them and
// how control first got there (the idiom the analysis did not follow); and
// the bytes the map writes as code that never ran, with --unrun N the first
// N of those stretches spread over the ROM, for judging them by hand.
// --keys FILE presses the buttons of a script of tovik-dump --run-keys's form
// in place of the fixed one.
//   executed_recall [--frames N] [--keys FILE] [--missed N] [--unrun N] [--target PERCENT] ROM...
// Exit status 1 when a ROM's recall is below the target (default 99.5%).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/code_analysis.h"
#include "emulator/key_script.h"
#include "engine/instruction.h"
#include "tests/support/hex_text.h"
#include "tests/support/mgba_trace.h"

namespace {

constexpr size_t kEntriesShown = 4;  // per stretch

struct Options {
    tovik::trace::TraceOptions trace;
    std::optional<tovik::emulator::KeyScript> keys;
    size_t missedShown = 12;
    size_t unrunShown = 0;
    double target = 99.5;
    std::vector<std::string> roms;
};

std::vector<uint8_t> ReadRom(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

const char* RoleText(const tovik::RomMap& map, uint32_t offset)
{
    static constexpr const char* kWhy[] = {
        "data: unreached", "data: header", "data: undefined opcode", "data: cut",
        "data: stop", "data: hint", "data: read in run", "data: text", "data: call arguments",
        "data: pointer table", "data: fill", "data: image",
    };
    switch (map.role[offset]) {
    case tovik::ByteRole::Start:
        return "start";
    case tovik::ByteRole::Inside:
        return "inside another instruction";
    case tovik::ByteRole::Data:
        break;
    }
    size_t why = size_t(map.why[offset]);
    return why < std::size(kWhy) ? kWhy[why] : "data";
}

using tovik::test::BankAddress;

// How control came to a start: the kind of the instruction before it.
std::string HowReached(const std::vector<uint8_t>& rom, const tovik::trace::Origin& origin)
{
    static constexpr const char* kFlowText[] = {
        "falls through", "jp/jr", "call", "ret", "rst", "jp hl", "stop", "halt", "undefined",
    };
    if (!origin.known)
        return "start of the run";
    std::string how;
    if (origin.romOffset < 0) {
        char text[32];
        std::snprintf(text, sizeof text, "from RAM %04X", unsigned(origin.pc));
        how = text;
    } else {
        const uint8_t opcode = rom[size_t(origin.romOffset)];
        how = kFlowText[size_t(tovik::kOpcodeTable[opcode].flow)];
        how += " at " + BankAddress(uint32_t(origin.romOffset));
    }
    return origin.interrupt ? "interrupt after " + how : how;
}

// The kind alone, for the tally: what HowReached says before " at".
std::string Idiom(const std::string& how)
{
    const size_t at = how.find(" at ");
    if (how.starts_with("from RAM") || how.starts_with("interrupt after from RAM"))
        return how.starts_with("interrupt") ? "interrupt (in RAM code)" : "from RAM";
    if (how.starts_with("interrupt"))
        return "interrupt";
    return at == std::string::npos ? how : how.substr(0, at);
}

// One missed stretch: its first executed start, how many executed starts
// it holds before the next one the map has.
void PrintStretch(const std::vector<uint8_t>& rom, const tovik::RomMap& map, uint32_t offset, size_t starts)
{
    std::printf("    %06X %s ", unsigned(offset), BankAddress(offset).c_str());
    for (uint32_t i = offset; i < offset + 4; ++i) {
        if (i < rom.size())
            std::printf(" %02X", unsigned(rom[i]));
        else
            std::printf("   ");
    }
    std::printf("  %-22s %5zu starts\n", RoleText(map, offset), starts);
}

// Bytes written as code whose instruction never ran, in stretches.
struct UnrunCode {
    size_t codeBytes = 0;
    size_t bytes = 0;
    std::vector<std::pair<uint32_t, uint32_t>> stretches;  // offset, length
};

UnrunCode CodeNeverRun(const tovik::RomMap& map, const tovik::trace::ExecutedRun& run)
{
    std::vector<bool> ran(map.size, false);
    for (uint32_t start : run.starts)
        ran[start] = true;
    UnrunCode unrun;
    bool startRan = false;
    for (uint32_t offset = 0; offset < map.size; ++offset) {
        if (map.IsData(offset))
            continue;
        ++unrun.codeBytes;
        if (map.IsStart(offset))
            startRan = ran[offset];
        if (startRan)
            continue;
        ++unrun.bytes;
        if (!unrun.stretches.empty() && unrun.stretches.back().first + unrun.stretches.back().second == offset)
            unrun.stretches.back().second++;
        else
            unrun.stretches.push_back({offset, 1});
    }
    return unrun;
}

// `count` of the stretches, evenly spread, with their first bytes.
void PrintUnrun(const std::vector<uint8_t>& rom, const UnrunCode& unrun, size_t count)
{
    const size_t n = unrun.stretches.size();
    for (size_t k = 0; k < count && k < n; ++k) {
        const auto [offset, length] = unrun.stretches[k * n / std::min(count, n)];
        std::printf("    never ran: %s %5u bytes:", BankAddress(offset).c_str(), unsigned(length));
        for (uint32_t i = offset; i < offset + std::min<uint32_t>(length, 12); ++i)
            std::printf(" %02X", unsigned(rom[i]));
        std::printf("\n");
    }
}

// True when the ROM meets the target.
bool Measure(const std::string& path, const Options& options)
{
    const std::vector<uint8_t> rom = ReadRom(path);
    const tovik::trace::ExecutedRun run = tovik::trace::RecordRun(rom, options.trace);
    const tovik::RomMap map = tovik::AnalyzeRom(rom, tovik::CodeHints{});

    struct Stretch {
        size_t first;  // index into run.starts
        size_t starts;
    };
    std::vector<Stretch> stretches;
    size_t missed = 0;
    for (size_t i = 0; i < run.starts.size(); ++i) {
        if (map.IsStart(run.starts[i]))
            continue;
        ++missed;
        if (i > 0 && !map.IsStart(run.starts[i - 1]))
            stretches.back().starts++;
        else
            stretches.push_back({i, 1});
    }
    const size_t found = run.starts.size() - missed;
    const double recall = run.starts.empty() ? 100.0 : 100.0 * double(found) / double(run.starts.size());
    const UnrunCode unrun = CodeNeverRun(map, run);
    std::printf("%-36s %9zu %9zu %8.2f%% %8zu %9zu %9zu\n", std::filesystem::path(path).filename().c_str(),
                run.starts.size(), found, recall, stretches.size(), unrun.codeBytes, unrun.bytes);
    PrintUnrun(rom, unrun, options.unrunShown);

    // The entries of the missed code: missed starts that control reached
    // from somewhere else than missed code. Their "how" names the idiom.
    std::vector<bool> isMissed(rom.size(), false);
    for (size_t i = 0; i < run.starts.size(); ++i)
        isMissed[run.starts[i]] = !map.IsStart(run.starts[i]);
    auto isEntry = [&](size_t i) {
        const tovik::trace::Origin& origin = run.origins[i];
        return isMissed[run.starts[i]] && (origin.romOffset < 0 || origin.interrupt || !isMissed[size_t(origin.romOffset)]);
    };

    std::map<std::string, size_t> tally;
    for (size_t k = 0; k < stretches.size(); ++k) {
        const Stretch& stretch = stretches[k];
        if (k < options.missedShown)
            PrintStretch(rom, map, run.starts[stretch.first], stretch.starts);
        for (size_t i = stretch.first, shown = 0; i < run.starts.size() && isMissed[run.starts[i]]; ++i) {
            if (!isEntry(i))
                continue;
            const std::string how = HowReached(rom, run.origins[i]);
            tally[Idiom(how)]++;
            if (k < options.missedShown && shown++ < kEntriesShown)
                std::printf("        entered at %s <- %s\n", BankAddress(run.starts[i]).c_str(), how.c_str());
        }
    }
    if (stretches.size() > options.missedShown)
        std::printf("    ... %zu more stretches\n", stretches.size() - options.missedShown);
    if (!tally.empty()) {
        std::printf("    entries into missed code, by how they were reached:");
        for (const auto& [idiom, count] : tally)
            std::printf(" %s %zu;", idiom.c_str(), count);
        std::printf("\n");
    }
    return recall >= options.target;
}

bool ParseArgs(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--frames" && hasValue)
            options.trace.frames = uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (arg == "--keys" && hasValue) {
            std::ifstream in(argv[++i]);
            if (!in)
                throw std::runtime_error(std::string("cannot open ") + argv[i]);
            std::stringstream text;
            text << in.rdbuf();
            options.keys = tovik::emulator::KeyScript::Parse(text.str(), argv[i]);
        } else if (arg == "--missed" && hasValue)
            options.missedShown = std::strtoul(argv[++i], nullptr, 0);
        else if (arg == "--unrun" && hasValue)
            options.unrunShown = std::strtoul(argv[++i], nullptr, 0);
        else if (arg == "--target" && hasValue)
            options.target = std::strtod(argv[++i], nullptr);
        else if (arg.starts_with("--"))
            return false;
        else
            options.roms.emplace_back(arg);
    }
    return !options.roms.empty();
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    bool parsed = false;
    try {
        parsed = ParseArgs(argc, argv, options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "executed_recall: %s\n", e.what());
        return 2;
    }
    if (!parsed) {
        std::fputs("usage: executed_recall [--frames N] [--keys FILE] [--missed N] [--unrun N] [--target PERCENT] ROM...\n",
                   stderr);
        return 2;
    }
    if (options.keys)
        options.trace.keys = &*options.keys;
    std::printf("%-36s %9s %9s %9s %8s %9s %9s\n", "ROM", "executed", "starts", "recall", "missed", "code", "never ran");
    bool allMet = true;
    for (const std::string& path : options.roms) {
        try {
            allMet = Measure(path, options) && allMet;
        } catch (const std::exception& e) {
            std::printf("%-36s %s\n", std::filesystem::path(path).filename().c_str(), e.what());
            allMet = false;
        }
    }
    return allMet ? 0 : 1;
}
