// Telling code from data by following the program. Code is found in
// segments: straight-line runs from a place control reaches to the
// instruction that ends them (a return, an unconditional jump, or a call,
// after which the fall-through is a segment of its own). A segment is
// decoded first and committed to the map only when it is clean, so a path
// that runs into an undefined opcode, the header or data the user marked
// leaves its bytes as data. Work is taken most trusted first: entry points
// and branch targets, then jump tables and copies of code run from RAM,
// then the rst vectors, then what the user or a run says ran (after the
// program's own paths, which know the registers and the bank on the way),
// then guesses from addresses handed to routines that keep them.
#include "exporter/code_analysis.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "engine/cartridge_header.h"
#include "engine/instruction.h"
#include "exporter/bank_controller.h"
#include "exporter/code_origin.h"
#include "exporter/far_tables.h"
#include "exporter/image_blocks.h"
#include "exporter/inline_arguments.h"
#include "exporter/linear_sweep.h"
#include "exporter/memory_map.h"
#include "exporter/path_state.h"
#include "exporter/register_model.h"
#include "exporter/routine_summary.h"
#include "exporter/ram_handlers.h"
#include "exporter/tile_copies.h"
#include "exporter/uncalled_routines.h"
#include "exporter/work_list.h"

namespace tovik {
namespace {

constexpr uint16_t kInterruptVectors[] = {0x40, 0x48, 0x50, 0x58, 0x60};
// Jump tables read at most this many entries.
constexpr uint32_t kMaxTableEntries = 256;
// A copy seen in a loop may have started this many bytes before its pointers.
constexpr uint32_t kCopySlack = 16;
// A copy from a bank not known is looked for in at most this many banks.
constexpr uint32_t kMaxCopyBanks = 64;
// Strings read after a call end with 00 within this many bytes.
constexpr uint32_t kMaxInlineString = 256;
// Values below this are vectors' places or small numbers: never named as data.
constexpr uint16_t kFirstNamedAddress = 0x0100;

struct Decoded {
    uint32_t offset;
    Instruction ins;
    int32_t operandBank;  // bank of a 0x4000-0x7FFF operand; -1 unknown
};

// A segment being decoded: what it will commit if it turns out clean.
struct Segment {
    Origin origin;
    uint16_t pc;  // of the instruction being followed
    Trust trust;
    PathState state;
    std::vector<Decoded> code;
    std::vector<Task> spawned;
    std::vector<std::pair<uint32_t, LabelKind>> labels;
    std::vector<std::pair<uint32_t, uint32_t>> text;  // offset, length
};

class Tracer {
public:
    Tracer(std::span<const uint8_t> rom, const CodeHints& hints, RomMap& map)
        : rom_(rom), hints_(hints), map_(map), banks_(BankController::Of(rom)), summaries_(rom, hints, banks_)
    {
    }

    void Run()
    {
        PathState power;
        power.selected = 1;  // at power-on bank 1 sits at 0x4000
        work_.Push(kEntryLevel, CodeTask(RomOrigin(0), uint16_t(kEntryPoint), Trust::Normal, power));
        for (uint16_t vector : kInterruptVectors)
            if (!IsFiller(vector))
                work_.Push(kBranchLevel, CodeTask(RomOrigin(0), vector, Trust::Normal, {}));
        Drain();
        FollowRstVectors();
        FollowCopiesCalledFromRam();
        // What is known to run, once the program's own paths, which know
        // the registers and the bank on the way, have taken what they reach.
        SeedFromHints();
        Drain();
        FollowCopiesCalledFromRam();
        GuessToFixedPoint();
        ApplyLabels();
        MarkHintedData();
    }

private:
    // --- Where things are -------------------------------------------------

    bool InRom(uint32_t offset) const { return offset < rom_.size(); }

    uint32_t Locate(const Origin& origin, uint16_t pc) const { return origin.Locate(pc, rom_.size()); }

    bool IsHeader(uint32_t offset) const { return offset >= kHeaderStart && offset < kHeaderEnd; }
    bool Forbidden(uint32_t offset) const { return ClosedToCode(hints_, offset); }
    // A byte a run only saw read: closed to guesses.
    bool SeenRead(uint32_t offset) const
    {
        return !hints_.Empty() && (hints_.flags[offset] & kHintRead) && !(hints_.flags[offset] & kHintCode);
    }

    // Vector bytes up to the next vector, all one filler value.
    bool IsFiller(uint16_t vector) const
    {
        if (!InRom(vector + 7u))
            return true;
        for (uint32_t i = 1; i < 8; ++i)
            if (rom_[vector + i] != rom_[vector])
                return false;
        return rom_[vector] == 0x00 || rom_[vector] == 0xFF;
    }

    // --- The work list --------------------------------------------------------

    void Drain()
    {
        while (std::optional<Task> task = work_.Take()) {
            switch (task->kind) {
            case Task::Code: TraceSegment(*task); break;
            case Task::PointerTable: ReadPointerEntry(*task); break;
            case Task::JumpTable: ReadJumpEntry(*task); break;
            case Task::FarTable: ReadFarEntry(*task); break;
            }
        }
    }

