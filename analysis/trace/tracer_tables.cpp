// Tables the program jumps through (addresses, rows of jp or jr, far pointers), read an entry at a time.
#include "analysis/trace/tracer.h"

#include "analysis/trace/far_tables.h"

namespace tovik {
namespace {

// Jump tables read at most this many entries.
constexpr uint32_t kMaxTableEntries = 256;

// A dispatcher that selected a bank it read (one not known) before
// jumping: its table holds far pointers.
bool FarTableWanted(const Segment& seg) { return seg.state.selected < 0; }

} // namespace

// jp to a routine that jumps through a table its caller points at.
void Tracer::TableThroughHelper(Segment& seg, uint16_t target, uint16_t pc)
{
    if (seg.state.regs.tableBase < 0)
        return;
    const auto routine = RoutineAt(seg, pc, target);
    if (!routine)
        return;
    const Summary& summary = routine->second;
    if (summary.throughTable || (summary.goesTo != kNoPair && !seg.state.regs.Pair(summary.goesTo)))
        TableAt(seg, pc, seg.state.regs.tableBase, seg.state.selected);
}

// jp (hl): to HL when it is known, else into the table the path loaded
// last, when there is one.
void Tracer::JumpThroughHl(Segment& seg, uint16_t pc)
{
    if (const auto hl = seg.state.regs.Pair(kHL)) {
        Branch(seg, *hl, LabelKind::Jp);
        return;
    }
    TableAt(seg, pc, seg.state.regs.tableBase, seg.state.selected);
}

// A table at `base` (-1: none known): jp instructions, as C compilers write
// a switch, or 16-bit addresses.
void Tracer::TableAt(Segment& seg, uint16_t pc, int32_t base, int32_t selected)
{
    if (base >= int32_t(kRomSpaceEnd)) {
        TableCopiedToRam(seg, uint16_t(base), selected);
        return;
    }
    if (base < 0)
        return;
    const int32_t bank = banks_.Resolve(uint16_t(base), seg.origin.ViewBank(pc), selected);
    if (bank < 0)
        return;
    PathState carried;
    carried.selected = selected;
    const uint32_t offset = OffsetOf(uint32_t(bank), uint16_t(base));
    if (banks_.Present() && FarTableWanted(seg)) {
        if (const auto layout = FarTableLayout(rom_, offset, banks_.BankCount())) {
            Task far{Task::FarTable, RomOrigin(uint32_t(bank)), uint16_t(base), 0, Trust::Normal, carried};
            far.layout = *layout;
            seg.spawned.push_back(far);
            return;
        }
    }
    // The first entry's opcode, not decoded yet, tells the kind of table.
    const Task::Kind kind = rom_[offset] == 0xC3 || rom_[offset] == 0x18 ? Task::JumpTable : Task::PointerTable;
    seg.spawned.push_back({kind, RomOrigin(uint32_t(bank)), uint16_t(base), 0, Trust::Normal, carried});
}

// A table in RAM inside a copy of known length: its entries are the ROM
// bytes copied there, read no further than the copy.
void Tracer::TableCopiedToRam(Segment& seg, uint16_t base, int32_t selected)
{
    if (const Origin* copy = ramCopies_.BoundedCopyAt(base)) {
        PathState carried;
        carried.selected = selected;
        seg.spawned.push_back({Task::PointerTable, *copy, base, 0, Trust::Normal, carried});
    }
}

// One more 16-bit entry of a table of code addresses; the next one is read
// after everything this one leads to, so that code found meanwhile ends the
// table.
void Tracer::ReadPointerEntry(const Task& task)
{
    if (task.entry >= kMaxTableEntries)
        return;
    const uint16_t pc = uint16_t(task.pc + 2 * task.entry);
    const uint32_t offset = Locate(task.origin, pc);
    if (pc < task.pc || pc + 2u > task.origin.SpaceEnd(task.pc) || offset == UINT32_MAX || !InRom(offset + 1) ||
        !TableByte(offset) || !TableByte(offset + 1))
        return;
    const uint16_t pointer = uint16_t(rom_[offset] | rom_[offset + 1] << 8);
    if (pointer >= kRomSpaceEnd || (pointer >= task.pc && pointer < pc + 2u))
        return;
    const uint32_t view = task.origin.ViewBank(task.pc);
    const int32_t target = banks_.Resolve(pointer, view, task.state.selected);
    if (target < 0 || (view != 0 && target != 0 && uint32_t(target) != view))
        return;
    const uint32_t targetOffset = OffsetOf(uint32_t(target), pointer);
    if (map_.role[targetOffset] == ByteRole::Inside || Forbidden(targetOffset))
        return;
    // The entry counts once the bytes it points at are code.
    if (!EntryIsCode(RomOrigin(uint32_t(target)), pointer, targetOffset, task.state))
        return;
    map_.why[offset] = map_.why[offset + 1] = DataWhy::PointerTable;
    if (task.entry == 0)
        labels_.emplace_back(offset, LabelKind::Data);
    labels_.emplace_back(targetOffset, LabelKind::Jp);
    ReadNextEntry(task);
}

// The table's next entry is read after everything this one leads to.
void Tracer::ReadNextEntry(const Task& task)
{
    Task more = task;
    more.entry++;
    work_.Push(kTableNextLevel, std::move(more));
}

// Whether an entry's target at ROM `target` (`pc` in `origin`) is code:
// found already, or traced now as a guess.
bool Tracer::EntryIsCode(const Origin& origin, uint16_t pc, uint32_t target, const PathState& state)
{
    return map_.role[target] == ByteRole::Start || TraceSegment(CodeTask(origin, pc, Trust::Guess, state));
}

// One more jump of a table of jp nn or jr e, all of the first one's kind.
// The rows are compared as bytes: a row is decoded when its jump is traced.
void Tracer::ReadJumpEntry(const Task& task)
{
    if (task.entry >= kMaxTableEntries)
        return;
    const uint32_t first = Locate(task.origin, task.pc);
    const uint8_t opcode = rom_[first];
    const uint32_t stride = kOpcodeTable[opcode].length;
    const uint16_t pc = uint16_t(task.pc + stride * task.entry);
    const uint32_t offset = Locate(task.origin, pc);
    if (pc < task.pc || pc + stride > task.origin.SpaceEnd(task.pc) || offset == UINT32_MAX ||
        !InRom(offset + stride - 1) || rom_[offset] != opcode)
        return;
    if (!EntryIsCode(task.origin, pc, offset, task.state))
        return;
    if (task.entry == 0)
        labels_.emplace_back(offset, LabelKind::Jp);
    ReadNextEntry(task);
}

// One more entry of a table of far pointers, each code in its bank; the
// table ends at the first entry that is not one.
void Tracer::ReadFarEntry(const Task& task)
{
    if (task.entry >= kMaxTableEntries)
        return;
    const uint32_t offset = OffsetOf(task.origin.bank, task.pc);
    const auto entry = FarEntry(rom_, offset, task.entry, task.layout, banks_.BankCount());
    const uint32_t at = offset + task.entry * kFarEntryBytes;
    if (!entry || !TableByte(at) || !TableByte(at + 1) || !TableByte(at + 2))
        return;
    const uint32_t target = OffsetOf(entry->bank, entry->address);
    if (map_.role[target] == ByteRole::Inside || Forbidden(target))
        return;
    PathState state;
    state.selected = int32_t(entry->bank);
    if (!EntryIsCode(RomOrigin(entry->bank), entry->address, target, state))
        return;
    if (task.entry == 0)
        labels_.emplace_back(offset, LabelKind::Data);
    labels_.emplace_back(target, LabelKind::Call);
    ReadNextEntry(task);
}

bool Tracer::TableByte(uint32_t offset) const
{
    return map_.role[offset] == ByteRole::Data && map_.why[offset] != DataWhy::PointerTable && !Forbidden(offset);
}

} // namespace tovik
