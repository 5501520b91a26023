// executed_recall: how much of what a ROM really runs the code/data analysis
// finds. Each ROM runs in mGBA (tests/support/mgba_trace); every executed
// instruction start must be an instruction start in AnalyzeRom's map. Prints
// per ROM the executed starts, how many the map has as starts (recall), and
// the first missed offsets with their bytes and what the map made of them.
//   executed_recall [--frames N] [--missed N] [--target PERCENT] ROM...
// Exit status 1 when a ROM's recall is below the target (default 99.5%).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/code_analysis.h"
#include "tests/support/mgba_trace.h"

namespace {

struct Options {
    tovik::trace::TraceOptions trace;
    size_t missedShown = 12;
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
        "data: stop", "data: encoding", "data: hint", "data: text", "data: pointer table",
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

// "bb:aaaa" as a debugger shows a ROM offset, then the bytes from there.
void PrintMissed(const std::vector<uint8_t>& rom, const tovik::RomMap& map, uint32_t offset)
{
    uint32_t bank = offset / tovik::kRomBankSize;
    uint32_t address = offset % tovik::kRomBankSize + (bank ? tovik::kRomBankSize : 0);
    std::printf("    %06X  %02X:%04X ", unsigned(offset), unsigned(bank), unsigned(address));
    for (uint32_t i = offset; i < offset + 6 && i < rom.size(); ++i)
        std::printf(" %02X", unsigned(rom[i]));
    std::printf("   %s\n", RoleText(map, offset));
}

// True when the ROM meets the target.
bool Measure(const std::string& path, const Options& options)
{
    const std::vector<uint8_t> rom = ReadRom(path);
    const std::vector<uint32_t> executed = tovik::trace::ExecutedStarts(rom, options.trace);
    const tovik::RomMap map = tovik::AnalyzeRom(rom, tovik::CodeHints{});
    std::vector<uint32_t> missed;
    for (uint32_t offset : executed)
        if (!map.IsStart(offset))
            missed.push_back(offset);
    size_t found = executed.size() - missed.size();
    double recall = executed.empty() ? 100.0 : 100.0 * double(found) / double(executed.size());
    std::printf("%-36s %9zu %9zu %8.2f%%\n", std::filesystem::path(path).filename().c_str(),
                executed.size(), found, recall);
    for (size_t i = 0; i < missed.size() && i < options.missedShown; ++i)
        PrintMissed(rom, map, missed[i]);
    if (missed.size() > options.missedShown)
        std::printf("    ... %zu more\n", missed.size() - options.missedShown);
    return recall >= options.target;
}

bool ParseArgs(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--frames" && hasValue)
            options.trace.frames = uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (arg == "--missed" && hasValue)
            options.missedShown = std::strtoul(argv[++i], nullptr, 0);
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
    if (!ParseArgs(argc, argv, options)) {
        std::fputs("usage: executed_recall [--frames N] [--missed N] [--target PERCENT] ROM...\n", stderr);
        return 2;
    }
    std::printf("%-36s %9s %9s %9s\n", "ROM", "executed", "starts", "recall");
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
