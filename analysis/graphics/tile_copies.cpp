// Tile copies read from what the code does: the program runs in the path
// machine from each routine the analysis found (the places called, and each
// run of code nothing falls into), and the stores into video RAM tell the
// copies. A copy is a run of stores of ROM bytes (or of their copies in
// RAM, read by code run from there) read one after the other, each stored
// unchanged at the next place of the tile area (two planes), or stored
// twice, inverted or beside a constant (one plane), with no other source
// byte read between them; it starts on a tile, covers whole tiles, does not
// begin in the middle of a longer run nor go on past the tile area, and is
// no run between the control bytes of a compressed stream (the stream read
// on both sides, the bytes between thrown away). Where a routine stored ROM
// bytes at places it did not know, it runs again twice with every unknown
// guessed: the copies both guesses agree on have a known source and length.
#include "analysis/graphics/tile_copies.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <map>
#include <tuple>
#include <utility>

#include "analysis/cpu/path_machine.h"
#include "analysis/graphics/image_blocks.h"
#include "engine/cartridge_header.h"
#include "engine/instruction.h"
#include "gb/hardware_names.h"
#include "gb/memory_map.h"

namespace tovik {
namespace {

constexpr uint16_t kBgp = RegisterAddress("rBGP"), kObp0 = RegisterAddress("rOBP0"), kObp1 = RegisterAddress("rOBP1");
constexpr uint16_t kHdma1 = RegisterAddress("rHDMA1"), kHdma5 = RegisterAddress("rHDMA5");
constexpr uint16_t kBcps = RegisterAddress("rBCPS"), kBcpd = RegisterAddress("rBCPD");
constexpr uint16_t kOcps = RegisterAddress("rOCPS"), kOcpd = RegisterAddress("rOCPD");

// The stores that tell copies: into video RAM, and to the palettes and the
// CGB's DMA, whose registers say what a copy looks like and where it went.
bool TellsCopies(uint16_t a)
{
    return (a >= 0x8000 && a < 0xA000) || (a >= kBgp && a <= kObp1) || (a >= kHdma1 && a <= kHdma5) || (a >= kBcps && a <= kOcpd);
}

// Instructions the machine may run for one ROM: enough for every copy a
// game makes at its start, bounded for a ROM of random bytes.
constexpr uint64_t kStepsPerRom = 40'000'000;
// ... and from one routine under guesses (which leave few branches unknown:
// a long loop runs long).
constexpr uint32_t kGuessSteps = 100'000;

bool InTileArea(uint16_t address) { return address >= kTileAreaStart && address < kTileAreaEnd; }

// The palettes as one path has set them so far.
struct Palettes {
    int16_t bgp = -1, obp0 = -1, obp1 = -1;  // -1: no constant written
    std::array<int16_t, 64> background{}, object{};  // CGB palette memory; -1 unknown
    uint8_t backgroundIndex = 0, objectIndex = 0;
    bool backgroundStep = false, objectStep = false;
    bool backgroundKnown = false, objectKnown = false;  // an index was set

    Palettes()
    {
        background.fill(-1);
        object.fill(-1);
    }

    void Store(const MachineStore& s)
    {
        const bool known = s.value.known;
        const uint8_t v = s.value.value;
        switch (s.address) {
        case kBgp: bgp = known ? v : -1; break;
        case kObp0: obp0 = known ? v : -1; break;
        case kObp1: obp1 = known ? v : -1; break;
        case kBcps:
        case kOcps: {
            const bool bg = s.address == kBcps;
            (bg ? backgroundKnown : objectKnown) = known;
            (bg ? backgroundIndex : objectIndex) = uint8_t(v & 0x3F);
            (bg ? backgroundStep : objectStep) = v & 0x80;
            break;
        }
        case kBcpd:
        case kOcpd: {
            const bool bg = s.address == kBcpd;
            if (!(bg ? backgroundKnown : objectKnown))
                break;
            uint8_t& index = bg ? backgroundIndex : objectIndex;
            (bg ? background : object)[index] = known ? int16_t(v) : int16_t(-1);
            if (bg ? backgroundStep : objectStep)
                index = uint8_t((index + 1) & 0x3F);
            break;
        }
        default: break;
        }
    }

