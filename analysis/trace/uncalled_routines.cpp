// Routines nothing found calls: where they sit and whether they read clean.
#include "analysis/trace/uncalled_routines.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/instruction.h"
#include "gb/memory_map.h"

namespace tovik {
namespace {

// Instructions have equal neighbouring bytes now and then (inc hl ; inc hl);
// a stretch with this share of equal byte pairs is a picture.
constexpr uint32_t kMaxEqualPairsPercent = 30;
// A stretch that opens with this many bytes of one repeated two-byte
// pattern is a table or a picture.
constexpr uint32_t kPatternBytes = 8;
// Letters in a row that make a stretch text.
constexpr uint32_t kWordLetters = 6;

// The first place from `offset` (at least 1) that may follow the end of a
// flow at all: one that opens a bank or comes right after code. The scans
// below go from one to the next, eight roles at a time across data, so
// they stay quick on a large ROM where code is sparse.
uint32_t NextAfterCode(const RomMap& map, uint32_t offset)
{
    static_assert(ByteRole::Data == ByteRole{0});
    const uint32_t bankStart = (offset + kRomBankSize - 1) / kRomBankSize * kRomBankSize;
    const auto* role = reinterpret_cast<const uint8_t*>(map.role.data());
    uint32_t at = offset - 1;
    for (uint64_t eight = 0; at + 8 <= map.size && at + 8 < bankStart; at += 8) {
        std::memcpy(&eight, role + at, 8);
        if (eight != 0)
            break;
    }
    while (at < map.size && at + 1 < bankStart && role[at] == 0)
        ++at;
    return std::min(at + 1, bankStart);
}

// The instruction that ends at `offset`, when it is code found and never
// falls through.
bool AfterEndOfFlow(std::span<const uint8_t> rom, const RomMap& map, uint32_t offset)
{
    if (offset % kRomBankSize == 0)
        return offset != 0;  // linkers put a bank's code first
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

// Where no program's code goes: video RAM, cartridge RAM, the echo of work
// RAM, sprite attributes and the hardware registers.
bool NowhereToGo(const Instruction& ins)
{
    const bool branches = ins.hasTarget && (ins.flow == Flow::Jump || ins.flow == Flow::Call);
    const MemoryRegion region = RegionOf(ins.target);
    return branches && region != MemoryRegion::Rom && region != MemoryRegion::Wram && region != MemoryRegion::Hram &&
           ins.target != kInterruptEnable;
}

// A two-byte pattern repeated (a table of equal entries, a picture's rows)
// decodes as the same instruction pair over and over.
bool OpensWithAPattern(std::span<const uint8_t> rom, uint32_t offset, uint32_t end)
{
    uint32_t at = offset + 2;
    while (at < end && rom[at] == rom[at - 2])
        ++at;
    return at - offset >= kPatternBytes;
}

// Letters decode as ld r,r' and the like; real code does not spell a word.
bool HoldsAWord(std::span<const uint8_t> rom, uint32_t offset, uint32_t end)
{
    uint32_t run = 0;
    for (uint32_t at = offset; at < end; ++at) {
        const uint8_t c = rom[at];
        run = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? run + 1 : 0;
        if (run >= kWordLetters)
            return true;
    }
    return false;
}

// Tiles of a one-plane font written twice (each row's byte repeated) and
// other pictures decode too: their bytes come in equal pairs far more
// often than instructions' do.
bool TileLike(std::span<const uint8_t> rom, uint32_t offset, uint32_t end)
{
    if (OpensWithAPattern(rom, offset, end) || HoldsAWord(rom, offset, end))
        return true;
    uint32_t pairs = 0, equal = 0;
    for (uint32_t at = offset; at + 1 < end; at += 2, ++pairs)
        equal += rom[at] == rom[at + 1];
    return pairs >= 4 && equal * 100 >= pairs * kMaxEqualPairsPercent;
}

// Compilers write nop only after halt; elsewhere it is a zero of a table
// or of padding.
bool Filler(uint8_t opcode, uint8_t before)
{
    return opcode == 0xFF || opcode == 0x7F || (opcode == 0x00 && before != 0x76);
}

// Where a clean routine read from `offset` ends, and how many instructions
// it has; 0 instructions when the bytes do not read as one.
struct Stretch {
    uint32_t end = 0;
    uint32_t instructions = 0;
};

Stretch ReadRoutine(std::span<const uint8_t> rom, const RomMap& map, uint32_t offset)
{
    const uint32_t bankEnd = std::min<uint32_t>((offset / kRomBankSize + 1) * kRomBankSize, uint32_t(rom.size()));
    const uint32_t limit = std::min(bankEnd, offset + kMaxUncalledRoutine);
    std::vector<uint32_t> starts, targets;
    uint8_t before = 0;
    uint32_t at = offset;
    for (;;) {
        if (at >= limit)
            return {};
        if (map.role[at] == ByteRole::Start)
            break;  // runs into code found: its entry, reached from its middle
        const Instruction ins = DecodeAt(&rom[at], limit - at, CpuAddressOf(at));
        const uint32_t length = ins.flow == Flow::Stop ? 2 : ins.length;
        if (ins.flow == Flow::Undefined || at + length > limit || Filler(ins.opcode, before) || NowhereToGo(ins) ||
            (ins.flow == Flow::Stop && rom[at + 1] != 0x00))
            return {};
        for (uint32_t i = 0; i < length; ++i)
            if (map.role[at + i] != ByteRole::Data || map.why[at + i] != DataWhy::Unreached)
                return {};
        starts.push_back(at);
        before = ins.opcode;
        if (ins.flow == Flow::Jump)
            targets.push_back(ins.target);
        at += length;
        if (!ins.conditional && (ins.flow == Flow::Return || ins.flow == Flow::Jump || ins.flow == Flow::JumpHl))
            break;
    }
    // A branch into the stretch lands on one of its instructions.
    const uint16_t first = CpuAddressOf(offset), end = uint16_t(first + (at - offset));
    const bool aligned = std::all_of(targets.begin(), targets.end(), [&](uint16_t target) {
        if (target < first || target >= end)
            return true;
        return std::binary_search(starts.begin(), starts.end(), offset + (target - first));
    });
    return aligned && !TileLike(rom, offset, at) ? Stretch{at, uint32_t(starts.size())} : Stretch{};
}

} // namespace

bool ReadsAsRoutine(std::span<const uint8_t> rom, const RomMap& map, uint32_t offset)
{
    const Stretch stretch = ReadRoutine(rom, map, offset);
    if (stretch.instructions == 0 || stretch.instructions >= kMinUncalledInstructions)
        return stretch.instructions > 0;
    if (stretch.end % kRomBankSize == 0 || stretch.end >= rom.size() || map.role[stretch.end] != ByteRole::Data)
        return false;
    return ReadRoutine(rom, map, stretch.end).instructions >= kMinUncalledInstructions;
}

bool InsideAnInstructionBefore(std::span<const uint8_t> rom, const RomMap& map, uint32_t offset)
{
    for (uint32_t back = 1; back <= 2 && back <= offset % kRomBankSize; ++back) {
        const uint32_t at = offset - back;
        if (map.role[at] != ByteRole::Data || map.why[at] != DataWhy::Unreached)
            break;
        const uint8_t opcode = rom[at];
        if ((opcode == 0xCB ? 2u : kOpcodeTable[opcode].length) > back)
            return true;
    }
    return false;
}

std::vector<uint32_t> UncalledRoutineStarts(std::span<const uint8_t> rom, const RomMap& map)
{
    std::vector<uint32_t> found;
    for (uint32_t offset = NextAfterCode(map, 1); offset < map.size; offset = NextAfterCode(map, offset + 1))
        if (map.role[offset] == ByteRole::Data && map.why[offset] == DataWhy::Unreached &&
            AfterEndOfFlow(rom, map, offset) && ReadsAsRoutine(rom, map, offset))
            found.push_back(offset);
    return found;
}

namespace {

// The ROM offset a table entry at `at` points to in the table's own bank
// view, when it is code found or a clean routine.
std::optional<uint32_t> RoutineEntry(std::span<const uint8_t> rom, const RomMap& map, uint32_t at)
{
    if (at + 1 >= rom.size() || (at + 1) % kRomBankSize == 0)
        return std::nullopt;
    const uint16_t address = uint16_t(rom[at] | rom[at + 1] << 8);
    const uint32_t bank = at / kRomBankSize;
    if (address < 0x0150 || address >= kRomSpaceEnd || (address >= kSwitchableStart && bank == 0 && rom.size() > 2 * kRomBankSize))
        return std::nullopt;
    const uint32_t target = address < kSwitchableStart ? address : (bank == 0 ? address : bank * kRomBankSize + (address - kSwitchableStart));
    if (target >= rom.size() || (target >= at && target < at + 2))
        return std::nullopt;
    if (map.role[target] == ByteRole::Start || (map.role[target] == ByteRole::Data && ReadsAsRoutine(rom, map, target)))
        return target;
    return std::nullopt;
}

} // namespace

std::vector<RoutineTable> RoutineTables(std::span<const uint8_t> rom, const RomMap& map)
{
    std::vector<RoutineTable> tables;
    for (uint32_t offset = NextAfterCode(map, 1); offset + 1 < map.size; offset = NextAfterCode(map, offset + 1)) {
        if (map.role[offset] != ByteRole::Data || map.why[offset] != DataWhy::Unreached ||
            !AfterEndOfFlow(rom, map, offset))
            continue;
        RoutineTable table{offset, 0, {}};
        for (uint32_t at = offset; at + 1 < map.size; at += 2) {
            if (map.role[at] != ByteRole::Data || map.role[at + 1] != ByteRole::Data ||
                map.why[at] != DataWhy::Unreached || map.why[at + 1] != DataWhy::Unreached)
                break;
            const auto target = RoutineEntry(rom, map, at);
            if (!target)
                break;
            table.targets.push_back(*target);
            ++table.entries;
        }
        if (table.entries >= kMinRoutineTable)
            tables.push_back(std::move(table));
    }
    return tables;
}

std::vector<RoutineTable> IndexedRoutineTables(std::span<const uint8_t> rom, const RomMap& map,
                                               const std::function<bool(uint32_t, uint8_t)>& indexed)
{
    std::vector<RoutineTable> tables;
    const auto unreached = [&](uint32_t at) {
        return at < map.size && map.role[at] == ByteRole::Data && map.why[at] == DataWhy::Unreached;
    };
    const uint32_t size = std::min<uint32_t>(map.size, uint32_t(rom.size()));
    for (uint32_t page = kRomBankSize; page < size; page += 0x100) {
        const uint32_t bank = page / kRomBankSize, bankEnd = std::min<uint32_t>((bank + 1) * kRomBankSize, size);
        if (!indexed(bank, uint8_t(CpuAddressOf(page) >> 8)))
            continue;
        for (uint32_t offset = page; offset < page + 0x100 && offset < size; ++offset) {
            if (!unreached(offset) || !AfterEndOfFlow(rom, map, offset))
                continue;
            RoutineTable table{offset, 0, {}};
            bool other = false;  // an entry at the middle of code found
            for (uint32_t at = offset; at + 1 < bankEnd && unreached(at) && unreached(at + 1); at += 2) {
                const uint16_t address = uint16_t(rom[at] | rom[at + 1] << 8);
                if (address != 0 && (address < kSwitchableStart || address >= kRomSpaceEnd))
                    break;
                ++table.entries;
                if (address == 0)
                    continue;
                const uint32_t target = OffsetOf(bank, address);
                if (target >= offset && target < at + 2)
                    break;
                if (map.role[target] == ByteRole::Start ||
                    (map.role[target] == ByteRole::Data && map.why[target] == DataWhy::Unreached &&
                     !InsideAnInstructionBefore(rom, map, target) && ReadsAsRoutine(rom, map, target)))
                    table.targets.push_back(target);
                else if (map.role[target] == ByteRole::Inside)
                    other = true;
            }
            if (!other && table.entries >= kMinRoutineTable && table.targets.size() >= kMinIndexedRoutines)
                tables.push_back(std::move(table));
        }
    }
    return tables;
}

} // namespace tovik
