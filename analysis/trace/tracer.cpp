// Segments, branches and calls: one straight run at a time, what the path carries, the commit when clean.
#include "analysis/trace/tracer.h"

#include "gb/memory_map.h"

#include <algorithm>

#include "analysis/trace/inline_arguments.h"
#include "analysis/trace/linear_sweep.h"
#include "analysis/trace/stack_arguments.h"
#include "engine/cartridge_header.h"

namespace tovik {
namespace {

// ld a,(bc) / (de) / (hl+) / (hl-) / (hl) / (nn) / (0xFF00+n) / (0xFF00+c).
bool LoadsA(uint8_t opcode)
{
    return opcode == 0x0A || opcode == 0x1A || opcode == 0x2A || opcode == 0x3A || opcode == 0x7E || opcode == 0xFA ||
           opcode == 0xF0 || opcode == 0xF2;
}

// The bytes a segment pushed, replayed from its own instructions: words
// and single bytes (push af ; inc sp), and the RAM bytes pushed as loaded
// (ld a,(var) ; push af).
class SegmentPushes : public MemoryObserver {
public:
    explicit SegmentPushes(std::span<const Decoded> code)
    {
        RegisterState s;
        uint8_t previous = 0;
        std::optional<uint16_t> loaded;  // where the last load of A read
        for (const Decoded& d : code) {
            const uint8_t op = d.ins.opcode;
            read_.reset();
            if (op == 0x33) {
                Drop(1);
            } else if (op == 0x3B) {
                bytes.push_back(std::nullopt);
            } else if (op == 0xE8) {
                const int e = int8_t(d.ins.value & 0xFF);
                if (e >= 0)
                    Drop(size_t(e));
                else
                    bytes.insert(bytes.end(), size_t(-e), std::nullopt);
            } else if (op == 0xF9 || op == 0x31) {
                bytes.clear();
            } else {
                if (op == 0xF5 && LoadsA(previous) && loaded && IsWorkRam(*loaded))
                    from.insert(*loaded);
                ApplyInstruction(d.ins, s, *this);
            }
            if (LoadsA(op))
                loaded = read_;
            previous = op;
        }
    }

    // Whether `code` pushes a byte loaded from memory: the replay is only worth it then.
    static bool PushesLoadedByte(std::span<const Decoded> code)
    {
        for (size_t i = 1; i < code.size(); ++i)
            if (code[i].ins.opcode == 0xF5 && LoadsA(code[i - 1].ins.opcode))
                return true;
        return false;
    }

    std::vector<std::optional<uint8_t>> bytes;  // first pushed first
    std::vector<uint16_t> words;                // pushed whole and known
    std::set<uint16_t> from;                    // RAM bytes pushed