    void SeedFromHints()
    {
        if (hints_.Empty())
            return;
        for (uint32_t offset = 0; offset < rom_.size(); ++offset) {
            if (!(hints_.flags[offset] & kHintStart))
                continue;
            work_.Push(kHintLevel, CodeTask(RomOrigin(offset / kRomBankSize), CpuAddressOf(offset), Trust::Certain, {}));
        }
        SeedRamCodeFromHints();
    }

    // Code seen run in RAM is traced where it ran, in a copy of its ROM
    // bytes: one copy for each distance between RAM and ROM, over the
    // addresses seen run at that distance.
    void SeedRamCodeFromHints()
    {
        constexpr uint32_t kLongestInstruction = 3;
        std::map<int64_t, Origin> copies;  // by ROM offset - address
        for (const RamCode& ran : hints_.ramCode) {
            if (!InRom(ran.romOffset))
                continue;
            const int64_t distance = int64_t(ran.romOffset) - ran.address;
            const uint16_t end = uint16_t(std::min<uint32_t>(ran.address + kLongestInstruction, 0xFFFF));
            const auto [it, added] = copies.try_emplace(distance, Origin{0, ran.romOffset, ran.address, end});
            it->second.base = std::min(it->second.base, ran.address);
            it->second.source = it->second.base + distance;
            it->second.end = std::max(it->second.end, end);
        }
        // Only as far as code was seen run: a decompressor's literals may
        // look copied too, and what lies around them is no code.
        for (const auto& [distance, copy] : copies)
            copies_.push_back(copy);
        for (const RamCode& ran : hints_.ramCode)
            if (const auto copy = copies.find(int64_t(ran.romOffset) - ran.address); copy != copies.end())
                work_.Push(kHintLevel, CodeTask(copy->second, ran.address, Trust::Certain, {}));
    }

    // --- Segments ---------------------------------------------------------------

    // Decodes from the task's place to the end of its segment and commits
    // it when clean. Returns false when nothing was committed because the
    // bytes could not be code.
    bool TraceSegment(const Task& task)
    {
        Segment seg{task.origin, task.pc, task.trust, task.state, {}, {}, {}, {}};
        uint16_t pc = task.pc;
        const uint32_t end = task.origin.SpaceEnd(task.pc);
        int zeros = 0;
        bool clean = true;
        for (;;) {
            if (FallsIntoBankOne(seg, pc)) {
                seg.spawned.push_back(CodeTask(RomOrigin(1), pc, task.trust, seg.state));
                clean = !seg.code.empty();
                break;
            }
            const uint32_t offset = Locate(seg.origin, pc);
            if (offset == UINT32_MAX || pc >= end) {
                clean = !seg.code.empty() && task.trust != Trust::Guess && task.trust != Trust::Copied;
                break;
            }
            if (map_.role[offset] == ByteRole::Start)
                break;  // joins code already found
            const uint32_t available = std::min<uint32_t>(end - pc, uint32_t(rom_.size() - offset));
            Instruction ins = DecodeAt(&rom_[offset], available, pc);
            uint32_t length = ins.flow == Flow::Stop ? 2 : ins.length;
            const bool stopOk = ins.flow != Flow::Stop || (available >= 2 && rom_[offset + 1] == 0x00);
            // Running into other code or into what may never be code ends
            // a trusted path; bytes that cannot be code drop it.
            const bool blocked = map_.role[offset] == ByteRole::Inside || OverlapsCode(offset, length) ||
                                 (task.trust != Trust::Certain && SpansHintedStart(offset, length));
            const bool bad = Forbidden(offset) || RunsIntoForbidden(offset, length) || ins.flow == Flow::Undefined ||
                             !stopOk || length > available ||
                             (task.trust == Trust::Guess && !Plausible(ins, zeros)) ||
                             (task.trust == Trust::Guess && RunsIntoRead(offset, length)) ||
                             (task.trust == Trust::Copied && ins.opcode == 0xFF);
            if (blocked || bad) {
                const bool lockUp = !blocked && IsLockUp(seg, pc, offset, ins);
                const bool trusted = task.trust == Trust::Certain || (task.trust == Trust::Normal && (!bad || lockUp));
                clean = trusted && !seg.code.empty();
                if (task.trust == Trust::Certain && length > 1 && map_.role[offset] == ByteRole::Data)
                    MarkCut(offset, length);
                if (clean && lockUp)
                    map_.why[offset] = DataWhy::Undefined;
                break;
            }
            ins.length = uint8_t(length);
            Decoded d{offset, ins, -1};
            seg.pc = pc;
            const bool ends = Follow(seg, pc, d);
            seg.code.push_back(d);
            if (ends)
                break;
            pc = uint16_t(pc + length);
        }
        if (!clean || seg.code.empty())
            return false;
        Commit(seg);
        return true;
    }

