// tile_figures: how much of the graphics a ROM really shows the export
// keeps as pictures. Each ROM runs in mGBA (tests/support/mgba_trace) for
// 3600 frames with the scripted buttons (or those of --keys FILE, a script
// as tovik-dump --run-keys reads it); every distinct tile of two or more
// non-zero bytes that the tile area of video RAM held after a frame is
// looked for verbatim in the ROM, and each such tile whose two planes are
// equal also as 8 bytes of one plane (a tile of one lit pixel is found all
// over the zeros of maps and tables, so it counts for nothing). Those ROM
// bytes are shown tiles. Prints per ROM the shown tile bytes, those inside
// the map's pictures (every byte of a picture counts) and their share, the
// same for every shown tile not all one value, the picture bytes, and the
// instruction starts mGBA executed inside pictures; then the totals.
// --executed lists, before each ROM's line, the pictures holding executed
// instruction starts.
// --shown DIR writes each ROM's shown tile bytes (two or more non-zero) to
// DIR/NAME.shown, one byte per ROM byte (1 where shown), for studying the
// misses.
//   tile_figures [--frames N] [--keys FILE] [--shown DIR] [--executed] ROM...
// (bench/tile_keys_b.txt is a second script to measure with.)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/code_analysis.h"
#include "emulator/emulation.h"
#include "emulator/key_script.h"
#include "tests/support/mgba_trace.h"