    // The first CGB palette of `memory`, when all its colours are known and
    // not all the same (a screen faded out shows nothing).
    static std::optional<std::array<uint16_t, 4>> First(const std::array<int16_t, 64>& memory)
    {
        std::array<uint16_t, 4> rgb{};
        for (int i = 0; i < 4; ++i) {
            if (memory[2 * i] < 0 || memory[2 * i + 1] < 0)
                return std::nullopt;
            rgb[i] = uint16_t((memory[2 * i] | memory[2 * i + 1] << 8) & 0x7FFF);
        }
        if (std::count(rgb.begin(), rgb.end(), rgb[0]) == 4)
            return std::nullopt;
        return rgb;
    }

    // A DMG palette that tells the colours apart: not one shade for all.
    static bool Shows(int16_t shades)
    {
        return shades >= 0 && shades != 0x00 && shades != 0x55 && shades != 0xAA && shades != 0xFF;
    }

    // The shades a block copied now shows, the later palettes of the path
    // standing in where nothing was set yet: a CGB palette before the DMG
    // ones (a CGB game may set both), the background's before the objects'
    // (the first objects' palette before the second).
    void Paint(ImageBlock& block, const Palettes& later) const
    {
        for (const auto memory : {&Palettes::background, &Palettes::object})
            for (const Palettes* p : {this, &later})
                if (const auto rgb = First(p->*memory); rgb) {
                    block.colour = true;
                    block.rgb = *rgb;
                    return;
                }
        for (const auto shades : {&Palettes::bgp, &Palettes::obp0, &Palettes::obp1})
            for (const Palettes* p : {this, &later})
                if (Shows(p->*shades)) {
                    block.palette = uint8_t(p->*shades);
                    return;
                }
    }
};

class Finder {
public:
    Finder(std::span<const uint8_t> rom, const RomMap& map, TileSearchRecord* record)
        : rom_(rom), map_(map), machine_(rom, map, TellsCopies), record_(record),
          replay_(record && !record->changed.empty())
    {
    }

    void SwapRan(std::vector<bool>& ran) { machine_.SwapRan(ran); }

    std::vector<ImageBlock> Run()
    {
        uint64_t steps = kStepsPerRom;
        const MachineLimits limits;
        // Where routines begin: the places called, and each run of code
        // that no instruction falls into (reached by a jump or a table).
        bool fallsIn = false;
        for (uint32_t offset = 0; offset < map_.size && steps > 0; ++offset) {
            // To the next instruction in one library scan: most of a large
            // ROM is data, and a loop over it a byte at a time adds up.
            const uint32_t start = NextStart(offset);
            if (start != offset) {
                if (HoldsData(offset, start))
                    fallsIn = false;
                offset = start;
                if (offset == map_.size)
                    break;
            }
            const bool entry = offset == kEntryPoint || map_.label[offset] == LabelKind::Call || !fallsIn ||
                               offset % kRomBankSize == 0;
            const Instruction ins = DecodeAt(&rom_[offset], std::min<size_t>(3, map_.size - offset), 0);
            fallsIn = ins.flow == Flow::Next || ins.flow == Flow::Halt || ins.conditional ||
                      ins.flow == Flow::Call || ins.flow == Flow::Rst;
            if (entry)
                Search(offset, limits, steps);
        }
        machine_.WatchPieces(nullptr);
        std::vector<ImageBlock> found;
        for (const auto& [key, block] : found_)
            found.push_back(block);
        return found;
    }

private:
    using Blocks = std::map<std::tuple<uint32_t, uint32_t, bool>, ImageBlock>;