    // Without a bank controller bank 1 always follows bank 0: code runs on
    // from 0x3FFF into 0x4000 (a slide of nop through filler does not).
    bool FallsIntoBankOne(const Segment& seg, uint16_t pc) const
    {
        return !banks_.Present() && !seg.origin.IsCopy() && seg.origin.bank == 0 && pc == kSwitchableStart &&
               InRom(kSwitchableStart) && !seg.code.empty() && seg.code.back().ins.opcode != 0x00 &&
               rom_[kSwitchableStart] != 0x00 && rom_[kSwitchableStart] != 0xFF;
    }

    // An undefined opcode that the path also branches to on its own is
    // where the program stops on purpose: the CPU locks up on one (test
    // programs end so). The path up to it is sound.
    bool IsLockUp(const Segment& seg, uint16_t pc, uint32_t offset, const Instruction& ins) const
    {
        if (ins.flow != Flow::Undefined || Forbidden(offset))
            return false;
        return std::any_of(seg.code.begin(), seg.code.end(), [pc](const Decoded& d) {
            return d.ins.flow == Flow::Jump && d.ins.hasTarget && d.ins.target == pc;
        });
    }

    // Bytes of an instruction that runs into data the user marked: data,
    // with the reason.
    void MarkCut(uint32_t offset, uint32_t length)
    {
        for (uint32_t i = 0; i < length && InRom(offset + i) && map_.role[offset + i] == ByteRole::Data; ++i)
            if (!Forbidden(offset + i))
                map_.why[offset + i] = DataWhy::Cut;
    }

    // Whether the bytes after an instruction's first belong to code found
    // already (a segment runs forward only, so its own lie behind), or to
    // what may never be code.
    bool OverlapsCode(uint32_t offset, uint32_t length) const
    {
        for (uint32_t i = 1; i < length; ++i)
            if (InRom(offset + i) && map_.role[offset + i] != ByteRole::Data)
                return true;
        return false;
    }
    // An instruction that covers the start of one known to run is out of
    // step with the program; the hinted start is taken later and wins.
    bool SpansHintedStart(uint32_t offset, uint32_t length) const
    {
        for (uint32_t i = 1; i < length && !hints_.Empty(); ++i)
            if (InRom(offset + i) && (hints_.flags[offset + i] & kHintStart))
                return true;
        return false;
    }
    bool RunsIntoRead(uint32_t offset, uint32_t length) const
    {
        for (uint32_t i = 0; i < length; ++i)
            if (InRom(offset + i) && SeenRead(offset + i))
                return true;
        return false;
    }
    bool RunsIntoForbidden(uint32_t offset, uint32_t length) const
    {
        for (uint32_t i = 1; i < length; ++i)
            if (InRom(offset + i) && Forbidden(offset + i))
                return true;
        return false;
    }

    // Guessed code must not look like the filler and tiles that decode as
    // instructions too: rst 0x38 (0xFF), runs of nop.
    static bool Plausible(const Instruction& ins, int& zeros)
    {
        zeros = ins.opcode == 0x00 ? zeros + 1 : 0;
        return ins.opcode != 0xFF && ins.opcode != 0x7F && zeros < 3;
    }

    // Applies one instruction of a segment: its effect on the state, the
    // work it adds. Returns true when the segment ends after it.
    bool Follow(Segment& seg, uint16_t pc, Decoded& d)
    {
        const Instruction& ins = d.ins;
        const uint16_t next = uint16_t(pc + ins.length);
        NoteOperandBank(seg, pc, d);
        switch (ins.flow) {
        case Flow::Jump:
            if (ins.conditional && ins.target < pc)
                NoteCopy(seg, false);  // the end of a loop: perhaps one that copies code to RAM
            Branch(seg, ins.target, LabelKindOf(ins));
            if (!ins.conditional) {
                TableThroughHelper(seg, ins.target, pc);
                FarThroughHelper(seg, ins.target, pc);
            }
            return !ins.conditional;
        case Flow::Call:
        case Flow::Rst:
            NoteCopy(seg, true);
            if (ins.flow == Flow::Rst && IsFiller(ins.target))
                return true;  // a vector of filler: a crash handler that never returns
            Branch(seg, ins.target, LabelKind::Call);
            return AfterCall(seg, pc, next, ins);
        case Flow::Return: return !ins.conditional;
        case Flow::JumpHl: JumpThroughHl(seg, pc); return true;
        default: {
            if (MovesStackPointer(ins.opcode))
                seg.state.stack.clear();
            PathMemory memory(banks_, storedWords_, seg.state);
            ApplyInstruction(ins, seg.state.regs, memory);
            return false;
        }
        }
    }

    // ld sp,nn ; ld sp,hl ; add sp,e ; inc sp ; dec sp: what was pushed is
    // no longer where pops will look.
    static bool MovesStackPointer(uint8_t op)
    {
        return op == 0x31 || op == 0xF9 || op == 0xE8 || op == 0x33 || op == 0x3B;
    }

