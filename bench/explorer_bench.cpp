// tovik-esplora against the export it shows, on the 8 MiB random ROM and on
// the ROMs named on the command line: the time from opening to the first
// page of lines (reading, analysis, names, the bank in view), against
// tovik-dump --asm on the same ROM; a jump to the last bank and back, with
// neither bank's lines kept; and the peak memory of each, measured in a
// child process apiece.
//
//   explorer_bench [google-benchmark flags] [ROM...]
#include <sys/wait.h>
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

// Kilobytes of the most memory `work` took in a process of its own.
long PeakKiB(const std::function<void()>& work)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        std::ifstream status("/proc/self/status");
        long peak = -1;
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmHWM:"))
                peak = std::stol(line.substr(6));
        (void)!::write(pipeFds[1], &peak, sizeof peak);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    long peak = -1;
    if (::read(pipeFds[0], &peak, sizeof peak) != sizeof peak)
        peak = -1;
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    return peak;
}

} // namespace

int main(int argc, char** argv)
{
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
        pairs.emplace_back("first_page/" + name, "export/" + name);
    }
    const int status = tovik::bench::RunWithRatios(argc, argv, pairs);

    std::printf("\nPeak memory (VmHWM), each in a process of its own:\n");
    for (const auto& [name, rom] : roms) {
        const long explorer = PeakKiB([&] { OpenAndShowFirstPage(rom); });
        const long exported = PeakKiB([&] {
            std::filesystem::remove_all(out);
            Export(rom, out.string());
        });
        std::printf("  %-22s explorer %7.1f MiB, export %7.1f MiB, explorer / export %.2f\n", name.c_str(),
                    explorer / 1024.0, exported / 1024.0, exported > 0 ? double(explorer) / double(exported) : 0.0);
    }
    std::filesystem::remove_all(out);
    return status;
}