    // The first instruction start from `offset` on, or the map's end.
    uint32_t NextStart(uint32_t offset) const
    {
        const void* start = std::memchr(&map_.role[offset], int(ByteRole::Start), map_.size - offset);
        return start ? uint32_t(static_cast<const ByteRole*>(start) - map_.role.data()) : map_.size;
    }

    // Whether a byte from `offset` up to `end` is data.
    bool HoldsData(uint32_t offset, uint32_t end) const
    {
        return std::memchr(&map_.role[offset], int(ByteRole::Data), end - offset) != nullptr;
    }

    // The copies made from routine `start`, run, or told by the record of
    // the last search where that holds: the same routine, at the same
    // places of the map, its runs not cut short by the search's
    // instructions running out (or with as many left).
    void Search(uint32_t start, const MachineLimits& limits, uint64_t& steps)
    {
        if (replay_) {
            const auto& routines = record_->routines;
            while (next_ < routines.size() && routines[next_].start < start)
                ++next_;
            if (next_ < routines.size() && routines[next_].start == start) {
                const TileSearchRecord::Routine& r = routines[next_];
                const bool uncut = (r.stepsLeft > r.cost && steps > r.cost) || steps == r.stepsLeft;
                bool same = uncut;
                for (uint32_t k = r.pieces; same && k < r.piecesEnd; ++k)
                    same = !record_->changed[record_->pieces[k]];
                if (same) {
                    steps -= r.cost;
                    for (uint32_t k = r.found; k < r.foundEnd; ++k) {
                        const ImageBlock& b = record_->found[k];
                        found_.emplace(std::make_tuple(b.offset, b.length, b.onePlane), b);
                    }
                    return;
                }
            }
            RunFrom(start, limits, steps);
            return;
        }
        if (!record_) {
            RunFrom(start, limits, steps);
            return;
        }
        TileSearchRecord::Routine r{start, steps, 0, uint32_t(record_->pieces.size()), 0,
                                    uint32_t(record_->found.size()), 0};
        machine_.WatchPieces(&record_->pieces);
        RunFrom(start, limits, steps);
        r.cost = r.stepsLeft - steps;
        r.piecesEnd = uint32_t(record_->pieces.size());
        r.foundEnd = uint32_t(record_->found.size());
        record_->routines.push_back(r);
    }

    // A block for the search's finds: the first block of a place and
    // length is the one kept.
    void Found(const ImageBlock& block)
    {
        if (record_ && !replay_)
            record_->found.push_back(block);
        found_.emplace(std::make_tuple(block.offset, block.length, block.onePlane), block);
    }