    // A branch of the segment to `target`: more code to trace, in the copy
    // it runs in, in the ROM, or noted as a place in RAM.
    // A far call (`state` given) goes to the bank it selected, whichever
    // bank the caller runs in.
    void Branch(Segment& seg, uint16_t target, LabelKind kind, const PathState* state = nullptr)
    {
        PathState carried = state ? *state : seg.state;
        if (kind == LabelKind::Call)
            carried.stack.clear();  // the callee's pops find its return address first
        if (seg.origin.IsCopy() && target >= seg.origin.base && target < seg.origin.end) {
            seg.spawned.push_back(CodeTask(seg.origin, target, Trust::Copied, carried));
            return;
        }
        if (target >= 0x8000) {
            NoteRamTarget(target, carried.selected);
            return;
        }
        const int32_t bank = banks_.Resolve(target, state ? 0 : seg.origin.ViewBank(seg.pc), carried.selected);
        if (bank < 0) {
            if (target >= kSwitchableStart)
                unknownBankTargets_.insert(target);  // a bank chosen through a variable
            return;
        }
        seg.labels.emplace_back(OffsetOf(uint32_t(bank), target), kind);
        carried.regs.tableBase = -1;
        seg.spawned.push_back(CodeTask(RomOrigin(uint32_t(bank)), target, Trust::Normal, carried));
    }

    std::optional<std::pair<uint32_t, Summary>> RoutineAt(const Segment& seg, uint16_t pc, uint16_t target)
    {
        if (target >= 0x8000)
            return std::nullopt;
        const int32_t bank = banks_.Resolve(target, seg.origin.ViewBank(pc), seg.state.selected);
        if (bank < 0)
            return std::nullopt;
        return std::make_pair(uint32_t(bank), summaries_.Of(uint32_t(bank), target));
    }

    // A call or rst: the callee's summary says whether control comes back
    // after it, after a string after it, to a table after it, or first to an
    // address given in a register pair.
    bool AfterCall(Segment& seg, uint16_t pc, uint16_t next, const Instruction& ins)
    {
        const auto routine = RoutineAt(seg, pc, ins.target);
        const Summary summary = routine ? routine->second : Summary{};
        PathState& s = seg.state;
        if ((summary.tableAfterCall || summary.stringAfterCall) && routine &&
            FollowInlineCall(seg, pc, ins.target, next))
            return true;
        if (summary.tableAfterCall) {
            seg.spawned.push_back({Task::PointerTable, seg.origin, next, 0, Trust::Normal, s});
            return true;
        }
        const int32_t selected = SelectedBy(summary, s);
        PathState far;
        far.selected = selected;
        if (summary.goesTo != kNoPair) {
            if (const auto address = s.regs.Pair(summary.goesTo)) {
                Branch(seg, *address, LabelKind::Call, &far);
                RebankLoad(seg, summary.goesTo, *address, selected);
            }
            else
                TableAt(seg, pc, s.regs.tableBase, selected);
        } else if (summary.throughTable) {
            TableAt(seg, pc, s.regs.tableBase, selected);
        }
        const int32_t before = s.selected;
        const RegisterState kept = s.regs;
        s.regs.Forget();
        s.ram.clear();
        for (Reg r : {B, C, D, E, H, L, A})
            if (summary.preserved & (1 << r))
                s.regs.reg[r] = kept.reg[r];
        s.selected = summary.restoresBank ? before : selected;
        if (summary.stringAfterCall)
            return SkipString(seg, next);
        seg.spawned.push_back(CodeTask(seg.origin, next, seg.origin.IsCopy() ? Trust::Copied : Trust::Normal, s));
        return true;
    }

    // A helper that reads its arguments after the call: the routine it goes
    // to, in the bank it selects, and the caller going on past them.
    bool FollowInlineCall(Segment& seg, uint16_t pc, uint16_t helper, uint16_t next)
    {
        const uint32_t view = seg.origin.ViewBank(pc);
        const int32_t selected = seg.state.selected;
        InlineView bytes{
            [&](uint16_t address) -> std::optional<uint8_t> {
                const int32_t bank = banks_.Resolve(address, view, selected);
                if (bank < 0 || address >= 0x8000)
                    return std::nullopt;
                return rom_[OffsetOf(uint32_t(bank), address)];
            },
            [&](uint16_t address) { return banks_.IsBankRegister(address); },
            [&](uint16_t address, uint8_t value) { return banks_.Write(address, value, selected); }};
        const auto call = ReadInlineCall(bytes, helper, next);
        if (!call)
            return false;
        PathState far;
        far.selected = call->bank >= 0 ? call->bank : selected;
        Branch(seg, call->target, LabelKind::Call, &far);
        PathState after;
        after.selected = selected;
        seg.spawned.push_back(CodeTask(seg.origin, call->resume, Trust::Normal, after));
        return true;
    }

    // The bank a path has selected once `summary`'s routine has written
    // the bank register.
    int32_t SelectedBy(const Summary& summary, const PathState& s) const
    {
        if (summary.bankFrom >= 0 && banks_.IsBankRegister(summary.bankAddress)) {
            const Value written = s.regs.reg[summary.bankFrom];
            return written.IsKnown() ? banks_.Write(summary.bankAddress, written.v, s.selected) : -1;
        }
        return summary.bankConstant >= 0 ? summary.bankConstant : s.selected;
    }

