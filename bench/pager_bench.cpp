// The last page of a long listing ("Fine") against the floor of reading the
// same file: counting its line breaks with 1 MiB reads and std::count.
// The listing is that of an 8 MiB random ROM (about 5 million lines).
// Run: pager_bench [--benchmark_...]; the ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/disassembler.h"
#include "viewer/pager.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kRomSize = size_t(8) << 20;
constexpr size_t kFloorBlock = size_t(1) << 20;

class NullGauge : public tovik::Gauge {
public:
    void SetVisible(bool) override {}
    void SetMaxValue(int32_t) override {}
    void SetProgress(int32_t) override {}
};

// Counts what it is given so that nothing can be optimised away.
class CountingView : public tovik::TextView {
public:
    void Clear() override { lines = 0; }
    void AppendLine(std::string_view line) override
    {
        ++lines;
        benchmark::DoNotOptimize(line.data());
    }
    int lines = 0;
};

struct Fixture {
    fs::path dir;
    std::string listing;
    int32_t lineCount = 0;
    uint64_t listingBytes = 0;

    Fixture()
    {
        std::string pattern = (fs::temp_directory_path() / "tovik-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir = pattern;
        const std::string rom = (dir / "random.gb").string();
        listing = (dir / "temp.txt").string();

        std::vector<uint8_t> bytes(kRomSize);
        std::mt19937 random(12345);
        for (auto& b : bytes)
            b = uint8_t(random());
        bytes[0x102] = 0x50;
        bytes[0x103] = 0x01;
        FILE* f = std::fopen(rom.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
            std::abort();

        NullGauge gauge;
        tovik::DisassembleRom(rom, gauge, lineCount, {listing});
        listingBytes = fs::file_size(listing);
    }
    ~Fixture() { fs::remove_all(dir); }
};

Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

// "Fine": the page at LineCount - 24, the last 23 lines of the listing.
void BM_PagerEnd(benchmark::State& state)
{
    Fixture& data = Data();
    CountingView view;
    for (auto _ : state)
        tovik::ShowPage(data.lineCount - 24, view, data.listing.c_str());
    if (view.lines != tovik::kPageLines)
        state.SkipWithError("the last page does not hold 23 lines");
    state.SetBytesProcessed(int64_t(state.iterations() * data.listingBytes));
    state.counters["lines"] = double(data.lineCount - 1);
}

// The floor: open, read the whole file in 1 MiB blocks counting LFs, close.
void BM_FloorCountLineBreaks(benchmark::State& state)
{
    Fixture& data = Data();
    auto block = std::make_unique_for_overwrite<char[]>(kFloorBlock);
    int64_t breaks = 0;
    for (auto _ : state) {
        int fd = ::open(data.listing.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            std::abort();
        breaks = 0;
        ssize_t n;
        while ((n = ::read(fd, block.get(), kFloorBlock)) > 0)
            breaks += std::count(block.get(), block.get() + n, '\n');
        ::close(fd);
        benchmark::DoNotOptimize(breaks);
    }
    if (breaks != data.lineCount - 1)
        state.SkipWithError("line breaks do not match LineCount - 1");
    state.SetBytesProcessed(int64_t(state.iterations() * data.listingBytes));
}

// For reference, below the floor: the same reads without looking at the bytes.
void BM_ReadOnly(benchmark::State& state)
{
    Fixture& data = Data();
    auto block = std::make_unique_for_overwrite<char[]>(kFloorBlock);
    for (auto _ : state) {
        int fd = ::open(data.listing.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            std::abort();
        while (::read(fd, block.get(), kFloorBlock) > 0)
            benchmark::ClobberMemory();
        ::close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * data.listingBytes));
}

double Minimum(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

// Repetitions, compared by their fastest: the machine may be busy with
// other work, which only ever adds time.
BENCHMARK(BM_FloorCountLineBreaks)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(5)
    ->ComputeStatistics("min", Minimum);
BENCHMARK(BM_ReadOnly)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(5)
    ->ComputeStatistics("min", Minimum);
BENCHMARK(BM_PagerEnd)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(5)
    ->ComputeStatistics("min", Minimum);

// Prints pager / floor and pager / reads alone (fastest repetitions) after
// the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "min")
                continue;
            double t = run.GetAdjustedRealTime();
            const std::string name = run.benchmark_name();
            if (name.find("Floor") != std::string::npos)
                floor_ = t;
            else if (name.find("ReadOnly") != std::string::npos)
                readOnly_ = t;
            else
                pager_ = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (floor_ > 0 && pager_ > 0)
            std::printf("pager %.1f ms, floor %.1f ms, ratio pager/floor: %.2f (listing %.1f MB, %d lines)\n",
                        pager_, floor_, pager_ / floor_, Data().listingBytes / 1e6, Data().lineCount - 1);
        if (readOnly_ > 0 && pager_ > 0)
            std::printf("reads alone %.1f ms, ratio pager/reads alone: %.2f\n", readOnly_, pager_ / readOnly_);
    }

private:
    double readOnly_ = 0;
    double floor_ = 0;
    double pager_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
