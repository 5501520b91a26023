// tile_sources: why shown tiles are not images. Runs a ROM in mGBA as
// tile_figures does, noting for every ROM byte the program reads as data
// the instruction that read it and the calls it was inside (twelve deep);
// then prints each stretch of shown tile bytes outside the map's images with
// what the map made of it, the instructions that read it and their callers,
// and the missed bytes by reader. A tool to study the idioms of copies, not
// a figure.
//   tile_sources [--frames N] [--keys FILE] [--stretches N] [--cache DIR]
//                [--known-code] [--table] [--suspects] ROM...
// --keys runs with the buttons of a script as tovik-dump --run-keys reads it
// (a cache is kept per script: name another DIR).
// --cache keeps each run's tiles, readers and executed starts in DIR (the
// second time the ROM is not run); --known-code gives the analysis the
// executed starts as hints, to see what the finder does once the code is
// found; --table prints one line per ROM: shown bytes, in images, the same
// for the bytes also read, and the image bytes (all, read, read but never
// shown); --suspects lists the images holding bytes read but never shown.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "analysis/code_analysis.h"
#include "emulator/emulation.h"
#include "emulator/key_script.h"
#include "tests/support/hex_text.h"
#include "tests/support/mgba_trace.h"

namespace {

using tovik::test::BankAddress;

// A path that cannot be opened gives an empty vector rather than an error. Binary mode keeps every
// byte as stored, so vector indexes are ROM offsets.
std::vector<uint8_t> ReadRom(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Who read a byte: the instruction and the three innermost calls it was in.
struct Reader {
    // ROM offset of the reading instruction. The reports print a negative value as RAM.
    int32_t at = -1;
    // Innermost call first: the ROM offset of each call instruction, -1 for an interrupt, -2 for a
    // slot with no call.
    std::array<int32_t, 12> calls{-2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2};
    // Orders readers as map keys. The calls take part, so one copy routine reached from two places
    // counts as two readers.
    bool operator<(const Reader& o) const { return std::tie(at, calls) < std::tie(o.at, o.calls); }
};

// Gathers the ROM offsets read while the emulation steps. It does not know which instruction is
// running, so One empties the list after each instruction and names the reader itself.
class Watcher : public tovik::emulator::MemoryWatcher {
public:
    void ReadRom(uint32_t offset, uint8_t) override { pending.push_back(offset); }
    std::vector<uint32_t> pending;
};

bool IsCall(uint8_t op)
{
    // CALL, its four conditional forms, and the eight RST opcodes, which share the bits of 0xC7:
    // 0xDF & 0xC7 is 0xC7. A conditional call may not be taken, so One looks at the next pc before
    // it trusts the answer.
    return op == 0xCD || op == 0xC4 || op == 0xCC || op == 0xD4 || op == 0xDC || (op & 0xC7) == 0xC7;
}
// RET, RETI and the four conditional returns. As with IsCall, whether the return was taken shows
// only in the next pc.
bool IsReturn(uint8_t op) { return op == 0xC9 || op == 0xD9 || op == 0xC0 || op == 0xC8 || op == 0xD0 || op == 0xD8; }

} // namespace

struct Totals {
    // The read counts are subsets: readShown of shown, readIn of in. A byte counts as read when at
    // least one reader was noted for it.
    size_t shown = 0, in = 0, readShown = 0, readIn = 0;
    size_t imageBytes = 0, imageRead = 0, imageReadNotShown = 0;  // image bytes: all, read, read but never shown
};

bool gKnownCode = false;
std::optional<tovik::emulator::KeyScript> gKeys;  // null: the scripted buttons
bool gSuspects = false;

// With --known-code: the instructions mGBA ran, as hints of code (cached).
tovik::CodeHints KnownCode(const std::vector<uint8_t>& rom, const std::string& path, uint32_t frames,
                           const std::string& cacheDir)
{
    tovik::CodeHints hints;
    if (!gKnownCode)
        return hints;
    // The name holds only the ROM's file name, not the frames or the script, so a run with other
    // settings needs another folder.
    const std::string cache =
        cacheDir.empty() ? "" : cacheDir + "/" + std::filesystem::path(path).filename().string() + ".starts";
    std::vector<uint32_t> starts;
    if (std::ifstream in(cache, std::ios::binary); !cache.empty() && in) {
        uint32_t offset;
        // The file is bare 4-byte offsets with no count, so the first short read ends the list.
        while (in.read(reinterpret_cast<char*>(&offset), 4))
            starts.push_back(offset);
    } else {
        tovik::trace::TraceOptions options;
        options.frames = frames;
        options.keys = gKeys ? &*gKeys : nullptr;
        starts = tovik::trace::ExecutedStarts(rom, options);
        if (!cache.empty()) {
            std::ofstream out(cache, std::ios::binary);
            for (uint32_t offset : starts)
                out.write(reinterpret_cast<const char*>(&offset), 4);
        }
    }
    // One flag byte per ROM byte, sized before the loop below indexes it by offset.
    hints.flags.assign(rom.size(), 0);
    // Only the first byte of each instruction is flagged; operand bytes get no hint.
    for (uint32_t offset : starts)
        hints.flags[offset] |= tovik::kHintStart | tovik::kHintCode;
    return hints;
}

// Gets the shown tiles and the readers from the cache or a fresh run, finds the tiles in the ROM,
// and compares those bytes with the map's images. The totals are counted before the stretch
// report, so table mode can return early.
Totals One(const std::string& path, uint32_t frames, size_t stretchesShown, const std::string& cacheDir)
{
    const std::vector<uint8_t> rom = ReadRom(path);
    // The analysis does not use the readers gathered below. With --known-code and no stored
    // starts, KnownCode plays the ROM once by itself, apart from the run below.
    const tovik::RomMap map = tovik::AnalyzeRom(rom, KnownCode(rom, path, frames, cacheDir));

    // The run, with the readers.
    std::vector<std::vector<Reader>> readers(rom.size());
    std::set<tovik::trace::Tile> tiles;
    // Layout: a 4-byte tile count, the 16-byte tiles, then until the end of the file an offset, a
    // reader count and that many raw Reader structs. Reader is stored as it lies in memory, so
    // changing its fields makes existing cache files unreadable.
    const std::string cache = cacheDir.empty() ? "" : cacheDir + "/" + std::filesystem::path(path).filename().string() + ".cache";
    bool cached = false;
    if (!cache.empty()) {
        std::ifstream in(cache, std::ios::binary);
        if (in) {
            uint32_t n = 0;
            in.read(reinterpret_cast<char*>(&n), 4);
            for (uint32_t i = 0; i < n; ++i) {
                tovik::trace::Tile t;
                in.read(reinterpret_cast<char*>(t.data()), 16);
                tiles.insert(t);
            }
            uint32_t offset = 0, count = 0;
            while (in.read(reinterpret_cast<char*>(&offset), 4) && in.read(reinterpret_cast<char*>(&count), 4)) {
                for (uint32_t i = 0; i < count; ++i) {
                    Reader r;
                    in.read(reinterpret_cast<char*>(&r), sizeof r);
                    readers[offset].push_back(r);
                }
            }
            cached = true;
        }
    }
    if (!cached) {
        // The emulation holds a pointer to the watcher, so the watcher is declared first and
        // destroyed last.
        Watcher watcher;
        tovik::emulator::Emulation emulation(rom, &watcher);
        // Calls now open, the innermost at the back.
        std::vector<int32_t> stack;
        int32_t lastCall = -2;  // a call just run, its offset; -2 none
        uint16_t lastPc = 0;
        uint8_t lastLength = 0, lastOp = 0;
        // UINT32_MAX means no frame has begun, so the first pass sets the buttons but takes no
        // tiles.
        uint32_t keysFrame = UINT32_MAX;
        // The step limit ends the run even if the frame count stops advancing.
        for (uint64_t step = 0; step < 80'000'000; ++step) {
            const uint32_t frame = emulation.Frame();
            if (frame >= frames)
                break;
            // Runs once per new frame, before its first instruction: it samples the video RAM the
            // previous frame left, then sets the buttons for this one.
            if (frame != keysFrame) {
                // Each 0x2000 bank starts with 0x1800 bytes of tiles, 384 of 16 bytes. The rest of
                // the bank holds tile maps and is skipped.
                const auto vram = emulation.VideoRam();
                if (keysFrame != UINT32_MAX)
                    for (size_t bank = 0; bank + 0x2000 <= vram.size(); bank += 0x2000)
                        for (size_t at = bank; at < bank + 0x1800; at += 16) {
                            tovik::trace::Tile t;
                            std::copy_n(vram.begin() + at, 16, t.begin());
                            // A tile of one repeated value would match every fill in the ROM, so
                            // it is left out.
                            if (std::any_of(t.begin(), t.end(), [&](uint8_t b) { return b != t[0]; }))
                                tiles.insert(t);
                        }
                emulation.SetButtons(gKeys ? gKeys->ButtonsAt(frame) : tovik::trace::ScriptedButtons(frame));
                keysFrame = frame;
            }
            const tovik::emulator::Step ran = emulation.Run();
            if (ran.kind == tovik::emulator::Step::Kind::Interrupt) {
                // The marker gives the handler's return an entry to pop, so the interrupted calls
                // stay on the stack.
                stack.push_back(-1);
                continue;
            }
            if (ran.kind != tovik::emulator::Step::Kind::Instruction)
                continue;
            // Did the last instruction call or return?
            if (lastCall != -2 && ran.pc != uint16_t(lastPc + lastLength))
                stack.push_back(lastCall);
            // A next pc other than the one right after the instruction means the return was taken.
            // A one-byte conditional return at 0x1234 followed by pc 0x1235 fell through and pops
            // nothing. The cast wraps the sum as the 16-bit pc does, and the empty test covers a
            // return with no noted call.
            if (IsReturn(lastOp) && ran.pc != uint16_t(lastPc + lastLength) && !stack.empty())
                stack.pop_back();
            // Code that drops its return addresses would grow the stack without end. Cutting the
            // oldest 100 leaves at least 101 entries, far more than the twelve a Reader keeps.
            if (stack.size() > 200)
                stack.erase(stack.begin(), stack.begin() + 100);
            // The reads belong to the instruction just run. The stack was brought up to date
            // first, so it shows the calls that instruction is inside.
            for (uint32_t offset : watcher.pending) {
                Reader r;
                r.at = ran.romOffset;
                // Copies from the back: a stack of A, B, C gives C, B, A, and the other nine slots
                // stay -2.
                for (size_t i = 0; i < 12 && i < stack.size(); ++i)
                    r.calls[i] = stack[stack.size() - 1 - i];
                auto& list = readers[offset];
                // Keeps at most four different readers per byte, in the order they came. The
                // reports rely on entry 0 being the first to read the byte.
                if (list.size() < 4 && std::find_if(list.begin(), list.end(), [&](const Reader& x) {
                                           return x.at == r.at && x.calls == r.calls;
                                       }) == list.end())
                    list.push_back(r);
            }
            watcher.pending.clear();
            // Remembered for the next instruction, whose pc tells whether this call or return was
            // taken.
            lastCall = IsCall(ran.opcode) ? ran.romOffset : -2;
            lastPc = ran.pc;
            lastLength = ran.length;
            lastOp = ran.opcode;
        }
        if (!cache.empty()) {
            std::ofstream out(cache, std::ios::binary);
            const uint32_t n = uint32_t(tiles.size());
            out.write(reinterpret_cast<const char*>(&n), 4);
            for (const auto& t : tiles)
                out.write(reinterpret_cast<const char*>(t.data()), 16);
            for (uint32_t offset = 0; offset < readers.size(); ++offset) {
                // Bytes nobody read are left out of the file and load again as empty lists.
                if (readers[offset].empty())
                    continue;
                const uint32_t count = uint32_t(readers[offset].size());
                out.write(reinterpret_cast<const char*>(&offset), 4);
                out.write(reinterpret_cast<const char*>(&count), 4);
                for (const Reader& r : readers[offset])
                    out.write(reinterpret_cast<const char*>(&r), sizeof r);
            }
        }
    }

    // The shown bytes.
    std::unordered_multimap<uint64_t, uint32_t> index;
    // Indexes every 8-byte window, aligned or not, since tile data may start anywhere: a
    // 32768-byte ROM gives 32761 entries.
    for (uint32_t at = 0; at + 8 <= rom.size(); ++at) {
        uint64_t key;
        // memcpy reads at any alignment. Byte order does not matter, as mark builds its keys the
        // same way.
        std::memcpy(&key, &rom[at], 8);
        index.emplace(key, at);
    }
    std::vector<uint8_t> shown(rom.size(), 0);  // 1: two planes, 2: one plane
    // Marks every copy of the bytes, not just the first. The key finds candidates by 8 bytes, so
    // length must be at least 8, and the full comparison settles longer ones. The size test drops
    // a 16-byte match that would run past the end of the ROM.
    auto mark = [&](const uint8_t* bytes, size_t length, uint8_t kind) {
        uint64_t key;
        std::memcpy(&key, bytes, 8);
        const auto [first, last] = index.equal_range(key);
        for (auto it = first; it != last; ++it)
            if (it->second + length <= rom.size() && std::equal(bytes, bytes + length, rom.begin() + it->second))
                for (size_t i = 0; i < length; ++i)
                    shown[it->second + i] |= kind;
    };
    for (const auto& t : tiles) {
        mark(t.data(), 16, 1);
        uint8_t plane[8];
        // A tile stores two bytes per row, one for each plane. When they agree in all eight rows,
        // the program may have doubled one-plane data while copying: 3C 3C 42 42 on screen can be
        // 3C 42 in the ROM, so the eight single bytes are searched for too.
        bool equal = true;
        for (int row = 0; row < 8; ++row) {
            plane[row] = t[2 * row];
            equal &= t[2 * row] == t[2 * row + 1];
        }
        if (equal)
            mark(plane, 8, 2);
    }
    std::vector<bool> image(rom.size(), false);
    for (const auto& b : map.images)
        std::fill_n(image.begin() + b.offset, b.length, true);

    // Indexed by the value of map.why, so the order here must follow that enum.
    static const char* kWhy[] = {"unreached", "header", "undefined", "cut", "stop", "hint", "text", "pointers",
                                 "fill", "image"};
    Totals t;
    for (uint32_t at = 0; at < rom.size(); ++at) {
        if (!shown[at])
            continue;
        ++t.shown;
        t.in += image[at];
        t.readShown += !readers[at].empty();
        t.readIn += !readers[at].empty() && image[at];
    }
    // Counts from the images' side, so image bytes never shown are included.
    for (uint32_t at = 0; at < rom.size(); ++at) {
        if (!image[at])
            continue;
        ++t.imageBytes;
        t.imageRead += !readers[at].empty();
        t.imageReadNotShown += !readers[at].empty() && !shown[at];
    }
    if (gSuspects)
        for (const tovik::ImageBlock& b : map.images) {
            // Bytes the program read but no tile explains suggest that the image is really other
            // data.
            uint32_t bad = 0;
            for (uint32_t i = b.offset; i < b.End(); ++i)
                bad += !readers[i].empty() && !shown[i];
            // The lambda names the first such byte whose earliest reader ran from ROM, or gives ?
            // when there is none.
            if (bad)
                std::printf("suspect image %s+%X: %u bytes read, not shown (first reader %s)\n",
                            BankAddress(b.offset).c_str(), b.length, bad,
                            [&] { for (uint32_t i = b.offset; i < b.End(); ++i) if (!readers[i].empty() && !shown[i] && readers[i][0].at >= 0) return BankAddress(uint32_t(readers[i][0].at)); return std::string("?"); }().c_str());
        }
    // Table mode passes this value to skip the stretch report. The suspects above are printed
    // either way.
    if (stretchesShown == size_t(-1))
        return t;
    size_t total = 0, missed = 0, printed = 0, unreadTotal = 0;
    std::map<Reader, uint32_t> byReader;  // missed bytes by the instruction that read them first
    // Each pass either steps over one byte that is not missed or takes in a whole stretch of shown
    // bytes outside the images.
    for (uint32_t at = 0; at < rom.size();) {
        if (!shown[at] || image[at]) {
            total += shown[at] != 0;
            ++at;
            continue;
        }
        uint32_t end = at;
        std::map<std::string, uint32_t> roles;
        std::map<Reader, uint32_t> who;
        uint32_t unread = 0;
        // Collects the bits of shown: 1 for two-plane matches, 2 for one-plane, 3 when the stretch
        // has both.
        uint8_t kinds = 0;
        while (end < rom.size() && shown[end] && !image[end]) {
            // Instruction bytes are called code; for the others the map's reason for treating them
            // as data is used.
            std::string role = map.IsStart(end) ? "code" : map.role[end] == tovik::ByteRole::Inside ? "code"
                                                                                                   : kWhy[size_t(map.why[end])];
            ++roles[role];
            kinds |= shown[end];
            // byReader credits each byte to its first reader alone, so its counts and the unread
            // bytes add up to the missed total. who counts every noted reader, so 16 bytes read by
            // two instructions show as 16 for each.
            if (readers[end].empty())
                ++unread, ++unreadTotal;
            else
                ++byReader[readers[end][0]];
            for (const Reader& r : readers[end])
                ++who[r];
            ++end;
        }
        total += end - at;
        missed += end - at;
        // The limit affects printing only; the totals still take in every stretch.
        if (printed++ < stretchesShown) {
            std::printf("%s-%s %5u bytes%s:", BankAddress(at).c_str(), BankAddress(end - 1).c_str(), end - at,
                        kinds == 2 ? " 1bpp" : kinds == 3 ? " 1/2bpp" : "");
            for (const auto& [role, n] : roles)
                std::printf(" %s %u", role.c_str(), n);
            std::printf(" | unread %u\n", unread);
            std::vector<std::pair<uint32_t, Reader>> byCount;
            for (const auto& [r, n] : who)
                byCount.emplace_back(n, r);
            // who is ordered by reader, so the pairs are sorted by byte count to put the busiest
            // readers first.
            std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            for (size_t i = 0; i < byCount.size() && i < 4; ++i) {
                const Reader& r = byCount[i].second;
                std::printf("    %5u read at %s", byCount[i].first, r.at >= 0 ? BankAddress(uint32_t(r.at)).c_str() : "RAM");
                for (int32_t c : r.calls)
                    if (c != -2)
                        std::printf(" < %s", c >= 0 ? BankAddress(uint32_t(c)).c_str() : c == -1 ? "irq" : "?");
                std::printf("\n");
            }
        }
        at = end;
    }
    // Here shown includes the bytes inside images; missed is the part outside them.
    std::printf("shown %zu, missed %zu, of which never read %zu\n", total, missed, unreadTotal);
    // Goes in Reader order, so readers in RAM, with their negative offsets, come before those in
    // ROM.
    for (const auto& [r, n] : byReader) {
        std::printf("  %5u read at %s", n, r.at >= 0 ? BankAddress(uint32_t(r.at)).c_str() : "RAM");
        for (int32_t c : r.calls)
            if (c != -2)
                std::printf(" < %s", c >= 0 ? BankAddress(uint32_t(c)).c_str() : c == -1 ? "irq" : "?");
        std::printf("\n");
    }
    return t;
}

int main(int argc, char** argv)
{
    uint32_t frames = 3000;
    size_t stretchesShown = 40;
    bool table = false;
    std::string cacheDir;
    std::vector<std::string> paths;
    // An option that takes a value matches only if another argument follows. Anything unmatched is
    // taken as a ROM path.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--frames" && i + 1 < argc)
            frames = uint32_t(std::stoul(argv[++i]));
        else if (std::string(argv[i]) == "--stretches" && i + 1 < argc)
            stretchesShown = std::stoul(argv[++i]);
        else if (std::string(argv[i]) == "--cache" && i + 1 < argc)
            cacheDir = argv[++i];
        else if (std::string(argv[i]) == "--keys" && i + 1 < argc) {
            std::ifstream in(argv[++i]);
            // An unreadable script ends the tool before any ROM is run.
            if (!in) {
                std::fprintf(stderr, "tile_sources: %s: cannot be read\n", argv[i]);
                return 1;
            }
            gKeys.emplace(tovik::emulator::KeyScript::Parse(
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), argv[i]));
        } else if (std::string(argv[i]) == "--table")
            table = true;
        else if (std::string(argv[i]) == "--known-code")
            gKnownCode = true;
        else if (std::string(argv[i]) == "--suspects")
            gSuspects = true;
        else
            paths.push_back(argv[i]);
    }
    // Sums bytes, not percentages, so large ROMs weigh more in the last line's shares.
    Totals all;
    if (table)
        std::printf("%-30s %8s %8s %7s %8s %8s %7s %8s %8s %8s\n", "ROM", "shown", "in", "share", "read", "in", "share",
                    "images", "read", "unshown");
    for (const std::string& path : paths) {
        const Totals t = One(path, frames, table ? size_t(-1) : stretchesShown, cacheDir);
        if (table)
            std::printf("%-30s %8zu %8zu %6.1f%% %8zu %8zu %6.1f%% %8zu %8zu %8zu\n",
                        std::filesystem::path(path).filename().c_str(), t.shown, t.in,
                        t.shown ? 100.0 * t.in / t.shown : 100.0, t.readShown, t.readIn,
                        t.readShown ? 100.0 * t.readIn / t.readShown : 100.0, t.imageBytes, t.imageRead,
                        t.imageReadNotShown);
        // The image counts are not summed, so the last line of the table ends after the second
        // share.
        all.shown += t.shown, all.in += t.in, all.readShown += t.readShown, all.readIn += t.readIn;
    }
    if (table)
        std::printf("%-30s %8zu %8zu %6.1f%% %8zu %8zu %6.1f%%\n", "all", all.shown, all.in,
                    all.shown ? 100.0 * all.in / all.shown : 100.0, all.readShown, all.readIn,
                    all.readShown ? 100.0 * all.readIn / all.readShown : 100.0);
    return 0;
}
