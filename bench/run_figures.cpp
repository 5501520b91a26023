// run_figures: what playing a ROM (tovik-dump --run) adds to the code/data
// analysis. Per ROM: the instruction starts executed in an independent run
// (tests/support/mgba_trace: its own button script, its own frames) that are
// starts in the map, and the bytes the map writes as code, for the default
// analysis and for the one given the run's hints; of the code the run's
// analysis writes and the default does not, the bytes the run did not see
// run (false code the run brought), and the default's code bytes it lost;
// the run's frames and end. --blocks lists those added bytes block by block.
//   run_figures [--frames N] [--check-frames N] [--blocks] ROM...
#include <array>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/code_analysis.h"
#include "emulator/game_run.h"
#include "engine/decoder.h"
#include "tests/support/mgba_trace.h"

namespace {

struct Counts {
    size_t startsFound = 0;  // of the independent run's starts
    size_t codeBytes = 0;
};

Counts Count(const tovik::RomMap& map, const std::vector<uint32_t>& executed)
{
    Counts counts;
    for (uint32_t offset : executed)
        counts.startsFound += map.IsStart(offset);
    for (uint32_t offset = 0; offset < map.size; ++offset)
        counts.codeBytes += !map.IsData(offset);
    return counts;
}

// Bytes `played` writes as code and `plain` does not, outside what ran;
// and bytes `plain` writes as code and `played` does not.
std::pair<size_t, size_t> Difference(const tovik::RomMap& plain, const tovik::RomMap& played,
                                     const tovik::CodeHints& hints)
{
    size_t added = 0, lost = 0;
    for (uint32_t offset = 0; offset < plain.size; ++offset) {
        added += plain.IsData(offset) && !played.IsData(offset) && !(hints.flags[offset] & tovik::kHintCode);
        lost += !plain.IsData(offset) && played.IsData(offset);
    }
    return {added, lost};
}

// The added bytes in blocks: where, how long, the first instructions the
// run's map writes there, and the copy run from RAM they lie in, if any
// (the distance from its ROM bytes to where it ran, and how far it ran).
void ListBlocks(const std::vector<uint8_t>& rom, const tovik::RomMap& plain, const tovik::RomMap& played,
                const tovik::CodeHints& hints)
{
    struct Copy {
        uint32_t first = UINT32_MAX, last = 0, count = 0;  // ROM offsets of what ran there
    };
    std::map<int32_t, Copy> copies;  // by RAM address - ROM offset
    for (const tovik::RamCode& ran : hints.ramCode) {
        Copy& copy = copies[int32_t(ran.address) - int32_t(ran.romOffset)];
        copy.first = std::min(copy.first, ran.romOffset);
        copy.last = std::max(copy.last, ran.romOffset);
        ++copy.count;
    }
    for (const auto& [distance, copy] : copies)
        std::printf("  ran in RAM at distance %+d: from ROM %06X-%06X, %u instructions\n", distance, copy.first,
                    copy.last, copy.count);
    auto added = [&](uint32_t offset) {
        return plain.IsData(offset) && !played.IsData(offset) && !(hints.flags[offset] & tovik::kHintCode);
    };
    for (uint32_t offset = 0; offset < plain.size;) {
        if (!added(offset)) {
            ++offset;
            continue;
        }
        uint32_t end = offset;
        while (end < plain.size && added(end))
            ++end;
        const uint32_t bank = offset / 0x4000;
        std::printf("  %02X:%04X +%u", bank, bank ? 0x4000 + offset % 0x4000 : offset, end - offset);
        for (const auto& [distance, copy] : copies)
            if (offset >= copy.first && offset <= copy.last + 3)
                std::printf("  in the copy run at distance %+d", distance);
        std::printf("\n");
        uint32_t at = offset;
        for (int n = 0; n < 8 && at < end; ++n) {
            while (at < end && played.role[at] != tovik::ByteRole::Start)
                ++at;
            if (at >= end)
                break;
            const auto d = tovik::DecodeInstruction(rom[at], at + 1 < rom.size() ? rom[at + 1] : 0,
                                                    at + 2 < rom.size() ? rom[at + 2] : 0);
            std::printf("      %06X %s\n", at, d.text.c_str());
            at += uint32_t(d.length);
        }
        offset = end;
    }
}

double Percent(size_t part, size_t whole)
{
    return whole ? 100.0 * double(part) / double(whole) : 100.0;
}

void Measure(const std::string& path, uint32_t frames, uint32_t checkFrames, bool blocks)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> rom(std::istreambuf_iterator<char>(in), {});
    tovik::trace::TraceOptions trace;
    trace.frames = checkFrames;
    const std::vector<uint32_t> executed = tovik::trace::ExecutedStarts(rom, trace);

    tovik::emulator::RunOptions options;
    options.frames = frames;
    const tovik::emulator::GameRun run = tovik::emulator::RunGame(rom, options);
    const tovik::RomMap plainMap = tovik::AnalyzeRom(rom, tovik::CodeHints{});
    const tovik::RomMap playedMap = tovik::AnalyzeRom(rom, run.hints);
    const Counts plain = Count(plainMap, executed);
    const Counts played = Count(playedMap, executed);
    const auto [added, lost] = Difference(plainMap, playedMap, run.hints);
    std::printf("%-30s %8zu %8.2f%% %8.2f%% %9zu %9zu %9zu %9zu %6u %s\n",
                std::filesystem::path(path).filename().c_str(), executed.size(),
                Percent(plain.startsFound, executed.size()), Percent(played.startsFound, executed.size()),
                plain.codeBytes, played.codeBytes, added, lost, run.frames,
                run.end == tovik::emulator::RunEnd::Completed ? "" : "stopped");
    if (blocks)
        ListBlocks(rom, plainMap, playedMap, run.hints);
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t frames = 3600;
    uint32_t checkFrames = 3000;
    bool blocks = false;
    std::vector<std::string> roms;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--frames" && i + 1 < argc)
            frames = uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (arg == "--check-frames" && i + 1 < argc)
            checkFrames = uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (arg == "--blocks")
            blocks = true;
        else
            roms.emplace_back(arg);
    }
    std::printf("%-30s %8s %9s %9s %9s %9s %9s %9s %6s\n", "ROM", "executed", "recall", "run", "code", "run",
                "not-ran", "lost", "frames");
    for (const std::string& path : roms) {
        try {
            Measure(path, frames, checkFrames, blocks);
        } catch (const std::exception& e) {
            std::printf("%-30s %s\n", std::filesystem::path(path).filename().c_str(), e.what());
        }
    }
    return 0;
}
