// Tables of tile blocks found in the data: first every far pointer to a
// block of counted tiles, then the runs of them at each stride, then the
// checks that keep a run.
#include "analysis/graphics/tile_tables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <set>
#include <utility>

namespace tovik {
namespace {

constexpr uint32_t kNone = UINT32_MAX;
constexpr uint32_t kFarPointerBytes = 3;
constexpr uint32_t kCountBytes = 2;
constexpr uint32_t kNearBytes = 4;  // the stretch one bit of FindPointers's first map stands for

uint32_t BankOf(uint32_t offset) { return offset / kRomBankSize; }

// The ROM offset the far pointer at `at` leads to (a bank other than 0,
// then an address in the switchable window), or kNone.
uint32_t FarTarget(std::span<const uint8_t> rom, uint32_t at, uint32_t banks)
{
    const uint32_t bank = rom[at];
    const uint32_t address = rom[at + 1] | rom[at + 2] << 8;
    if (bank == 0 || bank >= banks || address < kSwitchableStart || address >= kRomSpaceEnd)
        return kNone;
    return bank * kRomBankSize + (address - kSwitchableStart);
}

// The places whose byte may open a far pointer or a record (a bank other
// than 0), and those whose byte may be a count's high byte, one bit each.
// Each byte is looked up in a table, not tested: the searches then go over
// the marks alone, and most bytes of a ROM are neither.
struct ByteMarks {
    std::vector<uint64_t> bank, countHigh;

    ByteMarks(std::span<const uint8_t> rom, uint32_t banks)
    {
        std::array<uint8_t, 256> kind{};
        for (uint32_t v = 1; v < std::min(banks, 256u); ++v)
            kind[v] |= 1;
        for (uint32_t v = 0; v <= kMaxTableTiles >> 8; ++v)
            kind[v] |= 2;
        const size_t words = rom.size() / 64 + 1;
        bank.assign(words, 0);
        countHigh.assign(words, 0);
        for (size_t word = 0; word * 64 < rom.size(); ++word) {
            const uint8_t* bytes = rom.data() + word * 64;
            const size_t n = std::min<size_t>(64, rom.size() - word * 64);
            uint64_t b = 0, c = 0;
            for (size_t i = 0; i < n; ++i) {
                const uint64_t k = kind[bytes[i]];
                b |= (k & 1) << i;
                c |= (k >> 1) << i;
            }
            bank[word] = b;
            countHigh[word] = c;
        }
    }
};

// `f(at)` for each place marked in `marks` from `from` up to `end`, in order.
template <class F>
void ForEachMarked(const std::vector<uint64_t>& marks, uint32_t from, uint32_t end, F f)
{
    for (uint64_t word = from / 64; word * 64 < end; ++word) {
        uint64_t bits = marks[word];
        if (word == from / 64)
            bits &= ~uint64_t(0) << (from % 64);
        for (; bits != 0; bits &= bits - 1) {
            const uint32_t at = uint32_t(word * 64) + uint32_t(std::countr_zero(bits));
            if (at >= end)
                return;
            f(at);
        }
    }
}

// A far pointer to a block of counted tiles: where it is, and the tiles.
struct TilePointer {
    uint32_t at;
    uint32_t tiles, end;
};

// A run of records: the first pointer, the stride, how many.
struct Run {
    uint32_t first, stride, count;
    uint32_t Last() const { return first + (count - 1) * stride; }
    bool Holds(uint32_t at) const { return at >= first && at <= Last() && (at - first) % stride == 0; }
};

class Finder {
public:
    Finder(std::span<const uint8_t> rom, const ByteMarks& marks)
        : rom_(rom), banks_(uint32_t(rom.size() / kRomBankSize)), marks_(marks)
    {
    }