    void Store(std::optional<uint16_t>, Value) override {}
    Value Load(uint16_t address) override
    {
        read_ = address;
        return {};
    }
    Value Fetch(uint16_t address) override
    {
        read_ = address;
        return {};
    }
    void Push(Value high, Value low) override
    {
        bytes.push_back(high.IsKnown() ? std::optional<uint8_t>(high.v) : std::nullopt);
        bytes.push_back(low.IsKnown() ? std::optional<uint8_t>(low.v) : std::nullopt);
        if (high.IsKnown() && low.IsKnown())
            words.push_back(uint16_t(high.v << 8 | low.v));
    }
    std::array<Value, 2> Pop() override
    {
        Drop(2);
        return {};
    }

private:
    void Drop(size_t n) { bytes.resize(n > bytes.size() ? 0 : bytes.size() - n); }
    std::optional<uint16_t> read_;
};

// Strings read after a call end with 00 within this many bytes.
constexpr uint32_t kMaxInlineString = 256;
// Values below this are vectors' places or small numbers: never named as data.
constexpr uint16_t kFirstNamedAddress = 0x0100;

// Guessed code must not look like the filler and tiles that decode as
// instructions too: rst 0x38 (0xFF), runs of nop.
bool Plausible(const Instruction& ins, int& zeros)
{
    zeros = ins.opcode == 0x00 ? zeros + 1 : 0;
    return ins.opcode != 0xFF && ins.opcode != 0x7F && zeros < 3;
}

// ld sp,nn ; ld sp,hl ; add sp,e ; inc sp ; dec sp: what was pushed is
// no longer where pops will look.
bool MovesStackPointer(uint8_t op)
{
    return op == 0x31 || op == 0xF9 || op == 0xE8 || op == 0x33 || op == 0x3B;
}

// The address handed to a far-call helper means the bank the helper
// selects, not the one selected where it was loaded.
void RebankLoad(Segment& seg, RegPair pair, uint16_t address, int32_t bank)
{
    const uint8_t load = uint8_t(0x01 + 0x10 * pair);  // ld rr,nn
    for (auto d = seg.code.rbegin(); d != seg.code.rend(); ++d)
        if (d->ins.opcode == load) {
            if (d->ins.value == address && address >= 0x4000 && bank >= 0)
                d->operandBank = bank;
            return;
        }
}

// A 16-bit value loaded that may name a place: not one of the vectors'
// page (counts, small constants), not an offset added to HL at once
// (ld hl,n ; add hl,sp or add hl,rr).
bool MayBeAddress(const Decoded& load, const Decoded* next)
{
    if (load.ins.value < kFirstNamedAddress)
        return false;
    const bool addedToHl = next && (next->ins.opcode & 0xCF) == 0x09;
    return !(load.ins.opcode == 0x21 && addedToHl);
}

} // namespace

Tracer::Tracer(std::span<const uint8_t> rom, const CodeHints& hints, RomMap& map)
    : rom_(rom), hints_(hints), map_(map), banks_(BankController::Of(rom)), summaries_(rom, hints, banks_)
{
}

// The entry point, with bank 1 at 0x4000 as at power-on, and the interrupt
// vectors that hold more than filler.
void Tracer::FollowEntryPoints()
{
    PathState power;
    power.selected = 1;
    work_.Push(kEntryLevel, CodeTask(RomOrigin(0), uint16_t(kEntryPoint), Trust::Normal, power));
    for (uint16_t vector : kInterruptVectors)
        if (!IsFiller(vector))
            work_.Push(kBranchLevel, CodeTask(RomOrigin(0), vector, Trust::Normal, {}));
    Drain();
}

// What the user or a run says ran: every start, and the code seen run in RAM.
void Tracer::FollowHintedStarts()
{
    if (!hints_.Empty()) {
        for (uint32_t offset = 0; offset < rom_.size(); ++offset) {
            if (!(hints_.flags[offset] & kHintStart))
                continue;
            work_.Push(kHintLevel,
                       CodeTask(RomOrigin(offset / kRomBankSize), CpuAddressOf(offset), Trust::Certain, {}));
        }
        SeedRamCodeFromHints();
    }
    Drain();
}

void Tracer::ApplyLabels()
{
    for (const LoadedAddress& load : loads_)
        labels_.emplace_back(load.target, LabelKind::Data);
    for (const auto& [offset, kind] : labels_) {
        if (kind == LabelKind::None || !InRom(offset) || IsHeader(offset) ||
            map_.role[offset] == ByteRole::Inside)
            continue;
        if (kind == LabelKind::Data && map_.role[offset] == ByteRole::Start)
            continue;  // an address of code loaded as a value names no data
        if (map_.label[offset] < kind)
            map_.label[offset] = kind;
    }
}

// Vector bytes up to the next vector, all one filler value.
bool Tracer::IsFiller(uint16_t vector) const
{
    if (!InRom(vector + 7u))
        return true;
    for (uint32_t i = 1; i < 8; ++i)
        if (rom_[vector + i] != rom_[vector])
            return false;
    return rom_[vector] == 0x00 || rom_[vector] == 0xFF;
}

void Tracer::Drain()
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

// Decodes from the task's place to the end of its segment and commits it
// when clean. Returns false when nothing was committed because the bytes
// could not be code.
bool Tracer::TraceSegment(const Task& task)
{
    Segment seg{task.origin, task.pc, task.trust, task.state, {}, {}, {}, {}, {}};
    storedWords_.StartPath();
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
        // Running into other code or into what may never be code ends a
        // trusted path; bytes that cannot be code drop it.
        const bool blocked = map_.role[offset] == ByteRole::Inside || OverlapsCode(offset, length) ||
                             (task.trust != Trust::Certain && SpansHintedStart(offset, length));
        const bool bad = Forbidden(offset) || RunsIntoForbidden(offset, length) || ins.flow == Flow::Undefined ||
                         !stopOk || length > available || (task.trust == Trust::Guess && !Plausible(ins, zeros)) ||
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

// Without a bank controller bank 1 always follows bank 0: code runs on from
// 0x3FFF into 0x4000 (a slide of nop through filler does not).
bool Tracer::FallsIntoBankOne(const Segment& seg, uint16_t pc) const
{
    return !banks_.Present() && !seg.origin.IsCopy() && seg.origin.bank == 0 && pc == kSwitchableStart &&
           InRom(kSwitchableStart) && !seg.code.empty() && seg.code.back().ins.opcode != 0x00 &&
           rom_[kSwitchableStart] != 0x00 && rom_[kSwitchableStart] != 0xFF;
}

// An undefined opcode that the path also branches to on its own is where
// the program stops on purpose: the CPU locks up on one (test programs end
// so). The path up to it is sound.
bool Tracer::IsLockUp(const Segment& seg, uint16_t pc, uint32_t offset, const Instruction& ins) const
{
    if (ins.flow != Flow::Undefined || Forbidden(offset))
        return false;
    return std::any_of(seg.code.begin(), seg.code.end(), [pc](const Decoded& d) {
        return d.ins.flow == Flow::Jump && d.ins.hasTarget && d.ins.target == pc;
    });
}

// Bytes of an instruction that runs into data the user marked: data, with
// the reason.
void Tracer::MarkCut(uint32_t offset, uint32_t length)
{
    for (uint32_t i = 0; i < length && InRom(offset + i) && map_.role[offset + i] == ByteRole::Data; ++i)
        if (!Forbidden(offset + i))
            map_.why[offset + i] = DataWhy::Cut;
}

// Whether the bytes after an instruction's first belong to code found
// already (a segment runs forward only, so its own lie behind), or to what
// may never be code.
bool Tracer::OverlapsCode(uint32_t offset, uint32_t length) const
{
    for (uint32_t i = 1; i < length; ++i)
        if (InRom(offset + i) && map_.role[offset + i] != ByteRole::Data)
            return true;
    return false;
}

// An instruction that covers the start of one known to run is out of step
// with the program; the hinted start is taken later and wins.
bool Tracer::SpansHintedStart(uint32_t offset, uint32_t length) const
{
    for (uint32_t i = 1; i < length && !hints_.Empty(); ++i)
        if (InRom(offset + i) && (hints_.flags[offset + i] & kHintStart))
            return true;
    return false;
}

bool Tracer::RunsIntoRead(uint32_t offset, uint32_t length) const
{
    for (uint32_t i = 0; i < length; ++i)
        if (InRom(offset + i) && SeenRead(offset + i))
            return true;
    return false;
}

bool Tracer::RunsIntoForbidden(uint32_t offset, uint32_t length) const
{
    for (uint32_t i = 1; i < length; ++i)
        if (InRom(offset + i) && Forbidden(offset + i))
            return true;
    return false;
}

// Applies one instruction of a segment: its effect on the state, the work
// it adds. Returns true when the segment ends after it.
bool Tracer::Follow(Segment& seg, uint16_t pc, Decoded& d)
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
            NotePushedReturns(seg);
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
        NotePushedHandlers(seg, pc, ins.target);
        return AfterCall(seg, pc, next, ins);
    case Flow::Return:
        if (!ins.conditional)
            NotePushedReturns(seg);
        return !ins.conditional;
    case Flow::JumpHl:
        NotePushedReturns(seg);
        JumpThroughHl(seg, pc);
        return true;
    default: {
        if (MovesStackPointer(ins.opcode))
            seg.state.stack.clear();
        NoteIndexedRead(seg, pc, ins);
        PathMemory memory(banks_, storedWords_, seg.state, &ramStores_);
        ApplyInstruction(ins, seg.state.regs, memory);
        if (LoadsA(ins.opcode))
            seg.aFrom = memory.read && IsWorkRam(*memory.read) ? int32_t(*memory.read) : -1;
        return false;
    }
    }
}

