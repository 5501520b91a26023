// The disassembly run against the floor of its own output: writing the same
// number of bytes to the same kind of file in 1 MiB blocks (as dd bs=1M).
// Run: engine_bench [--benchmark_...]; the ratio is printed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/disassembler.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kRomSize = size_t(8) << 20;

class NullGauge : public tovik::Gauge {
public:
    void SetVisible(bool) override {}
    void SetMaxValue(int32_t) override {}
    void SetProgress(int32_t) override {}
};

struct Fixture {
    fs::path dir;
    std::string rom;
    std::string listing;
    std::string floorFile;
    uint64_t listingBytes = 0;

    Fixture()
    {
        const char* base = std::getenv("TOVIK_BENCH_DIR");  // default: the system temp folder
        std::string pattern = ((base ? fs::path(base) : fs::temp_directory_path()) / "tovik-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir = pattern;
        rom = (dir / "random.gb").string();
        listing = (dir / "temp.txt").string();
        floorFile = (dir / "floor.txt").string();

        std::vector<uint8_t> bytes(kRomSize);
        std::mt19937 random(12345);
        for (auto& b : bytes)
            b = uint8_t(random());
        bytes[0x102] = 0x50;
        bytes[0x103] = 0x01;
        FILE* f = std::fopen(rom.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);

        NullGauge gauge;
        int32_t lines = 0;
        tovik::DisassembleRom(rom, gauge, lines, {listing});
        listingBytes = fs::file_size(listing);
    }
    ~Fixture() { fs::remove_all(dir); }
};

Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

void BM_DisassembleRandom8MiB(benchmark::State& state)
{
    Fixture& data = Data();
    NullGauge gauge;
    for (auto _ : state) {
        int32_t lines = 0;
        tovik::DisassembleRom(data.rom, gauge, lines, {data.listing});
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * data.listingBytes));
}

// The floor: create the file and write as many bytes as the listing holds.
void BM_FloorWriteSameBytes(benchmark::State& state)
{
    Fixture& data = Data();
    std::vector<char> block(size_t(1) << 20, 'x');
    for (auto _ : state) {
        int fd = ::open(data.floorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        uint64_t left = data.listingBytes;
        while (left > 0) {
            size_t n = left < block.size() ? size_t(left) : block.size();
            if (::write(fd, block.data(), n) != ssize_t(n))
                std::abort();
            left -= n;
        }
        ::close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * data.listingBytes));
}

BENCHMARK(BM_FloorWriteSameBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DisassembleRandom8MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints run / floor after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            double t = run.GetAdjustedRealTime();
            if (run.benchmark_name().find("Floor") != std::string::npos)
                floor_ = t;
            else
                run_ = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (floor_ > 0 && run_ > 0)
            std::printf("ratio run/floor: %.2f (listing %.1f MB)\n", run_ / floor_, Data().listingBytes / 1e6);
    }

private:
    double floor_ = 0;
    double run_ = 0;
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