    // The copies made from routine `start`; where some ROM bytes went to
    // places not known, also those that two guesses of every unknown
    // agree on (the source and length known, the destination not).
    void RunFrom(uint32_t start, const MachineLimits& limits, uint64_t& steps)
    {
        // What a run from a place only a guess or a lone run of code
        // opens (no call leads there) goes through is no proof of code.
        machine_.RecordRan(start == 0x100 || start < 0x100 || map_.label[start] == LabelKind::Call);
        std::vector<std::pair<uint32_t, uint32_t>> unplaced;
        const uint32_t lost = machine_.Run(start, limits, steps, [&](std::span<const MachineStore> stores) {
            Read(stores, found_);
            Unplaced(stores, unplaced);
        });
        if (lost < kOnePlaneTileBytes)
            return;
        std::array<Blocks, 2> guessed;
        MachineLimits guessing = limits;
        guessing.steps = kGuessSteps;
        for (uint32_t seed : {1u, 2u})
            machine_.Run(
                start, guessing, steps,
                [&](std::span<const MachineStore> stores) { Read(stores, guessed[seed - 1]); }, seed);
        for (const auto& [key, block] : guessed[0])
            if (guessed[1].contains(key))
                Found(block);
        // A copy whose source and length the run knew with nothing guessed,
        // only not its place (a frame the code picks once its counter is
        // known, stored at a tile number kept in RAM): tiles where, under
        // both guesses, the routine copies as many bytes into the tile area
        // from a source the guess picked (not another copy whose source
        // both guesses agree on, that may go on after one into RAM).
        for (const auto& [offset, length] : unplaced) {
            const ImageBlock* like[2] = {nullptr, nullptr};
            for (int k = 0; k < 2; ++k)
                for (const auto& [key, block] : guessed[k])
                    if (block.length == length && !block.onePlane && !like[k] && !guessed[1 - k].contains(key))
                        like[k] = &block;
            if (!like[0] || !like[1])
                continue;
            ImageBlock block = *like[0];
            block.offset = offset;
            Add(block, found_);
            // The frames after it: a frame the code picks from a counter is
            // the first of blocks as long, one after the other, each free
            // data with no place the code points at inside it, at least half
            // of whose rows (two bytes, one line of a tile) are rows of the
            // frames before it: the same figure drawn again.
            for (uint32_t next = offset + length; next + length <= rom_.size(); next += length) {
                ImageBlock frame = block;
                frame.offset = next;
                if (!WhollyFree(map_, frame) || !LikeFramesBefore(offset, next, length))
                    break;
                Add(frame, found_);
            }
        }
    }

    // Whether the `length` bytes at `next` hold no label but at their start
    // and repeat, row for row, at least half of the rows from `first` up to
    // `next`.
    bool LikeFramesBefore(uint32_t first, uint32_t next, uint32_t length) const
    {
        for (uint32_t k = next + 1; k < next + length; ++k)
            if (map_.label[k] != LabelKind::None)
                return false;
        const auto row = [&](uint32_t at) { return uint16_t(rom_[at] | rom_[at + 1] << 8); };
        std::vector<uint16_t> before;
        for (uint32_t at = first; at < next; at += 2)
            before.push_back(row(at));
        std::sort(before.begin(), before.end());
        uint32_t shared = 0;
        for (uint32_t at = next; at < next + length; at += 2)
            shared += std::binary_search(before.begin(), before.end(), row(at));
        return 2 * shared >= length / 2;
    }

    // Runs of ROM bytes read one after the other and stored unchanged at
    // places not known, whole tiles and at least two: their source and
    // length, added to `out`.
    static void Unplaced(std::span<const MachineStore> stores, std::vector<std::pair<uint32_t, uint32_t>>& out)
    {
        for (size_t i = 0; i < stores.size();) {
            if (stores[i].placeKnown || stores[i].value.derived) {
                ++i;
                continue;
            }
            size_t j = i + 1;
            while (j < stores.size() && !stores[j].placeKnown && Continues(stores[j - 1], stores[j]))
                ++j;
            const uint32_t count = uint32_t(j - i);
            if (count % kTileBytes == 0 && count >= 2 * kTileBytes) {
                const std::pair<uint32_t, uint32_t> run{uint32_t(stores[i].value.origin), count};
                if (std::find(out.begin(), out.end(), run) == out.end())
                    out.push_back(run);
            }
            i = j;
        }
    }

    // The copies of one path.
    void Read(std::span<const MachineStore> stores, Blocks& out)
    {
        Palettes final;
        for (const MachineStore& s : stores)
            final.Store(s);
        Palettes now;
        std::array<std::optional<MachineByte>, 4> hdma{};
        for (size_t i = 0; i < stores.size();) {
            const MachineStore& s = stores[i];
            if (!InVideoRam(s.address)) {
                now.Store(s);
                if (s.address >= kHdma1 && s.address < kHdma5)
                    hdma[s.address - kHdma1] = s.value;
                else if (s.address == kHdma5)
                    Dma(hdma, s, now, final, out);
                ++i;
                continue;
            }
            ImageBlock block;
            const size_t end = CopyAt(stores, i, block);
            if (end > i) {
                now.Paint(block, final);
                Add(block, out);
                i = end;
            } else {
                ++i;
            }
        }
    }

