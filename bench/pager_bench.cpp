// The last page of a long listing ("Fine") against the floor of reading the
// same file: counting its line breaks with 1 MiB reads and std::count.
// The listing is that of an 8 MiB random ROM (about 5 million lines).
// The ratios are printed at the end.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "bench/bench_support.h"
#include "viewer/pager.h"

namespace {

constexpr size_t kFloorBlock = size_t(1) << 20;

using Fixture = tovik::bench::RandomRomFolder;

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

} // namespace

int main(int argc, char** argv)
{
    tovik::bench::Register("floor_count_line_breaks", BM_FloorCountLineBreaks);
    tovik::bench::Register("reads_alone", BM_ReadOnly);
    tovik::bench::Register("pager_end", BM_PagerEnd);
    return tovik::bench::RunWithRatios(argc, argv, {{"pager_end", "floor_count_line_breaks"},
                                                    {"pager_end", "reads_alone"}});
}