    // jp to a far-call helper (a call in tail position): it goes on to the
    // address its caller's path put in the pair, in the bank it selects.
    void FarThroughHelper(Segment& seg, uint16_t target, uint16_t pc)
    {
        const auto routine = RoutineAt(seg, pc, target);
        if (!routine || routine->second.goesTo == kNoPair)
            return;
        const Summary& summary = routine->second;
        const auto address = seg.state.regs.Pair(summary.goesTo);
        if (!address)
            return;
        PathState far;
        far.selected = SelectedBy(summary, seg.state);
        Branch(seg, *address, LabelKind::Call, &far);
        RebankLoad(seg, summary.goesTo, *address, far.selected);
    }

    // The address handed to a far-call helper means the bank the helper
    // selects, not the one selected where it was loaded.
    static void RebankLoad(Segment& seg, RegPair pair, uint16_t address, int32_t bank)
    {
        const uint8_t load = uint8_t(0x01 + 0x10 * pair);  // ld rr,nn
        for (auto d = seg.code.rbegin(); d != seg.code.rend(); ++d)
            if (d->ins.opcode == load) {
                if (d->ins.value == address && address >= 0x4000 && bank >= 0)
                    d->operandBank = bank;
                return;
            }
    }

    // A zero-terminated string after a call to a routine that prints it:
    // text, then code again.
    bool SkipString(Segment& seg, uint16_t next)
    {
        for (uint32_t n = 0; n < kMaxInlineString; ++n) {
            const uint32_t offset = Locate(seg.origin, uint16_t(next + n));
            if (offset == UINT32_MAX || map_.role[offset] != ByteRole::Data)
                return true;
            if (rom_[offset] == 0x00) {
                seg.text.emplace_back(Locate(seg.origin, next), n + 1);
                seg.spawned.push_back(CodeTask(seg.origin, uint16_t(next + n + 1), Trust::Normal, seg.state));
                return true;
            }
        }
        return true;
    }

    // jp to a routine that jumps through a table its caller points at.
    void TableThroughHelper(Segment& seg, uint16_t target, uint16_t pc)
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
    void JumpThroughHl(Segment& seg, uint16_t pc)
    {
        if (const auto hl = seg.state.regs.Pair(kHL)) {
            Branch(seg, *hl, LabelKind::Jp);
            return;
        }
        TableAt(seg, pc, seg.state.regs.tableBase, seg.state.selected);
    }

    // A table at `base` (-1: none known): jp instructions, as C compilers
    // write a switch, or 16-bit addresses.
    void TableAt(Segment& seg, uint16_t pc, int32_t base, int32_t selected)
    {
        if (base >= 0x8000) {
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
        const Task::Kind kind = rom_[offset] == 0xC3 || rom_[offset] == 0x18 ? Task::JumpTable : Task::PointerTable;
        seg.spawned.push_back({kind, RomOrigin(uint32_t(bank)), uint16_t(base), 0, Trust::Normal, carried});
    }

    // A table in RAM inside a copy of known length: its entries are the
    // ROM bytes copied there, read no further than the copy.
    void TableCopiedToRam(Segment& seg, uint16_t base, int32_t selected)
    {
        for (const Origin& copy : copies_)
            if (copy.bounded && base >= copy.base && base < copy.end) {
                PathState carried;
                carried.selected = selected;
                seg.spawned.push_back({Task::PointerTable, copy, base, 0, Trust::Normal, carried});
                return;
            }
    }

    // Records which bank a 0x4000-0x7FFF operand of bank 0 code means.
    void NoteOperandBank(const Segment& seg, uint16_t pc, Decoded& d) const
    {
        const Instruction& ins = d.ins;
        const bool address = ins.operand == OperandKind::Word || ins.flow == Flow::Jump;
        const uint16_t value = ins.hasTarget ? ins.target : ins.value;
        if (!address || value < 0x4000 || value >= 0x8000)
            return;
        d.operandBank = banks_.Resolve(value, seg.origin.ViewBank(pc), seg.state.selected);
    }

    // Code copied from ROM to RAM and run there: a path with a ROM address
    // and a RAM address in two register pairs at a call or at the end of a
    // loop may copy from one to the other.
    void NoteCopy(const Segment& seg, bool atCall)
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
        // A call with the length in BC (the pair not otherwise used) copies
        // that many bytes; at the end of a loop the length is not known.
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
            // From a bank not known: a program that runs each of its banks
            // the same way (test suites do); any bank may be the source.
            for (uint32_t b = 1; b < banks_.BankCount() && b <= kMaxCopyBanks; ++b)
                if (InRom(OffsetOf(b, *source)))
                    NoteCopyFrom(OffsetOf(b, *source), *target, copied);
        }
    }