    static bool InVideoRam(uint16_t address) { return RegionOf(address) == MemoryRegion::Vram; }

    // Index of the next store into video RAM after `i`, or the end.
    static size_t NextVideoStore(std::span<const MachineStore> stores, size_t i)
    {
        ++i;
        while (i < stores.size() && !InVideoRam(stores[i].address))
            ++i;
        return i;
    }

    // A copy starting with store `i`: the index after its last store, or
    // `i` when there is none; `block` gets its bytes.
    static size_t CopyAt(std::span<const MachineStore> stores, size_t i, ImageBlock& block)
    {
        const MachineStore& first = stores[i];
        if (!InTileArea(first.address) || first.value.origin < 0 || first.address % kTileBytes != 0)
            return i;
        const size_t j = NextVideoStore(stores, i);
        if (j >= stores.size() || stores[j].address != first.address + 1)
            return i;
        const MachineStore* before = nullptr;
        for (size_t k = i; k-- > 0 && !before;)
            if (InVideoRam(stores[k].address) && stores[k].value.origin >= 0)
                before = &stores[k];
        // Not the middle of a copy that began before.
        if (before && before->address + 1 == first.address && Continues(*before, first))
            return i;
        const bool onePlane = stores[j].value.origin != first.value.origin + 1;
        const size_t end = onePlane ? OnePlane(stores, i, block) : TwoPlanes(stores, i, block);
        if (end == i)
            return i;
        // A stream read on both sides of the copy, the bytes between thrown
        // away: runs of a compressed block between its control bytes.
        const int64_t lastOrigin = int64_t(block.End()) - 1;
        const MachineStore* last = nullptr;
        const MachineStore* after = nullptr;
        for (size_t k = i; k < stores.size() && !after; ++k) {
            if (!InVideoRam(stores[k].address) || stores[k].value.origin < 0)
                continue;
            if (k < end && stores[k].value.origin == lastOrigin)
                last = &stores[k];
            else if (k >= end)
                after = &stores[k];
        }
        if ((before && SkipsRead(*before, first)) || (last && after && SkipsRead(*last, *after)))
            return i;
        return end;
    }

    // Whether the program read the source on from store `a` to store `b`
    // a few bytes further, storing none of the bytes between.
    static bool SkipsRead(const MachineStore& a, const MachineStore& b)
    {
        const int64_t gap = int64_t(b.value.origin) - a.value.origin;
        return gap > 1 && gap <= int64_t(kTileBytes) && int64_t(b.romReads) - a.romReads == gap;
    }

    // Whether store `next` goes on from store `last` in the tile area: the
    // next byte, or any tile's start (in either bank of video RAM) after a
    // tile's end.
    static bool Follows(const MachineStore& last, const MachineStore& next)
    {
        const bool tileEnds = (last.address + 1) % kTileBytes == 0 && next.address % kTileBytes == 0;
        return InTileArea(next.address) &&
               ((next.address == last.address + 1 && next.videoBank == last.videoBank) || tileEnds);
    }

    // Whether the copy ending with store `last` goes on with store `at`:
    // the copy was longer than the tiles it wrote. Store `at` takes the
    // source's next byte and puts it inside the tile area but not at a
    // tile's start, or at the next place, past the tile area. (Another copy
    // that starts where this one's source ended, as a tile map after its
    // tiles, writes elsewhere.)
    static bool SpillsOver(std::span<const MachineStore> stores, size_t last, size_t at)
    {
        if (at >= stores.size() || at == last)
            return false;
        return GoesOn(stores[last], stores[at], Continues(stores[last], stores[at]));
    }