// A read through HL whose high byte is known and low byte not (ld h,page ;
// ld l,index), or from a table whose address the path built in A (add
// a,low ; ld l,a ; adc a,high ; sub l ; ld h,a): the page of a table read by
// an index, in the bank the path has selected there.
void Tracer::NoteIndexedRead(const Segment& seg, uint16_t pc, const Instruction& ins)
{
    const uint8_t op = ins.opcode;
    if (!(((op & 0xC7) == 0x46 && op != 0x76) || op == 0x2A || op == 0x3A))
        return;
    const RegisterState& regs = seg.state.regs;
    int32_t high = -1;
    if (regs.reg[H].IsKnown() && !regs.reg[L].IsKnown())
        high = regs.reg[H].v;
    else if (!regs.reg[H].IsKnown() && regs.tableBase >= 0)
        high = regs.tableBase >> 8;
    if (high < 0 || high >= int32_t(kRomSpaceEnd >> 8))
        return;
    const int32_t bank = banks_.Resolve(uint16_t(high << 8), seg.origin.ViewBank(pc), seg.state.selected);
    if (bank >= 0)
        indexedPages_.emplace(uint32_t(bank), uint8_t(high));
}

// A branch of the segment to `target`: more code to trace, in the copy it
// runs in, in the ROM, or noted as a place in RAM. A far call (`state`
// given) goes to the bank it selected, whichever bank the caller runs in.
void Tracer::Branch(Segment& seg, uint16_t target, LabelKind kind, const PathState* state)
{
    PathState carried = state ? *state : seg.state;
    if (kind == LabelKind::Call) {
        carried.stack.clear();  // the callee's pops find its return address first
        carried.savedBanks.clear();
    }
    if (seg.origin.IsCopy() && target >= seg.origin.base && target < seg.origin.end) {
        seg.spawned.push_back(CodeTask(seg.origin, target, Trust::Copied, carried));
        return;
    }
    if (target >= kRomSpaceEnd) {
        ramCopies_.NoteTarget(target, carried.selected, seg.origin);
        return;
    }
    const int32_t bank = banks_.Resolve(target, state ? 0 : seg.origin.ViewBank(seg.pc), carried.selected);
    if (bank < 0) {
        if (target >= kSwitchableStart) {
            unknownBankTargets_.insert(target);  // a bank chosen through a variable
            if (carried.selectedFrom >= 0 && carried.selected < 0)
                bankedFromRam_[target].emplace(uint16_t(carried.selectedFrom), carried.selectedThrough);
        }
        return;
    }
    seg.labels.emplace_back(OffsetOf(uint32_t(bank), target), kind);
    carried.regs.tableBase = -1;
    seg.spawned.push_back(CodeTask(RomOrigin(uint32_t(bank)), target, Trust::Normal, carried));
}

