// The source export of an 8 MiB random ROM, traced and linear, against its
// plain listing to a file, in the same run. Prints export / listing at the end. Both write into
// fresh files: the removal of the last iteration's output (which a file
// system may make wait for its discards) is outside the timing for both.
#include <filesystem>

#include "bench/bench_support.h"
#include "source/asm_export.h"

namespace {

using tovik::bench::RandomRomFolder;

RandomRomFolder& Data()
{
    static RandomRomFolder folder;
    return folder;
}

void Listing(benchmark::State& state)
{
    RandomRomFolder& data = Data();
    tovik::bench::NullGauge gauge;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(data.listing);
        state.ResumeTiming();
        int32_t lines = 0;
        tovik::DisassembleRom(data.rom, gauge, lines, {data.listing});
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * RandomRomFolder::kRomSize));
}

// The export as the command line runs it: traced, or with --linear.
void Export(benchmark::State& state, bool linear)
{
    RandomRomFolder& data = Data();
    tovik::AsmExportOptions options;
    options.romPath = data.rom;
    options.outputDir = (data.dir / "asm").string();
    options.linear = linear;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(options.outputDir);
        state.ResumeTiming();
        tovik::ExportAsm(options);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * RandomRomFolder::kRomSize));
}

} // namespace

int main(int argc, char** argv)
{
    tovik::bench::Register("listing_random_8MiB", Listing);
    tovik::bench::Register("export_asm_random_8MiB", [](benchmark::State& state) { Export(state, false); });
    tovik::bench::Register("export_asm_linear_random_8MiB", [](benchmark::State& state) { Export(state, true); });
    return tovik::bench::RunWithRatios(argc, argv,
                                       {{"export_asm_random_8MiB", "listing_random_8MiB"},
                                        {"export_asm_linear_random_8MiB", "listing_random_8MiB"}});
}
