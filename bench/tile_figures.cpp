// tile_figures: how much of the graphics a ROM really shows the export
// keeps as images. Each ROM runs in mGBA (tests/support/mgba_trace) for
// 3000 frames with the scripted buttons; every distinct tile the tile area
// of video RAM held after a frame (16 bytes, not all one value) is looked
// for verbatim in the ROM, and each tile whose two planes are equal also
// as 8 bytes of one plane. Those ROM bytes are shown tiles. Prints per ROM
// the shown tile bytes, the share of them inside the map's images, the same
// for the shown bytes the program also read (a second run of the same
// script notes every ROM byte the CPU reads as data: a tile of a few
// values also matches bytes elsewhere that never were graphics, and those
// no finder can place), the same for the shown bytes some tile of two or
// more non-zero bytes marks (a tile of one lit pixel is found all over the
// zeros of maps and tables), and the image bytes mGBA executed as
// instructions; then the totals.
// --shown DIR writes each ROM's shown tile bytes to DIR/NAME.shown, one
// byte per ROM byte (1 where shown), for studying the misses.
//   tile_figures [--frames N] [--shown DIR] ROM...
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/code_analysis.h"
#include "emulator/emulation.h"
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
    uint64_t shown = 0, inImages = 0, readShown = 0, readInImages = 0, denseShown = 0, denseInImages = 0,
             imageBytes = 0, executedInImages = 0;

    void Add(const Row& r)
    {
        shown += r.shown, inImages += r.inImages, readShown += r.readShown, readInImages += r.readInImages;
        denseShown += r.denseShown, denseInImages += r.denseInImages;
        imageBytes += r.imageBytes, executedInImages += r.executedInImages;
    }
};

// Whether `bytes` hold two or more that are not zero.
bool Dense(const uint8_t* bytes, size_t length)
{
    return std::count_if(bytes, bytes + length, [](uint8_t b) { return b != 0; }) >= 2;
}

// The ROM bytes the CPU reads as data in the run of the button script.
class ReadBytes : public tovik::emulator::MemoryWatcher {
public:
    explicit ReadBytes(size_t size) : read(size, false) {}
    void ReadRom(uint32_t offset, uint8_t) override { read[offset] = true; }
    std::vector<bool> read;
};

std::vector<bool> ReadInRun(const std::vector<uint8_t>& rom, uint32_t frames)
{
    ReadBytes watcher(rom.size());
    tovik::emulator::Emulation emulation(rom, &watcher);
    uint32_t keysFrame = UINT32_MAX;
    for (uint64_t step = 0; step < tovik::trace::TraceOptions{}.maxSteps; ++step) {
        const uint32_t frame = emulation.Frame();
        if (frame >= frames)
            break;
        if (frame != keysFrame) {
            emulation.SetButtons(tovik::trace::ScriptedButtons(frame));
            keysFrame = frame;
        }
        emulation.Run();
    }
    return std::move(watcher.read);
}

Row Measure(const std::vector<uint8_t>& rom, uint32_t frames, const std::string& shownFile)
{
    tovik::trace::TraceOptions options;
    options.frames = frames;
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
        for (bool s : shown)
            out.put(char(s));
    }
    Row r;
    std::vector<bool> image(rom.size(), false);
    for (const tovik::ImageBlock& b : map.images) {
        std::fill_n(image.begin() + b.offset, b.length, true);
        r.imageBytes += b.length;
    }
    const std::vector<bool> read = ReadInRun(rom, frames);
    for (uint32_t at = 0; at < rom.size(); ++at) {
        r.shown += shown[at];
        r.inImages += shown[at] && image[at];
        r.readShown += shown[at] && read[at];
        r.readInImages += shown[at] && read[at] && image[at];
        r.denseShown += dense[at];
        r.denseInImages += dense[at] && image[at];
    }
    for (uint32_t start : run.starts)
        r.executedInImages += image[start];
    return r;
}

double Share(uint64_t part, uint64_t whole) { return whole ? 100.0 * double(part) / double(whole) : 100.0; }

void Print(const std::string& name, const Row& r)
{
    std::printf("%-34s %12llu %12llu %7.1f%% %12llu %12llu %7.1f%% %12llu %12llu %7.1f%% %12llu %10llu\n",
                name.c_str(), (unsigned long long)r.shown, (unsigned long long)r.inImages, Share(r.inImages, r.shown),
                (unsigned long long)r.readShown, (unsigned long long)r.readInImages,
                Share(r.readInImages, r.readShown), (unsigned long long)r.denseShown,
                (unsigned long long)r.denseInImages, Share(r.denseInImages, r.denseShown),
                (unsigned long long)r.imageBytes,
                (unsigned long long)r.executedInImages);
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t frames = 3000;
    std::vector<std::string> roms;
    std::string shownFolder;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--frames" && i + 1 < argc)
            frames = uint32_t(std::stoul(argv[++i]));
        else if (std::string(argv[i]) == "--shown" && i + 1 < argc)
            shownFolder = argv[++i];
        else
            roms.push_back(argv[i]);
    }
    std::printf("%-34s %12s %12s %8s %12s %12s %8s %12s %12s %8s %12s %10s\n", "ROM", "shown bytes", "in images",
                "share", "shown, read", "in images", "share", "shown, 2+ lit", "in images", "share", "image bytes",
                "executed");
    Row total;
    for (const std::string& path : roms) {
        try {
            const std::string name = std::filesystem::path(path).filename().string();
            const Row r = Measure(ReadRom(path), frames, shownFolder.empty() ? "" : shownFolder + "/" + name + ".shown");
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