namespace {

std::vector<uint8_t> ReadRom(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint64_t Key(const uint8_t* bytes)
{
    uint64_t key;
    std::memcpy(&key, bytes, 8);
    return key;
}

// Marks in `shown` every place of `rom` that holds `bytes`, found through
// `index` (ROM offsets by their first 8 bytes).
void MarkFound(const std::vector<uint8_t>& rom, const std::unordered_multimap<uint64_t, uint32_t>& index,
               const uint8_t* bytes, size_t length, std::vector<bool>& shown)
{
    const auto [first, last] = index.equal_range(Key(bytes));
    for (auto it = first; it != last; ++it)
        if (it->second + length <= rom.size() && std::equal(bytes, bytes + length, rom.begin() + it->second))
            std::fill_n(shown.begin() + it->second, length, true);
}

struct Row {
    uint64_t shown = 0, inImages = 0, anyShown = 0, anyInImages = 0, imageBytes = 0, executedInImages = 0;

    void Add(const Row& r)
    {
        shown += r.shown, inImages += r.inImages, anyShown += r.anyShown, anyInImages += r.anyInImages;
        imageBytes += r.imageBytes, executedInImages += r.executedInImages;
    }
};

// Whether `bytes` hold two or more that are not zero.
bool Dense(const uint8_t* bytes, size_t length)
{
    return std::count_if(bytes, bytes + length, [](uint8_t b) { return b != 0; }) >= 2;
}

Row Measure(const std::vector<uint8_t>& rom, uint32_t frames, const tovik::emulator::KeyScript* keys,
            const std::string& shownFile, bool listExecuted)
{
    tovik::trace::TraceOptions options;
    options.frames = frames;
    options.keys = keys;
    options.recordTiles = true;
    const tovik::trace::ExecutedRun run = tovik::trace::RecordRun(rom, options);
    const tovik::RomMap map = tovik::AnalyzeRom(rom, {});

    std::unordered_multimap<uint64_t, uint32_t> index;
    index.reserve(rom.size());
    for (uint32_t at = 0; at + 8 <= rom.size(); ++at)
        index.emplace(Key(&rom[at]), at);
    std::vector<bool> shown(rom.size(), false), dense(rom.size(), false);
    for (const auto& tile : run.tiles) {
        if (std::all_of(tile.begin(), tile.end(), [&](uint8_t b) { return b == tile[0]; }))
            continue;
        MarkFound(rom, index, tile.data(), tile.size(), shown);
        if (Dense(tile.data(), tile.size()))
            MarkFound(rom, index, tile.data(), tile.size(), dense);
        uint8_t plane[8];
        bool equal = true;
        for (int row = 0; row < 8; ++row) {
            plane[row] = tile[2 * row];
            equal &= tile[2 * row] == tile[2 * row + 1];
        }
        if (equal)
            MarkFound(rom, index, plane, 8, shown);
        if (equal && Dense(plane, 8))
            MarkFound(rom, index, plane, 8, dense);
    }
    if (!shownFile.empty()) {
        std::ofstream out(shownFile, std::ios::binary);
        for (bool s : dense)
            out.put(char(s));
    }
    Row r;
    std::vector<bool> image(rom.size(), false);
    for (const tovik::ImageBlock& b : map.images) {
        std::fill_n(image.begin() + b.offset, b.length, true);
        r.imageBytes += b.length;
    }
    for (uint32_t at = 0; at < rom.size(); ++at) {
        r.shown += dense[at];
        r.inImages += dense[at] && image[at];
        r.anyShown += shown[at];
        r.anyInImages += shown[at] && image[at];
    }
    for (uint32_t start : run.starts)
        r.executedInImages += image[start];
    if (listExecuted)
        for (const tovik::ImageBlock& b : map.images) {
            const auto first = std::lower_bound(run.starts.begin(), run.starts.end(), b.offset);
            const auto last = std::lower_bound(first, run.starts.end(), b.End());
            if (first != last)
                std::printf("  picture %02X:%04X %5u bytes: %td executed starts, the first at %02X:%04X\n",
                            b.offset / 0x4000, b.offset < 0x4000 ? b.offset : 0x4000 + b.offset % 0x4000, b.length,
                            last - first, *first / 0x4000, *first < 0x4000 ? *first : 0x4000 + *first % 0x4000);
        }
    return r;
}

double Share(uint64_t part, uint64_t whole) { return whole ? 100.0 * double(part) / double(whole) : 100.0; }

void Print(const std::string& name, const Row& r)
{
    std::printf("%-28s %10llu %10llu %7.1f%% %10llu %10llu %7.1f%% %10llu %9llu\n", name.c_str(),
                (unsigned long long)r.shown, (unsigned long long)r.inImages, Share(r.inImages, r.shown),
                (unsigned long long)r.anyShown, (unsigned long long)r.anyInImages, Share(r.anyInImages, r.anyShown),
                (unsigned long long)r.imageBytes, (unsigned long long)r.executedInImages);
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t frames = 3600;
    std::optional<tovik::emulator::KeyScript> keys;
    std::vector<std::string> roms;
    std::string shownFolder;
    bool listExecuted = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--frames" && i + 1 < argc)
            frames = uint32_t(std::stoul(argv[++i]));
        else if (std::string(argv[i]) == "--executed")
            listExecuted = true;
        else if (std::string(argv[i]) == "--keys" && i + 1 < argc) {
            std::ifstream in(argv[++i]);
            if (!in) {
                std::fprintf(stderr, "tile_figures: %s: cannot be read\n", argv[i]);
                return 1;
            }
            keys.emplace(tovik::emulator::KeyScript::Parse(
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), argv[i]));
        } else if (std::string(argv[i]) == "--shown" && i + 1 < argc)
            shownFolder = argv[++i];
        else
            roms.push_back(argv[i]);
    }
    std::printf("%-28s %10s %10s %8s %10s %10s %8s %10s %9s\n", "ROM", "shown", "in pictures", "share",
                "any shown", "in pictures", "share", "pictures", "executed");
    Row total;
    for (const std::string& path : roms) {
        try {
            const std::string name = std::filesystem::path(path).filename().string();
            const Row r = Measure(ReadRom(path), frames, keys ? &*keys : nullptr,
                                  shownFolder.empty() ? "" : shownFolder + "/" + name + ".shown", listExecuted);
            Print(std::filesystem::path(path).filename().string(), r);
            total.Add(r);
        } catch (const std::exception& error) {
            std::printf("%-34s %s\n", std::filesystem::path(path).filename().c_str(), error.what());
        }
        std::fflush(stdout);
    }
    Print("all", total);
    return 0;
}
