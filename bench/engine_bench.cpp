// The disassembly run of an 8 MiB random ROM against the floor of its own
// output: writing the same number of bytes to the same kind of file in
// 1 MiB blocks (as dd bs=1M does). Prints run / floor at the end.
#include <fcntl.h>
#include <unistd.h>

#include "bench/bench_support.h"

namespace {

using tovik::bench::RandomRomFolder;

RandomRomFolder& Data()
{
    static RandomRomFolder folder;
    return folder;
}

void Run(benchmark::State& state)
{
    RandomRomFolder& data = Data();
    tovik::bench::NullGauge gauge;
    for (auto _ : state) {
        int32_t lines = 0;
        tovik::DisassembleRom(data.rom, gauge, lines, {data.listing});
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * data.listingBytes));
}

// Create the file and write as many bytes as the listing holds.
void Floor(benchmark::State& state)
{
    RandomRomFolder& data = Data();
    const std::string path = (data.dir / "floor.txt").string();
    std::vector<char> block(size_t(1) << 20, 'x');
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            std::abort();
        for (uint64_t left = data.listingBytes; left > 0;) {
            size_t n = left < block.size() ? size_t(left) : block.size();
            if (::write(fd, block.data(), n) != ssize_t(n))
                std::abort();
            left -= n;
        }
        ::close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * data.listingBytes));
}

} // namespace

int main(int argc, char** argv)
{
    tovik::bench::Register("floor_write_same_bytes", Floor);
    tovik::bench::Register("disassemble_random_8MiB", Run);
    return tovik::bench::RunWithRatios(argc, argv, {{"disassemble_random_8MiB", "floor_write_same_bytes"}});
}