    // A copy of `length` bytes (0: not known) from ROM `offset` to `target`.
    void NoteCopyFrom(uint32_t offset, uint16_t target, uint32_t length)
    {
        if (map_.role[offset] != ByteRole::Data || !copiesSeen_.insert({offset, target}).second)
            return;
        if (length > 0) {
            const uint32_t end = std::min<uint32_t>({target + length, WorkRamEnd(target),
                                                     target + kRomBankSize - offset % kRomBankSize});
            copies_.push_back({0, int64_t(offset), target, uint16_t(end), true});
            return;
        }
        const uint32_t room = WorkRamEnd(target) - target;
        const uint32_t left = kRomBankSize - offset % kRomBankSize;
        // Seen at the end of a loop, both pointers have moved on: the copy
        // may start a little before them.
        const uint32_t slack =
            std::min<uint32_t>({kCopySlack, offset % kRomBankSize, uint32_t(target - WorkRamStart(target))});
        copies_.push_back({0, int64_t(offset - slack), uint16_t(target - slack), uint16_t(target + std::min(room, left))});
    }

    // A place in RAM code goes to, with the bank selected then (the first
    // one known).
    void NoteRamTarget(uint16_t target, int32_t selected)
    {
        auto [it, added] = ramTargets_.emplace(target, selected);
        if (!added && it->second < 0)
            it->second = selected;
    }

    // The rst vectors are entry points by design, also for code the program
    // builds in RAM: those that hold a clean routine are taken as code.
    void FollowRstVectors()
    {
        for (uint16_t vector = 0; vector < 0x40; vector += 8)
            if (InRom(vector) && map_.role[vector] == ByteRole::Data && !IsFiller(vector))
                work_.Push(kGuessLevel, CodeTask(RomOrigin(0), vector, Trust::Guess, {}));
        Drain();
    }

    // Places in RAM that code calls or jumps to, inside a copy seen: more
    // of the copy to trace.
    void FollowCopiesCalledFromRam()
    {
        for (size_t round = 0; round < 4; ++round) {
            const std::map<uint16_t, int32_t> targets = ramTargets_;
            bool more = false;
            for (const auto& [target, selected] : targets)
                for (const Origin& copy : copies_)
                    if (target >= copy.base && target < copy.end && followed_.insert({copy.source, target}).second) {
                        PathState state;
                        state.selected = selected;
                        work_.Push(kTableLevel, CodeTask(copy, target, Trust::Copied, state));
                        more = true;
                    }
            if (!more)
                return;
            Drain();
        }
    }

    void Commit(const Segment& seg)
    {
        for (size_t i = 0; i < seg.code.size(); ++i) {
            const Decoded& d = seg.code[i];
            map_.role[d.offset] = ByteRole::Start;
            for (uint32_t k = 1; k < d.ins.length; ++k)
                map_.role[d.offset + k] = ByteRole::Inside;
            if (d.operandBank >= 0)
                map_.operandBank[d.offset] = uint32_t(d.operandBank);
            const uint8_t op = d.ins.opcode;
            const bool loadsAddress = op == 0x01 || op == 0x11 || op == 0x21 || op == 0xFA;
            const Decoded* next = i + 1 < seg.code.size() ? &seg.code[i + 1] : nullptr;
            if (loadsAddress && d.ins.value < 0x8000 && !seg.origin.IsCopy() && MayBeAddress(d, next)) {
                const int32_t bank = d.ins.value < 0x4000 ? 0 : d.offset >= kRomBankSize ? int32_t(d.offset / kRomBankSize)
                                                                                          : d.operandBank;
                if (bank >= 0 && InRom(OffsetOf(uint32_t(bank), d.ins.value)))
                    loads_.push_back({OffsetOf(uint32_t(bank), d.ins.value), d.offset});
            }
        }
        for (const auto& [offset, length] : seg.text)
            for (uint32_t i = 0; i < length; ++i)
                if (InRom(offset + i) && map_.role[offset + i] == ByteRole::Data)
                    map_.why[offset + i] = DataWhy::Text;
        labels_.insert(labels_.end(), seg.labels.begin(), seg.labels.end());
        for (const Task& t : seg.spawned) {
            const Level level = t.kind != Task::Code || t.trust == Trust::Copied ? kTableLevel : kBranchLevel;
            work_.Push(level, t);
        }
    }

    // A 16-bit value loaded that may name a place: not one of the vectors'
    // page (counts, small constants), not an offset added to HL at once
    // (ld hl,n ; add hl,sp or add hl,rr).
    static bool MayBeAddress(const Decoded& load, const Decoded* next)
    {
        if (load.ins.value < kFirstNamedAddress)
            return false;
        const bool addedToHl = next && (next->ins.opcode & 0xCF) == 0x09;
        return !(load.ins.opcode == 0x21 && addedToHl);
    }

    // --- Tables -------------------------------------------------------------------

