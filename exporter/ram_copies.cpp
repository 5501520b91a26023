// Code copied to RAM: the copies and places kept, and the tracer's steps that note and trace them.
#include "exporter/ram_copies.h"

#include <algorithm>

#include "exporter/memory_map.h"
#include "exporter/tracer.h"

namespace tovik {
namespace {

// A copy seen in a loop may have started this many bytes before its pointers.
constexpr uint32_t kCopySlack = 16;
// A copy from a bank not known is looked for in at most this many banks.
constexpr uint32_t kMaxCopyBanks = 64;

} // namespace

void RamCopies::NoteCopy(uint32_t offset, uint16_t target, uint32_t length)
{
    if (!noted_.insert({offset, target}).second)
        return;
    if (length > 0) {
        const uint32_t end =
            std::min<uint32_t>({target + length, WorkRamEnd(target), target + kRomBankSize - offset % kRomBankSize});
        copies_.push_back({0, int64_t(offset), target, uint16_t(end), true});
        return;
    }
    const uint32_t room = WorkRamEnd(target) - target;
    const uint32_t left = kRomBankSize - offset % kRomBankSize;
    // Seen at the end of a loop, both pointers have moved on: the copy may
    // start a little before them.
    const uint32_t slack =
        std::min<uint32_t>({kCopySlack, offset % kRomBankSize, uint32_t(target - WorkRamStart(target))});
    copies_.push_back({0, int64_t(offset - slack), uint16_t(target - slack), uint16_t(target + std::min(room, left))});
}

void RamCopies::NoteTarget(uint16_t target, int32_t selected, const Origin& from)
{
    if (from.IsCopy())
        targetCopies_.emplace(target, from);
    else
        targetsFromRom_.insert(target);
    auto [it, added] = targets_.emplace(target, selected);
    if (!added && it->second < 0)
        it->second = selected;
}

std::vector<std::pair<Origin, uint16_t>> RamCopies::NoteRanCode(std::span<const RamCode> ran, uint64_t romSize)
{
    constexpr uint32_t kLongestInstruction = 3;
    std::map<int64_t, Origin> copies;  // by ROM offset - address
    for (const RamCode& code : ran) {
        if (code.romOffset >= romSize)
            continue;
        const int64_t distance = int64_t(code.romOffset) - code.address;
        const uint16_t end = uint16_t(std::min<uint32_t>(code.address + kLongestInstruction, 0xFFFF));
        const auto [it, added] = copies.try_emplace(distance, Origin{0, code.romOffset, code.address, end});
        it->second.base = std::min(it->second.base, code.address);
        it->second.source = it->second.base + distance;
        it->second.end = std::max(it->second.end, end);
    }
    // Only as far as code was seen run: a decompressor's literals may look
    // copied too, and what lies around them is no code.
    for (const auto& [distance, copy] : copies)
        copies_.push_back(copy);
    std::vector<std::pair<Origin, uint16_t>> starts;
    for (const RamCode& code : ran)
        if (const auto copy = copies.find(int64_t(code.romOffset) - code.address); copy != copies.end())
            starts.emplace_back(copy->second, code.address);
    return starts;
}

const Origin* RamCopies::BoundedCopyAt(uint16_t address) const
{
    for (const Origin& copy : copies_)
        if (copy.bounded && address >= copy.base && address < copy.end)
            return &copy;
    return nullptr;
}

std::vector<RamEntry> RamCopies::TakeNewEntries()
{
    std::vector<RamEntry> entries;
    for (const auto& [target, selected] : targets_)
        for (const Origin& copy : copies_)
            if (target >= copy.base && target < copy.end && Reaches(target, copy) &&
                handedOut_.insert({copy.source, target}).second)
                entries.push_back({copy, target, selected});
    return entries;
}

bool RamCopies::Reaches(uint16_t target, const Origin& copy) const
{
    if (targetsFromRom_.count(target))
        return true;
    const auto [first, last] = targetCopies_.equal_range(target);
    return std::any_of(first, last, [&copy](const auto& noted) {
        const Origin& from = noted.second;
        return from.source - from.base == copy.source - copy.base || from.end <= copy.base || copy.end <= from.base;
    });
}

// A path with a ROM address and a RAM address in two register pairs at a
// call or at the end of a loop may copy from one to the other.
void Tracer::NoteCopy(const Segment& seg, bool atCall)
{
    if (seg.origin.IsCopy())
        return;
    const RegisterState& r = seg.state.regs;
    const auto hl = r.Pair(kHL), de = r.Pair(kDE), bc = r.Pair(kBC);
    std::optional<uint16_t> high;
    if (r.reg[C].IsKnown() && r.reg[C].v >= 0x80)
        high = HighPage(r.reg[C].v);
    const std::pair<std::optional<uint16_t>, std::optional<uint16_t>> candidates[] = {
        {hl, de}, {de, hl}, {hl, bc}, {hl, high}};
    const uint16_t pc = seg.pc;
    // A call with the length in BC (the pair not otherwise used) copies that
    // many bytes; at the end of a loop the length is not known.
    const uint32_t length = atCall && bc ? *bc : 0;
    for (const auto& [source, target] : candidates) {
        if (!source || !target || *source >= 0x8000 || !IsWorkRam(*target))
            continue;
        const uint32_t copied = target == bc ? 0 : length;
        const int32_t bank = banks_.Resolve(*source, seg.origin.ViewBank(pc), seg.state.selected);
        if (bank >= 0) {
            NoteCopyFrom(OffsetOf(uint32_t(bank), *source), *target, copied);
            continue;
        }
        // From a bank not known: a program that runs each of its banks the
        // same way (test suites do); any bank may be the source.
        for (uint32_t b = 1; b < banks_.BankCount() && b <= kMaxCopyBanks; ++b)
            if (InRom(OffsetOf(b, *source)))
                NoteCopyFrom(OffsetOf(b, *source), *target, copied);
    }
}

// A copy from ROM `offset`: of bytes not found to be code.
void Tracer::NoteCopyFrom(uint32_t offset, uint16_t target, uint32_t length)
{
    if (map_.role[offset] == ByteRole::Data)
        ramCopies_.NoteCopy(offset, target, length);
}

// Places in RAM that code calls or jumps to, inside a copy seen: more of
// the copy to trace.
void Tracer::FollowCopiesCalledFromRam()
{
    for (size_t round = 0; round < 4; ++round) {
        const std::vector<RamEntry> entries = ramCopies_.TakeNewEntries();
        if (entries.empty())
            return;
        for (const RamEntry& entry : entries) {
            PathState state;
            state.selected = entry.selected;
            work_.Push(kTableLevel, CodeTask(entry.copy, entry.address, Trust::Copied, state));
        }
        Drain();
    }
}

// Code seen run in RAM is traced where it ran, in a copy of its ROM bytes.
void Tracer::SeedRamCodeFromHints()
{
    for (const auto& [copy, address] : ramCopies_.NoteRanCode(hints_.ramCode, rom_.size()))
        work_.Push(kHintLevel, CodeTask(copy, address, Trust::Certain, {}));
}

} // namespace tovik