    std::vector<ImageBlock> Find()
    {
        if (banks_ < 2)
            return {};
        FindPointers();
        std::vector<Run> runs;
        for (uint32_t stride = kFarPointerBytes; stride <= kMaxRecordBytes; ++stride)
            for (const TilePointer& p : pointers_)
                if (const Run run = RunFrom(p.at, stride); run.count >= kTableRecords && BlocksApart(run))
                    runs.push_back(run);
        if (runs.empty())
            return {};
        MarkTargets();
        std::erase_if(runs, [&](const Run& run) { return !Picked(run); });
        runs = Unambiguous(runs);
        std::set<std::pair<uint32_t, uint32_t>> blocks;
        for (const Run& run : runs)
            for (uint32_t k = 0; k < run.count; ++k) {
                const TilePointer& p = PointerAt(run.first + k * run.stride);
                blocks.insert({p.tiles, p.end});
            }
        std::vector<ImageBlock> found;
        for (const auto& [tiles, end] : blocks) {
            ImageBlock block;
            block.offset = tiles;
            block.length = end - tiles;
            found.push_back(block);
        }
        return found;
    }

private:
    // Every far pointer whose target opens with a count of tiles that fit
    // in the target's bank. The stretches where one may open are marked
    // first, in one pass, on a map of bits small enough to stay in the
    // cache: read where each pointer leads, a large ROM would wait on
    // memory at every one. The second pass tests each place without a
    // branch (a quarter of random bytes look like a far pointer, no
    // guessing which), and looks closer only where the map says.
    void FindPointers()
    {
        std::vector<uint64_t> near(rom_.size() / kNearBytes / 64 + 1, 0);
        const uint32_t size = uint32_t(rom_.size());
        // A count at `high - 1`, whose high byte is small enough.
        ForEachMarked(marks_.countHigh, 1, size - 1, [&](uint32_t high) {
            if (const uint32_t at = high - 1; TilesAt(at) != 0)
                near[at / kNearBytes / 64] |= uint64_t(1) << (at / kNearBytes % 64);
        });
        near[0] &= ~uint64_t(1);  // where the places that are no far pointer look
        isPointer_.assign(rom_.size(), false);
        ForEachMarked(marks_.bank, 0, size - (kFarPointerBytes - 1), [&](uint32_t at) {
            const uint32_t bank = rom_[at], address = rom_[at + 1] | rom_[at + 2] << 8;
            const bool far = (bank - 1u < banks_ - 1u) & (address - kSwitchableStart < kRomBankSize);
            const uint32_t target = (bank * kRomBankSize + (address - kSwitchableStart)) * far;
            if (!(near[target / kNearBytes / 64] >> (target / kNearBytes % 64) & 1))
                return;
            if (const uint32_t tiles = TilesAt(target); tiles != 0) {
                const uint32_t start = target + kCountBytes;
                pointers_.push_back({at, start, start + tiles * kTileBytes});
                isPointer_[at] = true;
            }
        });
    }

    // The count of tiles at ROM offset `at`, when the count and its tiles
    // fit in the bank; else 0.
    uint32_t TilesAt(uint32_t at) const
    {
        const uint32_t start = at + kCountBytes;
        if (start >= rom_.size() || BankOf(at) != BankOf(start))
            return 0;
        const uint32_t tiles = rom_[at] | rom_[at + 1] << 8;
        return tiles <= kMaxTableTiles && (start % kRomBankSize) + tiles * kTileBytes <= kRomBankSize ? tiles : 0;
    }

    const TilePointer& PointerAt(uint32_t at) const
    {
        return *std::lower_bound(pointers_.begin(), pointers_.end(), at,
                                 [](const TilePointer& p, uint32_t a) { return p.at < a; });
    }

    // The run of pointers `stride` apart in one bank that starts at `at`;
    // none where `at` is not where one starts.
    Run RunFrom(uint32_t at, uint32_t stride) const
    {
        if (at >= stride && isPointer_[at - stride] && BankOf(at - stride) == BankOf(at))
            return {at, stride, 0};
        uint32_t count = 0;
        for (uint32_t p = at; p + kFarPointerBytes <= rom_.size() && isPointer_[p] && BankOf(p) == BankOf(at);
             p += stride)
            ++count;
        return {at, stride, count};
    }

