// The linear sweep of --linear.
#include "analysis/trace/linear_sweep.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "engine/cartridge_header.h"

namespace tovik {
namespace {

// A label a bank gives a place in bank 0, which every bank may reach.
using Bank0Label = std::pair<uint32_t, LabelKind>;

// Sweeps one bank. Labels in the bank itself are set in place; those a
// switchable bank gives bank 0 go to `bank0`, for bank 0 is swept at the
// same time on another thread.
void SweepBank(std::span<const uint8_t> rom, uint32_t bank, RomMap& map, std::vector<Bank0Label>& bank0)
{
    const uint32_t size = uint32_t(rom.size());
    const uint32_t start = bank * kRomBankSize;
    const uint32_t end = std::min(size, start + kRomBankSize);
    const uint16_t base = BankBase(bank);
    for (uint32_t offset = start; offset < end;) {
        if (bank == 0 && offset >= kHeaderStart && offset < kHeaderEnd) {
            map.why[offset++] = DataWhy::Header;
            continue;
        }
        const uint32_t limit = (bank == 0 && offset < kHeaderStart) ? std::min(end, kHeaderStart) : end;
        const uint32_t available = limit - offset;
        uint32_t run = 1;
        while (run < available && run < kRunMinimum && rom[offset + run] == rom[offset])
            ++run;
        if (run >= kRunMinimum) {
            while (run < available && rom[offset + run] == rom[offset])
                ++run;
            std::fill_n(map.why.begin() + offset, run, DataWhy::Fill);
            offset += run;
            continue;
        }
        const uint16_t pc = uint16_t(base + (offset - start));
        const Instruction ins = DecodeAt(&rom[offset], available, pc);
        uint32_t length = ins.length;
        DataWhy why = DataWhy::Unreached;
        if (ins.flow == Flow::Undefined)
            why = DataWhy::Undefined;
        else if (ins.flow == Flow::Stop && (available < 2 || rom[offset + 1] != 0x00))
            why = DataWhy::Stop, length = 1;
        else if (ins.flow == Flow::Stop)
            length = 2;
        else if (length > available)
            why = DataWhy::Cut, length = available;
        if (why != DataWhy::Unreached) {
            std::fill_n(map.why.begin() + offset, length, why);
            offset += length;
            continue;
        }
        map.role[offset] = ByteRole::Start;
        for (uint32_t i = 1; i < length; ++i)
            map.role[offset + i] = ByteRole::Inside;
        if (ins.hasTarget && ins.flow != Flow::Rst) {
            const LabelKind kind = LabelKindOf(ins);
            // Bank 0 code does not know what 0x4000-0x7FFF shows.
            const int32_t targetBank = BankOf(ins.target, bank, -1);
            const uint64_t target =
                targetBank < 0 ? kNoOffset : RomPlace{uint32_t(targetBank), ins.target}.Offset();
            if (target < size && targetBank != int32_t(bank))
                bank0.emplace_back(uint32_t(target), kind);
            else if (target < size && map.label[target] < kind)
                map.label[target] = kind;
        }
        offset += length;
    }
}

// A label inside an instruction or the header has no line to stand on.
void DropHiddenLabels(uint32_t bank, uint32_t size, RomMap& map)
{
    const uint32_t start = bank * kRomBankSize;
    const uint32_t end = std::min(size, start + kRomBankSize);
    for (uint32_t offset = start; offset < end; ++offset)
        if (map.label[offset] != LabelKind::None &&
            (map.role[offset] == ByteRole::Inside || map.why[offset] == DataWhy::Header))
            map.label[offset] = LabelKind::None;
}

// Runs `work(bank, thread)` for every bank on a few threads; each bank
// writes only its own bytes of the map.
template <class Work>
void EachBank(uint32_t banks, uint32_t threads, Work work)
{
    std::atomic<uint32_t> next = 0;
    std::vector<std::jthread> pool;
    for (uint32_t t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (uint32_t bank; (bank = next.fetch_add(1)) < banks;)
                work(bank, t);
        });
}

} // namespace

void SweepLinearly(std::span<const uint8_t> rom, RomMap& map)
{
    // The banks are swept apart: only labels into bank 0 cross banks, and
    // they are merged afterwards (the strongest kind wins, in any order).
    const uint32_t size = uint32_t(rom.size());
    const uint32_t banks = uint32_t((uint64_t(size) + kRomBankSize - 1) / kRomBankSize);
    const uint32_t threads = std::clamp(std::min(std::thread::hardware_concurrency(), banks), 1u, 8u);
    std::vector<std::vector<Bank0Label>> bank0(threads);
    EachBank(banks, threads, [&](uint32_t bank, uint32_t t) { SweepBank(rom, bank, map, bank0[t]); });
    for (const std::vector<Bank0Label>& labels : bank0)
        for (const auto& [target, kind] : labels)
            if (map.label[target] < kind)
                map.label[target] = kind;
    bank0 = {};
    EachBank(banks, threads, [&](uint32_t bank, uint32_t) { DropHiddenLabels(bank, size, map); });
}

} // namespace tovik
