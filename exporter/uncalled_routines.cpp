// Routines nothing found calls: where they sit and whether they read clean.
#include "exporter/uncalled_routines.h"

#include <algorithm>

#include "engine/instruction.h"

namespace tovik {
namespace {

// The instruction that ends at `offset`, when it is code found and never
// falls through.
bool AfterEndOfFlow(std::span<const uint8_t> rom, const RomMap& map, uint32_t offset)
{
    if (offset == 0 || offset % kRomBankSize == 0)
        return false;
    uint32_t start = offset - 1;
    while (start > 0 && offset - start < 3 && map.role[start] == ByteRole::Inside)
        --start;
    if (map.role[start] != ByteRole::Start)
        return false;
    const OpcodeInfo& info = kOpcodeTable[rom[start]];
    if (start + (rom[start] == 0x10 ? 2u : info.length) != offset || info.conditional)
        return false;
    return info.flow == Flow::Return || info.flow == Flow::Jump || info.flow == Flow::JumpHl;
}

bool Filler(uint8_t opcode, uint32_t& nops)
{
    nops = opcode == 0x00 ? nops + 1 : 0;
    return opcode == 0xFF || opcode == 0x7F || nops >= 3;
}

// Whether the bytes from `offset` read as one clean routine.
bool ReadsAsRoutine(std::span<const uint8_t> rom, const RomMap& map, uint32_t offset)
{
    const uint32_t bankEnd = std::min<uint32_t>((offset / kRomBankSize + 1) * kRomBankSize, uint32_t(rom.size()));
    const uint32_t limit = std::min(bankEnd, offset + kMaxUncalledRoutine);
    std::vector<uint32_t> starts, targets;
    uint32_t nops = 0;
    uint32_t at = offset;
    for (;;) {
        if (at >= limit)
            return false;
        if (map.role[at] == ByteRole::Start)
            break;  // runs into code found: its entry, reached from its middle
        const Instruction ins = DecodeAt(&rom[at], limit - at, CpuAddressOf(at));
        const uint32_t length = ins.flow == Flow::Stop ? 2 : ins.length;
        if (ins.flow == Flow::Undefined || at + length > limit || Filler(ins.opcode, nops) ||
            (ins.flow == Flow::Stop && rom[at + 1] != 0x00))
            return false;
        for (uint32_t i = 0; i < length; ++i)
            if (map.role[at + i] != ByteRole::Data || map.why[at + i] != DataWhy::Unreached)
                return false;
        starts.push_back(at);
        if (ins.flow == Flow::Jump)
            targets.push_back(ins.target);
        at += length;
        if (!ins.conditional && (ins.flow == Flow::Return || ins.flow == Flow::Jump || ins.flow == Flow::JumpHl))
            break;
    }
    if (starts.size() < kMinUncalledInstructions)
        return false;
    // A branch into the stretch lands on one of its instructions.
    const uint16_t first = CpuAddressOf(offset), end = uint16_t(first + (at - offset));
    return std::all_of(targets.begin(), targets.end(), [&](uint16_t target) {
        if (target < first || target >= end)
            return true;
        return std::binary_search(starts.begin(), starts.end(), offset + (target - first));
    });
}

} // namespace

std::vector<uint32_t> UncalledRoutineStarts(std::span<const uint8_t> rom, const RomMap& map)
{
    std::vector<uint32_t> found;
    for (uint32_t offset = 1; offset < map.size; ++offset)
        if (map.role[offset] == ByteRole::Data && map.why[offset] == DataWhy::Unreached &&
            AfterEndOfFlow(rom, map, offset) && ReadsAsRoutine(rom, map, offset))
            found.push_back(offset);
    return found;
}

} // namespace tovik
