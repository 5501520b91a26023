// Code copied to RAM: the copies seen and the places in RAM code goes to, each handed out once.
#include "analysis/trace/ram_copies.h"

#include <algorithm>

#include "gb/memory_map.h"

namespace tovik {
namespace {

// A copy seen in a loop may have started this many bytes before its pointers.
constexpr uint32_t kCopySlack = 16;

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

} // namespace tovik