    // One more 16-bit entry of a table of code addresses; the next one is
    // read after everything this one leads to, so that code found meanwhile
    // ends the table.
    void ReadPointerEntry(const Task& task)
    {
        if (task.entry >= kMaxTableEntries)
            return;
        const uint16_t pc = uint16_t(task.pc + 2 * task.entry);
        const uint32_t offset = Locate(task.origin, pc);
        if (pc < task.pc || pc + 2u > task.origin.SpaceEnd(task.pc) || offset == UINT32_MAX || !InRom(offset + 1) ||
            !TableByte(offset) || !TableByte(offset + 1))
            return;
        const uint16_t pointer = uint16_t(rom_[offset] | rom_[offset + 1] << 8);
        if (pointer >= 0x8000 || (pointer >= task.pc && pointer < pc + 2u))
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
    void ReadNextEntry(const Task& task)
    {
        Task more = task;
        more.entry++;
        work_.Push(kTableNextLevel, std::move(more));
    }

    // Whether an entry's target at ROM `target` (`pc` in `origin`) is code:
    // found already, or traced now as a guess.
    bool EntryIsCode(const Origin& origin, uint16_t pc, uint32_t target, const PathState& state)
    {
        return map_.role[target] == ByteRole::Start || TraceSegment(CodeTask(origin, pc, Trust::Guess, state));
    }

    // One more jump of a table of jp nn or jr e, all of the first one's kind.
    void ReadJumpEntry(const Task& task)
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

    // A dispatcher that selected a bank it read (one not known) before
    // jumping: its table holds far pointers.
    static bool FarTableWanted(const Segment& seg) { return seg.state.selected < 0; }

    // One more entry of a table of far pointers, each code in its bank;
    // the table ends at the first entry that is not one.
    void ReadFarEntry(const Task& task)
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

    bool TableByte(uint32_t offset) const
    {
        return map_.role[offset] == ByteRole::Data && map_.why[offset] != DataWhy::PointerTable && !Forbidden(offset);
    }

    // --- Guesses --------------------------------------------------------------------

    // Guesses find code whose own handed addresses and uncalled neighbours
    // are more guesses: repeated until a round finds nothing new.
    void GuessToFixedPoint()
    {
        for (;;) {
            for (;;) {
                const size_t before = labels_.size();
                GuessFromHandedAddresses();
                FollowStoredHandlers();
                FollowUncalledRoutines();
                if (labels_.size() == before)
                    break;
            }
            // The least certain last, once nothing else finds more.
            const size_t before = labels_.size();
            FollowRoutineTables();
            if (labels_.size() == before)
                return;
        }
    }

    // Addresses installed in RAM, and places called or jumped to in a bank
    // the path chose through a variable, that read as a clean routine in the
    // one bank they can mean, taken as code.
    void FollowStoredHandlers()
    {
        std::set<uint16_t> words = storedWords_.Words();
        words.insert(unknownBankTargets_.begin(), unknownBankTargets_.end());
        for (uint16_t word : words) {
            const auto offset = banks_.Present() ? OnlyCleanPlace(rom_, map_, word) : CleanWithoutController(word);
            if (!offset || Forbidden(*offset))
                continue;
            const Task guess = CodeTask(RomOrigin(*offset / kRomBankSize), CpuAddressOf(*offset), Trust::Guess, {});
            if (TraceSegment(guess)) {
                labels_.emplace_back(*offset, LabelKind::Call);
                Drain();
            }
        }
    }

    // Without a controller 0x4000-0x7FFF is always bank 1.
    std::optional<uint32_t> CleanWithoutController(uint16_t address) const
    {
        return InRom(address) && map_.role[address] == ByteRole::Data && map_.why[address] == DataWhy::Unreached &&
                       ReadsAsRoutine(rom_, map_, address)
                   ? std::optional<uint32_t>(address)
                   : std::nullopt;
    }

    // Clean routines right after the end of code found, that nothing found
    // calls, taken as code.
    void FollowUncalledRoutines()
    {
        for (uint32_t offset : UncalledRoutineStarts(rom_, map_)) {
            if (map_.role[offset] != ByteRole::Data || Forbidden(offset))
                continue;
            const Task guess = CodeTask(RomOrigin(offset / kRomBankSize), CpuAddressOf(offset), Trust::Guess, {});
            if (TraceSegment(guess)) {
                labels_.emplace_back(offset, LabelKind::Call);
                Drain();
            }
        }
    }

    // Tables of routines a script engine reads: each routine is code, the
    // table a pointer table, when every entry's routine is.
    void FollowRoutineTables()
    {
        for (const RoutineTable& table : RoutineTables(rom_, map_)) {
            bool all = true;
            for (uint32_t target : table.targets) {
                const Origin origin = RomOrigin(target / kRomBankSize);
                all = all && EntryIsCode(origin, CpuAddressOf(target), target, {});
                if (all)
                    Drain();
            }
            if (!all)
                continue;
            for (uint32_t i = 0; i < 2 * table.entries; ++i)
                map_.why[table.offset + i] = DataWhy::PointerTable;
            labels_.emplace_back(table.offset, LabelKind::Data);
            for (uint32_t target : table.targets)
                labels_.emplace_back(target, LabelKind::Jp);
        }
    }

    // An address loaded into a register pair and handed to a routine that
    // stores it without reading through it is a routine being registered
    // (ld de,handler + call register): where it is unreached and reads as
    // a clean routine, it is taken as code.
    void GuessFromHandedAddresses()
    {
        const std::vector<std::pair<uint32_t, uint32_t>> loads = loads_;
        for (const auto& [target, from] : loads) {
            const uint8_t op = rom_[from];
            if (op == 0xFA || map_.role[target] != ByteRole::Data || Forbidden(target))
                continue;
            const RegPair pair = RegPair(op >> 4);
            const auto routine = CalledNext(from);
            if (!routine)
                continue;
            const Summary summary = summaries_.Of(routine->first, routine->second);
            if (!(summary.stores & PairBit(pair)) || (summary.readsThrough & PairBit(pair)))
                continue;
            const Task guess = CodeTask(RomOrigin(target / kRomBankSize), CpuAddressOf(target), Trust::Guess, {});
            if (TraceSegment(guess)) {
                labels_.emplace_back(target, LabelKind::Call);
                Drain();
            }
        }
    }

    // The routine that a call within the two instructions after `from`
    // (decoded already) goes to: bank and address.
    std::optional<std::pair<uint32_t, uint16_t>> CalledNext(uint32_t from) const
    {
        uint32_t offset = from;
        for (int n = 0; n < 3; ++n) {
            if (!InRom(offset) || map_.role[offset] != ByteRole::Start)
                return std::nullopt;
            const uint8_t op = rom_[offset];
            const OpcodeInfo& info = kOpcodeTable[op];
            if (n > 0 && info.flow == Flow::Call && !info.conditional && InRom(offset + 2)) {
                const uint16_t target = uint16_t(rom_[offset + 1] | rom_[offset + 2] << 8);
                if (target >= 0x4000 && offset < kRomBankSize)
                    return std::nullopt;
                const uint32_t bank = target < 0x4000 ? 0 : offset / kRomBankSize;
                if (target >= 0x8000 || !InRom(OffsetOf(bank, target)))
                    return std::nullopt;
                return std::make_pair(bank, target);
            }
            offset += op == 0x10 ? 2 : info.length;
        }
        return std::nullopt;
    }

    // --- Labels ------------------------------------------------------------------------

    void ApplyLabels()
    {
        for (const auto& [target, from] : loads_) {
            (void)from;
            labels_.emplace_back(target, LabelKind::Data);
        }
        for (const auto& [offset, kind] : labels_) {
            if (kind == LabelKind::None || !InRom(offset) || IsHeader(offset) || map_.role[offset] == ByteRole::Inside)
                continue;
            if (kind == LabelKind::Data && map_.role[offset] == ByteRole::Start)
                continue;  // an address of code loaded as a value names no data
            if (map_.label[offset] < kind)
                map_.label[offset] = kind;
        }
    }

    // Data the user or the log marked, or a run read, keeps that reason;
    // text may be written as text.
    void MarkHintedData()
    {
        if (hints_.Empty())
            return;
        for (uint32_t offset = 0; offset < map_.size; ++offset) {
            const uint8_t flags = hints_.flags[offset];
            if (map_.role[offset] != ByteRole::Data || !(flags & (kHintData | kHintRead)) || IsHeader(offset))
                continue;
            map_.why[offset] = (flags & kHintText)   ? DataWhy::Text
                               : (flags & kHintData) ? DataWhy::HintData
                                                     : DataWhy::ReadInRun;
        }
    }

    std::span<const uint8_t> rom_;
    const CodeHints& hints_;
    RomMap& map_;
    BankController banks_;
    RoutineSummaries summaries_;
    WorkList work_;
    std::vector<std::pair<uint32_t, LabelKind>> labels_;
    std::vector<std::pair<uint32_t, uint32_t>> loads_;  // data address, instruction that loads it
    std::vector<Origin> copies_;
    std::set<std::pair<int64_t, uint16_t>> copiesSeen_;
    std::set<std::pair<int64_t, uint16_t>> followed_;
    std::map<uint16_t, int32_t> ramTargets_;  // places in RAM code goes to, with the bank selected then
    StoredWords storedWords_;                 // words paths assembled in RAM
    std::set<uint16_t> unknownBankTargets_;   // branches to 0x4000-0x7FFF, bank not known
};

} // namespace

RomMap AnalyzeRom(std::span<const uint8_t> rom, const CodeHints& hints, const AnalysisOptions& options)
{
    RomMap map;
    map.size = uint32_t(rom.size());
    map.role.assign(rom.size(), ByteRole::Data);
    map.why.assign(rom.size(), DataWhy::Unreached);
    map.label.assign(rom.size(), LabelKind::None);
    if (options.linear) {
        // Only the images the user asked for: the sweep follows no code.
        SweepLinearly(rom, map);
        FreeHintedImages(rom, hints, map);
        PlaceImages(map, hints, {});
        return map;
    }
    for (uint32_t offset = kHeaderStart; offset < kHeaderEnd && offset < map.size; ++offset)
        map.why[offset] = DataWhy::Header;
    static const CodeHints kNone;
    const CodeHints& known = hints.flags.size() == rom.size() ? hints : kNone;
    Tracer(rom, known, map).Run();
    PlaceImages(map, known, FindTileCopies(rom, map));
    return map;
}

} // namespace tovik
