// analysis_cost: what the analysis costs each ROM, as the CPU time of its
// default export against its --linear export (the same writer without the
// analysis), both measured in the same run, two ways: `tovik-dump --asm`
// run as a process (user and system time, as a user pays it) and ExportAsm
// called in this process (the analysis alone against the writer alone):
//   analysis_cost [--repetitions N] [ROM...]
// Without ROMs, every game in TOVIK_GAMES_DIR (default: the shared games
// folder CMake names); with none there, the run is skipped. Each export is
// timed N times (a linear one also until it has run a tenth of a second)
// and the fastest counts: a busy machine only ever adds time.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "source/asm_export.h"

#ifndef TOVIK_GAMES_DIR
#define TOVIK_GAMES_DIR ""
#endif
#ifndef TOVIK_DUMP
#define TOVIK_DUMP "tovik-dump"
#endif

namespace {

namespace fs = std::filesystem;

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The CPU time of one export into a fresh folder; removing the last one's
// output is not counted.
double TimeExport(const std::string& rom, const fs::path& out, bool linear)
{
    fs::remove_all(out);
    tovik::AsmExportOptions options;
    options.romPath = rom;
    options.outputDir = out.string();
    options.linear = linear;
    const double before = CpuSeconds();
    tovik::ExportAsm(options);
    return CpuSeconds() - before;
}

// The user and system time of `tovik-dump --asm OUT [--linear] ROM` run as a
// process, its output thrown away; a negative time when it failed.
double TimeProcess(const std::string& rom, const fs::path& out, bool linear)
{
    fs::remove_all(out);
    std::fflush(stdout);  // not written twice by the child
    const pid_t child = fork();
    if (child == 0) {
        const std::string dir = out.string();
        std::vector<const char*> args = {TOVIK_DUMP, "--asm", dir.c_str()};
        if (linear)
            args.push_back("--linear");
        args.push_back(rom.c_str());
        args.push_back(nullptr);
        if (FILE* null = std::freopen("/dev/null", "w", stdout); !null)
            _exit(127);
        execv(TOVIK_DUMP, const_cast<char* const*>(args.data()));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The fastest of `repetitions` runs of `time` (and of as many more as make
// a tenth of a second); negative when a run failed.
template <class Time>
double Fastest(int repetitions, Time time)
{
    double fastest = 1e30, total = 0;
    for (int k = 0; k < repetitions || total < 0.1; ++k) {
        const double t = time();
        if (t < 0)
            return t;
        fastest = std::min(fastest, t);
        total += t;
    }
    return fastest;
}

std::vector<std::string> GamesIn(const fs::path& dir)
{
    std::vector<std::string> roms;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".gb" || ext == ".gbc"))
            roms.push_back(entry.path().string());
    }
    std::sort(roms.begin(), roms.end());
    return roms;
}

} // namespace

int main(int argc, char** argv)
{
    int repetitions = 3;
    std::vector<std::string> roms;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repetitions") == 0 && i + 1 < argc)
            repetitions = std::max(1, std::atoi(argv[++i]));
        else
            roms.emplace_back(argv[i]);
    }
    if (roms.empty()) {
        const char* env = std::getenv("TOVIK_GAMES_DIR");
        const fs::path dir = env && *env ? env : TOVIK_GAMES_DIR;
        roms = GamesIn(dir);
        if (roms.empty()) {
            std::printf("analysis_cost: no games in '%s': skipped\n", dir.string().c_str());
            return 0;
        }
    }

    char pattern[] = "/tmp/tovik-analysis-cost-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path out = fs::path(pattern) / "asm";
    std::printf("%-22s %10s %10s %7s   %10s %10s %7s\n", "ROM", "process ms", "linear ms", "ratio", "call ms",
                "linear ms", "ratio");
    double worst = 0;
    std::string worstName;
    int status = 0;
    for (const std::string& rom : roms) {
        const std::string name = fs::path(rom).stem().string();
        try {
            const double process = Fastest(repetitions, [&] { return TimeProcess(rom, out, false); });
            const double processLinear = Fastest(repetitions, [&] { return TimeProcess(rom, out, true); });
            const double call = Fastest(repetitions, [&] { return TimeExport(rom, out, false); });
            const double callLinear = Fastest(repetitions, [&] { return TimeExport(rom, out, true); });
            if (process < 0 || processLinear < 0) {
                std::printf("%-22s failed: %s did not export it\n", name.c_str(), TOVIK_DUMP);
                status = 1;
                continue;
            }
            const double ratio = process / processLinear;
            std::printf("%-22s %10.1f %10.1f %7.2f   %10.1f %10.1f %7.2f\n", name.c_str(), process * 1e3,
                        processLinear * 1e3, ratio, call * 1e3, callLinear * 1e3, call / callLinear);
            if (ratio > worst)
                worst = ratio, worstName = name;
        } catch (const std::exception& e) {
            std::printf("%-22s failed: %s\n", name.c_str(), e.what());
            status = 1;
        }
        std::fflush(stdout);
    }
    fs::remove_all(pattern);
    if (!worstName.empty())
        std::printf("highest process ratio: %s %.2f\n", worstName.c_str(), worst);
    return status;
}