    // The run's blocks lie apart from one another (records may share one)
    // and from the records.
    bool BlocksApart(const Run& run) const
    {
        std::vector<std::pair<uint32_t, uint32_t>> blocks;
        for (uint32_t k = 0; k < run.count; ++k) {
            const TilePointer& p = PointerAt(run.first + k * run.stride);
            blocks.emplace_back(p.tiles, p.end);
        }
        std::sort(blocks.begin(), blocks.end());
        blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
        const uint32_t recordsEnd = run.Last() + kFarPointerBytes;
        for (size_t i = 0; i < blocks.size(); ++i)
            if ((i + 1 < blocks.size() && blocks[i].second > blocks[i + 1].first) ||
                (blocks[i].first < recordsEnd && blocks[i].second > run.first))
                return false;
        return true;
    }

    // Every place some far pointer in the ROM leads to.
    void MarkTargets()
    {
        isTarget_.assign(rom_.size(), false);
        ForEachMarked(marks_.bank, 0, uint32_t(rom_.size()) - (kFarPointerBytes - 1), [&](uint32_t at) {
            if (const uint32_t target = FarTarget(rom_, at, banks_); target != kNone)
                isTarget_[target] = true;
        });
    }

    // Whether each record of the run is picked by a far pointer: there is
    // one place of the pointer in the record at which every record starts
    // where a far pointer leads.
    bool Picked(const Run& run) const
    {
        const uint32_t bankStart = BankOf(run.first) * kRomBankSize;
        for (uint32_t field = 0; field + kFarPointerBytes <= run.stride && run.first - bankStart >= field; ++field) {
            bool all = true;
            for (uint32_t k = 0; k < run.count && all; ++k)
                all = isTarget_[run.first + k * run.stride - field];
            if (all)
                return true;
        }
        return false;
    }

    // Runs whose records all belong to a run of a smaller stride add
    // nothing; runs that still share records read the data two ways, and
    // none of them is kept.
    static std::vector<Run> Unambiguous(const std::vector<Run>& runs)
    {
        auto within = [](const Run& inner, const Run& outer) {
            return outer.stride < inner.stride && inner.stride % outer.stride == 0 && outer.Holds(inner.first) &&
                   outer.Holds(inner.Last());
        };
        std::vector<Run> kept;
        for (const Run& run : runs)
            if (std::none_of(runs.begin(), runs.end(), [&](const Run& other) { return within(run, other); }))
                kept.push_back(run);
        std::vector<Run> alone;
        for (const Run& run : kept)
            if (std::none_of(kept.begin(), kept.end(), [&](const Run& other) {
                    return &other != &run && other.first < run.Last() + kFarPointerBytes &&
                           run.first < other.Last() + kFarPointerBytes;
                }))
                alone.push_back(run);
        return alone;
    }

    std::span<const uint8_t> rom_;
    uint32_t banks_;
    const ByteMarks& marks_;
    std::vector<TilePointer> pointers_;  // by place
    std::vector<bool> isPointer_, isTarget_;
};

// A table of resources, each a bank and an offset into that bank, where
// the blocks of tiles open with a count of one byte and lie back to back,
// each ending where another record of the table leads (the next block, or
// whatever the table holds next): the code adds the window's start to the
// offset and hands the count and the tiles to the loader.
class ChainFinder {
public:
    ChainFinder(std::span<const uint8_t> rom, const ByteMarks& marks)
        : rom_(rom), banks_(uint32_t(rom.size() / kRomBankSize)), marks_(marks)
    {
    }

