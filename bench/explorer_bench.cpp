// tovik-esplora against the export it shows, on the 8 MiB random ROM and on
// the ROMs named on the command line: the time from opening to the first
// page of lines (reading, analysis, names, the bank in view), against
// tovik-dump --asm on the same ROM; a jump to the last bank and back, with
// neither bank's lines kept; a rename (the names made again, no analysis);
// and the peak memory of each, measured in a fresh process apiece.
//
//   explorer_bench [google-benchmark flags] [ROM...]
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench/bench_support.h"
#include "explorer/model/analysed_rom.h"
#include "source/asm_export.h"

namespace {

using tovik::explorer::AnalysedRom;

constexpr uint32_t kPageLines = 50;  // a tall window's page

tovik::bench::RandomRomFolder& Data()
{
    static tovik::bench::RandomRomFolder folder;
    return folder;
}

std::unique_ptr<AnalysedRom> OpenAndShowFirstPage(const std::string& rom)
{
    std::atomic<bool> cancel{false};
    std::unique_ptr<AnalysedRom> analysed = AnalysedRom::Analyse({rom, false, nullptr}, {}, cancel);
    // The window opens on the entry point: its bank's lines, one page of them.
    const tovik::explorer::BankLines& lines = analysed->Lines(0);
    size_t shown = 0;
    for (uint32_t i = 0; i < lines.lines.size() && i < kPageLines; ++i)
        shown += lines.TextOf(lines.lines[i]).size();
    benchmark::DoNotOptimize(shown);
    return analysed;
}

void Export(const std::string& rom, const std::string& folder)
{
    tovik::AsmExportOptions options;
    options.romPath = rom;
    options.outputDir = folder;
    tovik::ExportAsm(options);
}

// This program started again as "explorer_bench --peak=explorer|export ROM
// FOLDER": does that one thing and prints its peak memory in KiB. A fresh
// process holds nothing of the benchmarks before it.
int MeasurePeak(const std::string& what, const std::string& rom, const std::string& folder)
{
    if (what == "explorer")
        OpenAndShowFirstPage(rom);
    else
        Export(rom, folder);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            std::printf("%ld\n", std::stol(line.substr(6)));
    return 0;
}

long PeakKiB(const std::string& what, const std::string& rom, const std::string& folder)
{
    std::filesystem::remove_all(folder);
    const std::string command = "/proc/" + std::to_string(::getpid()) + "/exe --peak=" + what + " '" + rom + "' '" + folder + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    long peak = -1;
    if (pipe && std::fscanf(pipe, "%ld", &peak) != 1)
        peak = -1;
    if (pipe)
        ::pclose(pipe);
    return peak;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]).starts_with("--peak="))
        return MeasurePeak(std::string(argv[1]).substr(7), argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    std::vector<std::pair<std::string, std::string>> roms = {{"random_8MiB", Data().rom}};
    for (int i = 1; i < argc; ++i)
        roms.emplace_back(std::filesystem::path(argv[i]).stem().string(), argv[i]);
    const std::filesystem::path out = Data().dir / "asm";

    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [name, rom] : roms) {
        const std::string path = rom;
        tovik::bench::Register(("export/" + name).c_str(), [path, out](benchmark::State& state) {
            for (auto _ : state) {
                state.PauseTiming();
                std::filesystem::remove_all(out);
                state.ResumeTiming();
                Export(path, out.string());
            }
        });
        tovik::bench::Register(("first_page/" + name).c_str(), [path](benchmark::State& state) {
            for (auto _ : state)
                OpenAndShowFirstPage(path);
        });
        tovik::bench::Register(("jump_to_end_and_back/" + name).c_str(), [path](benchmark::State& state) {
            std::unique_ptr<AnalysedRom> analysed = OpenAndShowFirstPage(path);
            const uint32_t last = analysed->Banks() - 1;
            for (auto _ : state) {
                state.PauseTiming();
                for (uint32_t b = 1; b <= 4 && b < last; ++b)  // neither end is kept
                    analysed->Lines(b);
                state.ResumeTiming();
                benchmark::DoNotOptimize(analysed->Lines(last).lines.size());
                benchmark::DoNotOptimize(analysed->Lines(0).lines.size());
            }
        });
        tovik::bench::Register(("rename/" + name).c_str(), [path](benchmark::State& state) {
            std::unique_ptr<AnalysedRom> analysed = OpenAndShowFirstPage(path);
            std::vector<tovik::Symbol> given = analysed->Given();
            given.push_back({0, 0x150, "Rinominata"});
            for (auto _ : state) {
                analysed->Rename(given);
                benchmark::DoNotOptimize(analysed->Lines(0).lines.size());
            }
        });
        pairs.emplace_back("first_page/" + name, "export/" + name);
    }
    const int status = tovik::bench::RunWithRatios(argc, argv, pairs);

    std::printf("\nPeak memory (VmHWM), each in a process of its own:\n");
    for (const auto& [name, rom] : roms) {
        const long explorer = PeakKiB("explorer", rom, out.string());
        const long exported = PeakKiB("export", rom, out.string());
        std::printf("  %-22s explorer %7.1f MiB, export %7.1f MiB, explorer / export %.2f\n", name.c_str(),
                    explorer / 1024.0, exported / 1024.0, exported > 0 ? double(explorer) / double(exported) : 0.0);
    }
    std::filesystem::remove_all(out);
    return status;
}