    // The same for store `s` after store `last`, whose source goes on or not.
    static bool GoesOn(const MachineStore& last, const MachineStore& s, bool sourceGoesOn)
    {
        const bool next = s.address == last.address + 1;
        return sourceGoesOn && (InTileArea(s.address) ? s.address % kTileBytes != 0 : next);
    }

    // Whether store `s` takes the next byte of the source after `last`.
    static bool Continues(const MachineStore& last, const MachineStore& s)
    {
        return s.value.origin == last.value.origin + 1 && OneReadBetween(last, s) && !s.value.derived &&
               !last.value.derived;
    }

    // Whether the program read one source byte from store `a` to store `b`:
    // one ROM byte, or (code run from RAM reading a copy made along with it)
    // no ROM byte and one byte of a copy. A pointer kept in RAM may be a
    // copy of ROM bytes too: reading it is no reason to stop a copy from ROM.
    static bool OneReadBetween(const MachineStore& a, const MachineStore& b, bool readTwice = false)
    {
        return b.romReads == a.romReads + 1 + readTwice ||
               (b.romReads == a.romReads && b.copyReads == a.copyReads + 1);
    }

    // Each byte stored unchanged at the next place; the copy ends on a
    // tile's end, and the source does not go on elsewhere.
    static size_t TwoPlanes(std::span<const MachineStore> stores, size_t i, ImageBlock& block)
    {
        if (stores[i].value.derived)
            return i;
        uint32_t count = 1;
        // Where the stores last jumped to another tile: the count before
        // and the store, for a copy that follows on from this one's source.
        uint32_t jumpCount = 0;
        size_t jumpAt = i;
        size_t last = i, at = NextVideoStore(stores, i);
        while (at < stores.size() && Continues(stores[last], stores[at]) && Follows(stores[last], stores[at])) {
            if (stores[at].address != stores[last].address + 1 || stores[at].videoBank != stores[last].videoBank)
                jumpCount = count, jumpAt = at;
            ++count;
            last = at;
            at = NextVideoStore(stores, at);
        }
        if (count % kTileBytes != 0 && jumpCount > 0 && count - jumpCount < kTileBytes) {
            // The last stores began another copy (of another kind).
            count = jumpCount;
            at = jumpAt;
            last = jumpAt;  // only its place matters below
        } else if (SpillsOver(stores, last, at)) {
            return i;
        } else if (count % kTileBytes != 0) {
            // A count off by one (a loop that counts down before its
            // first byte, or tests after its last): the whole tiles it wrote.
            const uint32_t rest = count % kTileBytes;
            if (count < kTileBytes || (rest != 1 && rest != kTileBytes - 1))
                return i;
            count -= rest;
            at = i;
            for (uint32_t n = 0; n < count; ++n)
                at = NextVideoStore(stores, at);
        }
        block = {};
        block.offset = uint32_t(stores[i].value.origin);
        block.length = count;
        return at;
    }