std::optional<std::pair<uint32_t, Summary>> Tracer::RoutineAt(const Segment& seg, uint16_t pc, uint16_t target)
{
    if (seg.origin.IsCopy() && RoutineSummaries::StaysIn(seg.origin, pc, target))
        return std::make_pair(seg.origin.bank, summaries_.Of(seg.origin, target));
    if (target >= kRomSpaceEnd)
        return std::nullopt;
    const int32_t bank = banks_.Resolve(target, seg.origin.ViewBank(pc), seg.state.selected);
    if (bank < 0)
        return std::nullopt;
    return std::make_pair(uint32_t(bank), summaries_.Of(uint32_t(bank), target));
}

// A call or rst: the callee's summary says whether control comes back after
// it, after a string after it, to a table after it, or first to an address
// given in a register pair.
bool Tracer::AfterCall(Segment& seg, uint16_t pc, uint16_t next, const Instruction& ins)
{
    const auto routine = RoutineAt(seg, pc, ins.target);
    const Summary summary = routine ? routine->second : Summary{};
    PathState& s = seg.state;
    if ((summary.tableAfterCall || summary.stringAfterCall) && routine && FollowInlineCall(seg, pc, ins.target, next))
        return true;
    if (summary.tableAfterCall) {
        seg.spawned.push_back({Task::PointerTable, seg.origin, next, 0, Trust::Normal, s});
        return true;
    }
    int32_t selected = SelectedBy(summary, s);
    int32_t from = -1;
    if (summary.bankUnknown && routine)
        selected = BankThroughStack(seg, pc, ins.target, summary.bankAddress, from);
    PathState far;
    far.selected = selected;
    far.selectedFrom = from;
    far.selectedThrough = summary.bankAddress;
    if (summary.goesTo != kNoPair) {
        if (const auto address = s.regs.Pair(summary.goesTo)) {
            Branch(seg, *address, LabelKind::Call, &far);
            RebankLoad(seg, summary.goesTo, *address, selected);
        } else {
            TableAt(seg, pc, s.regs.tableBase, selected);
        }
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
    const bool writesBank =
        summary.bankFrom >= 0 || summary.bankConstant >= 0 || summary.bankWritten >= 0 || summary.bankUnknown;
    if (writesBank && !summary.restoresBank) {
        s.selectedFrom = from;
        s.selectedThrough = summary.bankAddress;
    }
    if (summary.stringAfterCall)
        return SkipString(seg, next);
    if (summary.neverReturns)
        return true;  // what follows the call is not reached through it
    seg.spawned.push_back(CodeTask(seg.origin, next, seg.origin.IsCopy() ? Trust::Copied : Trust::Normal, s));
    return true;
}

// A helper that reads its arguments after the call: the routine it goes to,
// in the bank it selects, and the caller going on past them.
// The ROM as code of `seg` at `pc` sees it, for playing what it calls.
InlineView Tracer::CallerView(const Segment& seg, uint16_t pc) const
{
    const uint32_t view = seg.origin.ViewBank(pc);
    const int32_t selected = seg.state.selected;
    return {[this, view, selected](uint16_t address) -> std::optional<uint8_t> {
                const int32_t bank = banks_.Resolve(address, view, selected);
                if (bank < 0 || address >= kRomSpaceEnd)
                    return std::nullopt;
                return rom_[OffsetOf(uint32_t(bank), address)];
            },
            [this](uint16_t address) { return banks_.IsBankRegister(address); },
            [this, selected](uint16_t address, uint8_t value) { return banks_.Write(address, value, selected); }};
}

// Words the path pushed before calling `routine`: handlers' addresses when
// the routine stores them in RAM without reading through them (a string's
// or tiles' address is read through).
void Tracer::NotePushedHandlers(const Segment& seg, uint16_t pc, uint16_t routine)
{
    std::vector<uint16_t> pushed;
    for (const auto& [high, low] : seg.state.stack)
        if (high.IsKnown() && low.IsKnown())
            pushed.push_back(uint16_t(high.v << 8 | low.v));
    for (uint16_t word : StoredPushedWords(CallerView(seg, pc), routine, pushed))
        storedWords_.Push(uint8_t(word >> 8), uint8_t(word));
    // Handlers handed with one byte read from RAM (routines kept in a table
    // with the bank they lie in): that byte may name their bank.
    if (!SegmentPushes::PushesLoadedByte(seg.code))
        return;
    const SegmentPushes pushes(seg.code);
    uint16_t bankRegister = 0x2000;
    while (bankRegister < 0x4000 && !banks_.IsBankRegister(bankRegister))
        bankRegister += 0x100;
    if (pushes.from.size() != 1 || pushes.words.empty() || bankRegister >= 0x4000)
        return;
    for (uint16_t word : StoredPushedWords(CallerView(seg, pc), routine, pushes.bytes, pushes.words)) {
        storedWords_.Push(uint8_t(word >> 8), uint8_t(word));
        if (word >= kSwitchableStart && word < kRomSpaceEnd)
            bankedFromRam_[word].emplace(*pushes.from.begin(), bankRegister);
    }
}

// Words left pushed when the path jumps or returns: where a return will go.
void Tracer::NotePushedReturns(const Segment& seg)
{
    for (const auto& [high, low] : seg.state.stack)
        if (high.IsKnown() && low.IsKnown())
            storedWords_.Push(high.v, low.v);
}

bool Tracer::FollowInlineCall(Segment& seg, uint16_t pc, uint16_t helper, uint16_t next)
{
    const uint32_t view = seg.origin.ViewBank(pc);
    const int32_t selected = seg.state.selected;
    const auto call = ReadInlineCall(CallerView(seg, pc), helper, next);
    if (!call)
        return false;
    PathState far;
    far.selected = call->bank >= 0 ? call->bank : selected;
    Branch(seg, call->target, LabelKind::Call, &far);
    const int32_t targetBank = banks_.Resolve(call->target, view, far.selected);
    seg.arguments.push_back({Locate(seg.origin, next), uint32_t(call->resume - next),
                             targetBank < 0 ? UINT32_MAX : OffsetOf(uint32_t(targetBank), call->target)});
    PathState after;
    after.selected = selected;
    seg.spawned.push_back(CodeTask(seg.origin, call->resume, Trust::Normal, after));
    return true;
}

// A routine that writes the bank register with a byte it read from memory:
// one that selects a bank its caller pushed keeps the bank selected before
// and selects it, or one not known; one that writes back a kept bank (the
// bank stack of a push before it) restores the bank the last push kept;
// with none kept, the bank it read (a variable) is not known.
int32_t Tracer::BankThroughStack(Segment& seg, uint16_t pc, uint16_t routine, uint16_t bankRegister,
                                 int32_t& from)
{
    PathState& s = seg.state;
    const uint32_t key = seg.origin.Locate(routine, rom_.size());
    auto found = selectsPushed_.find(key);
    if (found == selectsPushed_.end())
        found = selectsPushed_.emplace(key, SelectsPushedBank(CallerView(seg, pc), routine)).first;
    if (found->second) {
        s.savedBanks.push_back(s.selected);
        // One byte pushed as compilers push it (push af ; inc sp): A, when known.
        const size_t n = seg.code.size();
        const Value a = s.regs.reg[A];
        const bool pushedA = n >= 2 && seg.code[n - 2].ins.opcode == 0xF5 && seg.code[n - 1].ins.opcode == 0x33 &&
                             banks_.IsBankRegister(bankRegister);
        if (pushedA && a.IsKnown())
            return banks_.Write(bankRegister, a.v, s.selected);
        // A read from a RAM byte just before: the bank is what that byte holds.
        if (pushedA && n >= 3 && LoadsA(seg.code[n - 3].ins.opcode))
            from = seg.aFrom;
        return -1;
    }
    if (s.savedBanks.empty())
        return -1;
    const int32_t kept = s.savedBanks.back();
    s.savedBanks.pop_back();
    return kept;
}

// The bank a path has selected once `summary`'s routine has written the
// bank register.
int32_t Tracer::SelectedBy(const Summary& summary, const PathState& s) const
{
    if (summary.bankFrom >= 0 && banks_.IsBankRegister(summary.bankAddress)) {
        const Value written = s.regs.reg[summary.bankFrom];
        return written.IsKnown() ? banks_.Write(summary.bankAddress, written.v, s.selected) : -1;
    }
    if (summary.bankWritten >= 0)  // MBC5's bit 8, MBC1's upper bits, a controller no rule models
        return banks_.Write(summary.bankAddress, uint8_t(summary.bankWritten), s.selected);
    return summary.bankConstant >= 0 ? summary.bankConstant : s.selected;
}

// jp to a far-call helper (a call in tail position): it goes on to the
// address its caller's path put in the pair, in the bank it selects.
void Tracer::FarThroughHelper(Segment& seg, uint16_t target, uint16_t pc)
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

// A zero-terminated string after a call to a routine that prints it: text,
// then code again.
bool Tracer::SkipString(Segment& seg, uint16_t next)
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

// Records which bank a 0x4000-0x7FFF operand of bank 0 code means.
void Tracer::NoteOperandBank(const Segment& seg, uint16_t pc, Decoded& d) const
{
    const Instruction& ins = d.ins;
    const bool address = ins.operand == OperandKind::Word || ins.flow == Flow::Jump;
    const uint16_t value = ins.hasTarget ? ins.target : ins.value;
    if (!address || value < 0x4000 || value >= kRomSpaceEnd)
        return;
    d.operandBank = banks_.Resolve(value, seg.origin.ViewBank(pc), seg.state.selected);
}

// A clean segment into the map: its instructions, the text it skipped, its
// labels, and the work it found, taken after what is already waiting at the
// same level. The addresses it loads and the routines it calls are kept
// for the guesses, as decoded here.
void Tracer::Commit(const Segment& seg)
{
    for (size_t i = 0; i < seg.code.size(); ++i) {
        const Decoded& d = seg.code[i];
        map_.role[d.offset] = ByteRole::Start;
        for (uint32_t k = 1; k < d.ins.length; ++k)
            map_.role[d.offset + k] = ByteRole::Inside;
        if (d.operandBank >= 0)
            map_.operandBank[d.offset] = uint32_t(d.operandBank);
        const uint8_t op = d.ins.opcode;
        if (d.ins.flow == Flow::Call && !d.ins.conditional)
            calls_.emplace(d.offset, d.ins.target);
        const bool loadsAddress = op == 0x01 || op == 0x11 || op == 0x21 || op == 0xFA;
        const Decoded* next = i + 1 < seg.code.size() ? &seg.code[i + 1] : nullptr;
        if (loadsAddress && d.ins.value < kRomSpaceEnd && !seg.origin.IsCopy() && MayBeAddress(d, next)) {
            const int32_t bank = d.ins.value < 0x4000            ? 0
                                 : d.offset >= kRomBankSize ? int32_t(d.offset / kRomBankSize)
                                                            : d.operandBank;
            if (bank >= 0 && InRom(OffsetOf(uint32_t(bank), d.ins.value)))
                loads_.push_back({OffsetOf(uint32_t(bank), d.ins.value), d.offset, op});
        }
    }
    for (const auto& [offset, length] : seg.text)
        for (uint32_t i = 0; i < length; ++i)
            if (InRom(offset + i) && map_.role[offset + i] == ByteRole::Data)
                map_.why[offset + i] = DataWhy::Text;
    for (const Segment::Arguments& a : seg.arguments)
        MarkArguments(a);
    labels_.insert(labels_.end(), seg.labels.begin(), seg.labels.end());
    for (const Task& t : seg.spawned) {
        const Level level = t.kind != Task::Code || t.trust == Trust::Copied ? kTableLevel : kBranchLevel;
        work_.Push(level, t);
    }
}

// Inline arguments stay data, with the routine they are for; where some of
// their bytes are already taken, they are left as they are.
void Tracer::MarkArguments(const Segment::Arguments& a)
{
    if (a.offset == UINT32_MAX || !InRom(a.offset + a.length - 1))
        return;
    for (uint32_t i = 0; i < a.length; ++i)
        if (map_.role[a.offset + i] != ByteRole::Data || Forbidden(a.offset + i))
            return;
    for (uint32_t i = 0; i < a.length; ++i)
        map_.why[a.offset + i] = DataWhy::Argument;
    map_.argumentTarget[a.offset] = a.target;
}

} // namespace tovik
