// Figures of the code/data analysis, before (a linear sweep) and after
// (the traced analysis), per ROM: the share of the instruction starts an
// emulator ran that the map has as starts, against a truth ROM the share of
// true starts found and of true data kept, the share of bytes written as
// data and the number of labelled places.
//
// Usage: code_data_figures [--work DIR] [--misses N] ITEM...
//   ITEM: ROM [--exec STARTS]                a ROM file
//         --truth NAME|all [--exec STARTS]   truth ROMs built with sdcc, kept
//                                            in DIR/NAME/NAME.gb for tracing
// STARTS: the instruction starts an emulator ran, one hex ROM offset a line.
// --misses N: after each truth ROM's traced row, its first N misses with the
// source lines behind them.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "analysis/code_analysis.h"
#include "tests/support/figures.h"
#include "tests/support/truth_rom.h"

namespace fs = std::filesystem;

namespace {

using tovik::test::Figures;
using tovik::test::Truth;

struct Item {
    std::string label;
    std::vector<uint8_t> rom;
    std::optional<Truth> executed;  // starts an emulator ran
    std::optional<Truth> truth;     // the toolchain's listings
};

std::vector<uint8_t> ReadRom(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Truth ReadExecuted(const std::string& path, size_t romSize)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    try {
        return tovik::test::ReadExecutedStarts(in, romSize);
    } catch (const std::exception& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

std::string Percent(bool known, double value)
{
    if (!known)
        return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.2f%%", value);
    return text;
}

void PrintRow(const Item& item, const char* analysis, const tovik::RomMap& map)
{
    const Figures all = tovik::test::Measure(map, tovik::test::FillTruth(item.rom.size()));
    std::string executed = "-";
    if (item.executed) {
        const Figures f = tovik::test::Measure(map, *item.executed);
        executed = Percent(true, f.StartRecall()) + " of " + std::to_string(f.starts);
    }
    std::string starts = "-";
    std::string data = "-";
    if (item.truth) {
        const Figures f = tovik::test::Measure(map, *item.truth);
        starts = Percent(true, f.StartRecall()) + " of " + std::to_string(f.starts);
        data = Percent(true, f.DataKept()) + " of " + std::to_string(f.data);
    }
    std::printf("%-34s %-7s %20s %20s %22s %11s %8llu\n", item.label.c_str(), analysis, executed.c_str(),
                starts.c_str(), data.c_str(), Percent(true, all.DataShare()).c_str(),
                static_cast<unsigned long long>(all.labels));
}

int Usage()
{
    std::fprintf(stderr, "usage: code_data_figures [--work DIR] [--misses N] {ROM | --truth NAME|all} [--exec STARTS]...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<fs::path> work;
    fs::path temporary;
    std::vector<Item> items;
    size_t misses = 0;
    try {
        for (size_t i = 0; i < args.size(); ++i) {
            const bool hasValue = i + 1 < args.size();
            if (args[i] == "--work" && hasValue && items.empty()) {
                work = args[++i];
            } else if (args[i] == "--misses" && hasValue) {
                misses = std::stoul(args[++i]);
            } else if (args[i] == "--truth" && hasValue) {
                const std::string name = args[++i];
                std::vector<std::string> names = {name};
                if (name == "all")
                    names = tovik::test::TruthRomNames();
                if (!work) {
                    // Without --work the truth ROMs go to a folder removed at the end.
                    std::string pattern = (fs::temp_directory_path() / "tovik-truth-XXXXXX").string();
                    if (!mkdtemp(pattern.data()))
                        throw std::runtime_error("mkdtemp failed");
                    work = temporary = pattern;
                }
                for (const std::string& one : names) {
                    tovik::test::TruthRom built = tovik::test::BuildTruthRom(one, *work / one);
                    items.push_back({one + " (truth)", std::move(built.rom), {}, std::move(built.truth)});
                }
            } else if (args[i] == "--exec" && hasValue && !items.empty()) {
                items.back().executed = ReadExecuted(args[++i], items.back().rom.size());
            } else if (args[i].rfind("--", 0) == 0) {
                return Usage();
            } else {
                items.push_back({fs::path(args[i]).filename().string(), ReadRom(args[i]), {}, {}});
            }
        }
        if (!temporary.empty())
            fs::remove_all(temporary);
        if (items.empty())
            return Usage();

        std::printf("%-34s %-7s %20s %20s %22s %11s %8s\n", "ROM", "map", "executed starts", "true starts",
                    "true data kept", "data share", "labels");
        for (const Item& item : items) {
            PrintRow(item, "linear", tovik::AnalyzeRom(item.rom, {}, {.linear = true}));
            const tovik::RomMap traced = tovik::AnalyzeRom(item.rom, {}, {});
            PrintRow(item, "traced", traced);
            if (misses && item.truth)
                std::printf("%s", tovik::test::DescribeMisses(traced, *item.truth, misses).c_str());
        }
    } catch (const std::exception& e) {
        if (!temporary.empty())
            fs::remove_all(temporary);
        std::fprintf(stderr, "code_data_figures: %s\n", e.what());
        return 1;
    }
    return 0;
}
