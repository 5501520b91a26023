// Shared by the benchmarks: a folder holding an 8 MiB random ROM (entry word
// 0x150) and its listing, and a reporter that prints time ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/disassembler.h"
#include "tests/support/random_bytes.h"

namespace tovik::bench {

class NullGauge : public Gauge {
public:
    void SetVisible(bool) override {}
    void SetMaxValue(int32_t) override {}
    void SetProgress(int32_t) override {}
};

// The folder comes from TOVIK_BENCH_DIR (default: the system's temporary
// folder), so that the file system under test can be chosen.
struct RandomRomFolder {
    static constexpr size_t kRomSize = size_t(8) << 20;

    std::filesystem::path dir;
    std::string rom;
    std::string listing;
    int32_t lineCount = 0;
    uint64_t listingBytes = 0;

    RandomRomFolder()
    {
        const char* base = std::getenv("TOVIK_BENCH_DIR");
        std::string pattern =
            ((base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) / "tovik-bench-XXXXXX")
                .string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir = pattern;
        rom = (dir / "random.gb").string();
        listing = (dir / "temp.txt").string();

        std::vector<uint8_t> bytes = test::RandomBytes(kRomSize, 12345);
        bytes[0x102] = 0x50;
        bytes[0x103] = 0x01;
        FILE* f = std::fopen(rom.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
            std::abort();

        NullGauge gauge;
        DisassembleRom(rom, gauge, lineCount, {listing});
        listingBytes = std::filesystem::file_size(listing);
    }
    ~RandomRomFolder() { std::filesystem::remove_all(dir); }
};

inline double Minimum(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

// Registers a benchmark with five repetitions compared by their fastest:
// a busy machine only ever adds time.
template <class Function>
void Register(const char* name, Function function)
{
    benchmark::RegisterBenchmark(name, function)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->Repetitions(5)
        ->ComputeStatistics("min", Minimum);
}

// After the usual table, prints "a / b" for each pair of benchmark names,
// from their fastest repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs) : pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")
                fastest_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [a, b] : pairs_) {
            if (fastest_.count(a) && fastest_.count(b))
                std::printf("%s %.1f ms / %s %.1f ms = %.2f\n", a.c_str(), fastest_[a], b.c_str(), fastest_[b],
                            fastest_[a] / fastest_[b]);
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::map<std::string, double> fastest_;
};

// Runs the registered benchmarks and prints the ratios.
inline int RunWithRatios(int argc, char** argv, std::vector<std::pair<std::string, std::string>> pairs)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace tovik::bench
