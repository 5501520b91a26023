// run_export_bench: the export of one ROM with --run (3600 frames played in
// mGBA first) against the default export of the same ROM, in one run.
//   run_export_bench ROM [--benchmark_... options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "emulator/game_run.h"
#include "source/asm_export.h"

namespace {

std::string gRom;

void Export(benchmark::State& state, bool run)
{
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "tovik-run-export-bench";
    for (auto _ : state) {
        tovik::AsmExportOptions options;
        options.romPath = gRom;
        options.outputDir = out.string();
        if (run) {
            options.runRom = [](std::span<const uint8_t> rom) {
                tovik::emulator::RunOptions played;
                played.frames = 3600;
                return tovik::emulator::RunGame(rom, played).hints;
            };
        }
        tovik::ExportAsm(options);
    }
    std::filesystem::remove_all(out);
}

void DefaultExport(benchmark::State& state) { Export(state, false); }
void RunExport(benchmark::State& state) { Export(state, true); }

BENCHMARK(DefaultExport)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(RunExport)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints each benchmark and, for --run, its ratio to the default export.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.benchmark_name().starts_with("DefaultExport"))
                floor_ = run.GetAdjustedRealTime();
            else if (floor_ > 0)
                std::printf("%s / DefaultExport: %.2fx\n", run.benchmark_name().c_str(), run.GetAdjustedRealTime() / floor_);
        }
    }

private:
    double floor_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fputs("usage: run_export_bench ROM [--benchmark_... options]\n", stderr);
        return 2;
    }
    gRom = argv[1];
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