    std::vector<ImageBlock> Find()
    {
        std::vector<ImageBlock> found;
        if (banks_ < 2)
            return found;
        // Each run of at least kTableRecords places where a record may lie
        // (a bank other than 0, an offset inside a bank) one after the
        // other (three bytes apart) in one bank, found from its first
        // record; most places fail the first test.
        const uint32_t places = uint32_t(rom_.size()) - (kFarPointerBytes - 1);
        auto record = [&](uint32_t at) { return rom_[at] - 1u < banks_ - 1u && rom_[at + 2] < kRomBankSize >> 8; };
        constexpr uint32_t kRun = kTableRecords * kFarPointerBytes;
        if (places < kRun)
            return found;
        // A record opens with a bank: only the places marked so are looked at.
        ForEachMarked(marks_.bank, 0, places - kRun + 1, [&](uint32_t at) {
            if (!record(at) || !record(at + kFarPointerBytes) || !record(at + 2 * kFarPointerBytes))
                return;
            if (at >= kFarPointerBytes && record(at - kFarPointerBytes) &&
                BankOf(at - kFarPointerBytes) == BankOf(at + 2))
                return;  // not the run's first record
            uint32_t end = at;
            while (end < places && record(end) && BankOf(end + 2) == BankOf(at))
                end += kFarPointerBytes;
            if (end - at >= kRun)
                Table(at, end, found);
        });
        return found;
    }

private:
    // Where the record at `at` leads, or kNone.
    uint32_t Target(uint32_t at) const
    {
        if (at + kFarPointerBytes > rom_.size())
            return kNone;
        const uint32_t bank = rom_[at], offset = rom_[at + 1] | rom_[at + 2] << 8;
        if (bank == 0 || bank >= banks_ || offset >= kRomBankSize)
            return kNone;
        return bank * kRomBankSize + offset;
    }

    // The records from `first` to `end` (apart): the blocks of those that
    // chain, when at least kTableRecords do and none overlaps another or
    // the records. A block that chains ends where the next place a record
    // leads to begins (one in between would lie inside it): only where that
    // distance is a count byte and whole tiles is the count read.
    void Table(uint32_t first, uint32_t end, std::vector<ImageBlock>& found)
    {
        if (end < first || (end - first) / kFarPointerBytes < kTableRecords)
            return;
        targets_.clear();
        for (uint32_t at = first; at < end; at += kFarPointerBytes)
            targets_.push_back(Target(at));
        std::sort(targets_.begin(), targets_.end());
        targets_.erase(std::unique(targets_.begin(), targets_.end()), targets_.end());
        blocks_.clear();
        for (size_t i = 0; i + 1 < targets_.size(); ++i) {
            const uint32_t target = targets_[i], next = targets_[i + 1];
            const uint32_t bytes = next - target - 1;
            if (bytes == 0 || bytes % kTileBytes != 0 || bytes / kTileBytes > 0xFF ||
                BankOf(target) != BankOf(next - 1) || rom_[target] != bytes / kTileBytes)
                continue;
            blocks_.emplace_back(target + 1, next);
        }
        if (blocks_.size() < kTableRecords)
            return;
        for (const auto& [start, blockEnd] : blocks_)
            if (start < end && blockEnd > first)
                return;
        for (const auto& [start, blockEnd] : blocks_) {
            ImageBlock block;
            block.offset = start;
            block.length = blockEnd - start;
            found.push_back(block);
        }
    }

    std::span<const uint8_t> rom_;
    uint32_t banks_;
    const ByteMarks& marks_;
    std::vector<uint32_t> targets_;                       // of the table at hand, sorted
    std::vector<std::pair<uint32_t, uint32_t>> blocks_;  // its blocks that chain
};

} // namespace

std::vector<ImageBlock> FindTileTables(std::span<const uint8_t> rom)
{
    if (rom.size() < 2 * kRomBankSize)
        return {};  // no bank but 0 for a pointer to lead to
    const ByteMarks marks(rom, uint32_t(rom.size() / kRomBankSize));
    std::vector<ImageBlock> found = Finder(rom, marks).Find();
    for (const ImageBlock& b : ChainFinder(rom, marks).Find())
        if (std::none_of(found.begin(), found.end(), [&](const ImageBlock& f) { return f.offset == b.offset; }))
            found.push_back(b);
    return found;
}

} // namespace tovik
