// The linear sweep of --linear.
#include "analysis/trace/linear_sweep.h"

#include <algorithm>

#include "engine/cartridge_header.h"

namespace tovik {

void SweepLinearly(std::span<const uint8_t> rom, RomMap& map)
{
    const uint32_t size = uint32_t(rom.size());
    for (uint32_t start = 0; start < size; start += kRomBankSize) {
        const uint32_t end = std::min(size, start + kRomBankSize);
        const uint32_t bank = start / kRomBankSize;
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
                if (target < size && map.label[target] < kind)
                    map.label[target] = kind;
            }
            offset += length;
        }
    }
    // A label inside an instruction or the header has no line to stand on.
    for (uint32_t offset = 0; offset < size; ++offset)
        if (map.label[offset] != LabelKind::None &&
            (map.role[offset] == ByteRole::Inside || map.why[offset] == DataWhy::Header))
            map.label[offset] = LabelKind::None;
}

} // namespace tovik