    // Pairs of stores: a ROM byte and, at the next place, the same byte or
    // a constant (either may come first).
    static size_t OnePlane(std::span<const MachineStore> stores, size_t i, ImageBlock& block)
    {
        int64_t origin = -1;
        uint32_t count = 0;
        const MachineStore* lastReader = nullptr;  // the store of the last pair that read most
        size_t last = i;
        size_t at = i;
        while (at < stores.size()) {
            const size_t second = NextVideoStore(stores, at);
            if (second >= stores.size())
                break;
            const MachineStore &a = stores[at], &b = stores[second];
            if (a.address % 2 != 0 || b.address != a.address + 1 || a.videoBank != b.videoBank ||
                (count == 0 ? !InTileArea(a.address) : !Follows(stores[last], a)))
                break;
            // The ROM byte of the pair: both the same, or one beside a constant.
            int64_t o = -1;
            if (a.value.origin >= 0 && (b.value.origin == a.value.origin || (b.value.origin < 0 && b.value.known)))
                o = a.value.origin;
            else if (b.value.origin >= 0 && a.value.origin < 0 && a.value.known)
                o = b.value.origin;
            const MachineStore& reader = a.romReads + a.copyReads >= b.romReads + b.copyReads ? a : b;
            // The byte read again for its second store (an indexed source).
            const bool reread = a.value.origin == b.value.origin && b.romReads == a.romReads + 1;
            if (o < 0 || (count > 0 && (o != origin + 1 || !OneReadBetween(*lastReader, reader, reread))))
                break;
            if (count == 0)
                block.offset = uint32_t(o);
            origin = o;
            lastReader = &reader;
            last = second;
            ++count;
            at = NextVideoStore(stores, second);
        }
        // Ends on a tile, and the copy does not go on.
        if (count == 0 || count % kOnePlaneTileBytes != 0 ||
            (at < stores.size() &&
             GoesOn(stores[last], stores[at],
                    stores[at].value.origin == origin + 1 && OneReadBetween(*lastReader, stores[at]))))
            return i;
        const uint32_t offset = block.offset;
        block = {};
        block.offset = offset;
        block.length = count;
        block.onePlane = true;
        return at;
    }

    // rHDMA5 written with rHDMA1-4 known: a block copied by the CGB.
    void Dma(const std::array<std::optional<MachineByte>, 4>& hdma, const MachineStore& start, const Palettes& now,
             const Palettes& final, Blocks& out)
    {
        for (const auto& v : hdma)
            if (!v || !v->known)
                return;
        if (!start.value.known)
            return;
        const uint16_t source = uint16_t(hdma[0]->value << 8 | (hdma[1]->value & 0xF0));
        const uint16_t dest = uint16_t(kVideoRamStart | (hdma[2]->value & 0x1F) << 8 | (hdma[3]->value & 0xF0));
        const uint32_t length = uint32_t((start.value.value & 0x7F) + 1) * kTileBytes;
        if (source >= kRomSpaceEnd || dest + length > kTileAreaEnd)
            return;
        int64_t offset = source;
        if (source >= kRomBankSize && rom_.size() > 2 * kRomBankSize) {
            if (start.bank < 0)
                return;
            offset = int64_t(start.bank) * kRomBankSize + (source - kRomBankSize);
        }
        ImageBlock block;
        block.offset = uint32_t(offset);
        block.length = length;
        now.Paint(block, final);
        Add(block, out);
    }

    void Add(const ImageBlock& block, Blocks& out)
    {
        if (block.End() > rom_.size())
            return;
        if (&out == &found_)
            Found(block);
        else
            out.emplace(std::make_tuple(block.offset, block.length, block.onePlane), block);
    }

    std::span<const uint8_t> rom_;
    const RomMap& map_;
    PathMachine machine_;
    Blocks found_;
    TileSearchRecord* record_;
    bool replay_;       // the record tells; else it is filled, if any
    size_t next_ = 0;   // the record's routine to look at next
};

} // namespace

void MarkChangedRoles(const RomMap& before, const RomMap& after, TileSearchRecord& record)
{
    record.changed.assign((size_t(before.size) >> PieceWatch::kBits) + 1, false);
    for (uint32_t i = 0; i < before.size; ++i)
        if (before.role[i] != after.role[i] ||
            (before.label[i] == LabelKind::Data) != (after.label[i] == LabelKind::Data))
            record.changed[i >> PieceWatch::kBits] = true;
}

std::vector<ImageBlock> FindTileCopies(std::span<const uint8_t> rom, const RomMap& map, TileSearchRecord* record,
                                       std::vector<bool>* ran)
{
    Finder finder(rom, map, record);
    if (ran && ran->size() == rom.size())
        finder.SwapRan(*ran);  // the machine marks on from there
    std::vector<ImageBlock> found = finder.Run();
    if (ran)
        finder.SwapRan(*ran);
    return found;
}

} // namespace tovik
