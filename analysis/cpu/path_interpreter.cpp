// The SM83's instructions on the path machine's known and unknown bytes.
#include "analysis/cpu/path_interpreter.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "analysis/cpu/sm83_effects.h"
#include "gb/hardware_names.h"
#include "gb/memory_map.h"

namespace tovik {
namespace {

constexpr uint16_t kVbk = RegisterAddress("rVBK");

} // namespace

// The routine control is in cannot go on: its caller goes on after the
// call as if it had run unseen.
void PathInterpreter::GiveUp(MachineState& s)
{
    MachineState caller = std::move(s.calls.back());
    s.calls.pop_back();
    caller.calls = std::move(s.calls);
    caller.romReads = s.romReads;
    caller.copyReads = s.copyReads;
    s = std::move(caller);
    // The call's length, read within the ROM: a call at its very end
    // has fewer than three bytes after it.
    const int64_t at = CodeAt(s, s.pc);
    const size_t left = at >= 0 ? rom_.size() - size_t(at) : 0;
    const uint8_t length = left > 0 ? DecodeAt(&rom_[size_t(at)], std::min<size_t>(3, left), s.pc).length : 3;
    Unseen(s);
    s.pc = uint16_t(s.pc + length);
}

// A routine run unseen may change anything but the stack.
inline void PathInterpreter::Unseen(MachineState& s)
{
    for (uint8_t r : {B, C, D, E, H, L, A})
        s.r[r] = Guess(0x10000u + s.pc * 8u + r);
    s.f = MachineFlags::Unknown(false);
    if (seed_) {
        s.f.z = int8_t(Guess(0x90000u + s.pc).value & 1);
        s.f.c = int8_t(Guess(0xA0000u + s.pc).value & 1);
    }
    Clobber(s);
}

inline bool PathInterpreter::Stuck(const MachineState& s)
{
    PathForks::Loop now;
    const bool same = forks_.Stuck(s, writes_, now);
    if (!open_.empty()) {
        loopLog_.push_back(now);
        Bound(loopLog_.size());
    }
    return same;
}

// What the machine takes an unknown byte for, `key` naming it: unknown,
// or with a seed, a small number other than 0 (the same for the same
// key: 0 would skip what a test for "any" guards).
MachineByte PathInterpreter::Guess(uint32_t key) const
{
    if (seed_ == 0)
        return MachineByte::Unknown();
    uint32_t h = key * 0x9E3779B1u ^ seed_ * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return MachineByte::Of(uint8_t((h & 0x0F) + 1));
}

// --- Memory -----------------------------------------------------------------------

inline int64_t PathInterpreter::RomOffset(uint16_t address, const MachineState& s) const
{
    int64_t offset = -1;
    if (address < kRomBankSize && s.bankMode != 0) {
        const int32_t low = banks_.LowAreaBank(s.bank, s.bankMode);
        offset = low < 0 ? -1 : int64_t(low) * kRomBankSize + address;
    } else if (address < kRomBankSize || rom_.size() <= 2 * kRomBankSize) {
        offset = address;
    } else if (s.bank >= 0) {
        offset = int64_t(s.bank) * kRomBankSize + (address - kRomBankSize);
    }
    return offset < int64_t(rom_.size()) ? offset : -1;
}

inline MachineByte PathInterpreter::Read(MachineState& s, int32_t address) const
{
    if (address < 0)
        return MachineByte::Unknown();
    const uint16_t a = uint16_t(address);
    if (a < kVideoRamStart) {
        const int64_t offset = RomOffset(a, s);
        if (offset < 0)
            return MachineByte::Unknown();
        ++s.romReads;
        return {true, false, rom_[size_t(offset)], false, int32_t(offset)};
    }
    if (a >= kHighPageStart && a < kHighRamStart)
        return MachineByte::Unknown(true);
    // A ROM byte copied to RAM is read as the ROM byte it is.
    const MachineByte b = Peek(s, a);
    s.copyReads += b.origin >= 0;
    return b;
}

// A store to a place nobody knows: anything but the stack may have changed.
inline void PathInterpreter::Clobber(MachineState& s)
{
    ++epochs_;
    s.clobber = ram_.NewEpoch();
}

inline void PathInterpreter::SelectBank(MachineState& s, uint16_t a, MachineByte v) const
{
    if (banks_.IsBankRegister(a))
        s.bank = v.known ? banks_.Write(a, v.value, s.bank) : -1;
    else if (banks_.IsModeRegister(a))
        s.bankMode = v.known ? int8_t(v.value & 1) : int8_t(-1);
}

inline void PathInterpreter::Write(MachineState& s, int32_t address, MachineByte v)
{
    ++writes_;
    if (address < 0) {
        if (v.origin >= 0) {
            ++lost_;
            stores_.push_back({s.romReads, 0, s.videoBank, s.bank, v, s.copyReads, false});
        }
        Clobber(s);
        return;
    }
    const uint16_t a = uint16_t(address);
    if (a < kVideoRamStart) {
        SelectBank(s, a, v);
        return;
    }
    if (a < kCartridgeRamStart) {
        if (keep_(a))
            stores_.push_back({s.romReads, a, s.videoBank, s.bank, v, s.copyReads});
        return;
    }
    if (a >= kHighPageStart && a < kHighRamStart) {
        if (a == kVbk)
            s.videoBank = v.known ? v.value & 1 : 0;
        if (keep_(a))
            stores_.push_back({s.romReads, a, s.videoBank, s.bank, v, s.copyReads});
        return;
    }
    const bool same = ram_.Store(s, a, v, forks_.Waiting());
    if (same)
        --writes_, ++sames_;  // the same again: nothing changed
    ++ramStores_;
    LogStore({a, s.sp.value_or(kStackBase), v, epochs_, 1, same ? 1u : 0u, true});
}

inline void PathInterpreter::Push(MachineState& s, MachineByte hi, MachineByte lo)
{
    *s.sp = sm83::Pushed(*s.sp);
    Write(s, uint16_t(*s.sp + 1), hi);
    Write(s, *s.sp, lo);
}

// --- Flags and arithmetic ---------------------------------------------------------

inline MachineByte PathInterpreter::FlagsByte(const MachineFlags& f)
{
    if (!f.Known())
        return MachineByte::Unknown(f.io);
    return MachineByte::Of(f.Byte());
}

inline MachineFlags PathInterpreter::FlagsFrom(MachineByte b)
{
    if (!b.known)
        return MachineFlags::Unknown(b.io);
    return MachineFlags::Of(sm83::PoppedFlags(b.value));
}

// a op x for the eight ALU operations: add adc sub sbc and xor or cp.
inline void PathInterpreter::Alu(MachineState& s, int op, MachineByte x)
{
    MachineByte& a = s.r[A];
    const bool io = a.io || x.io;
    if (!a.known || !x.known || (sm83::TakesCarry(op) && s.f.c < 0)) {
        if (op != sm83::kCp)
            a = MachineByte::Unknown(io);
        s.f = MachineFlags::Unknown(io);
        return;
    }
    const sm83::Effect e = sm83::Alu(op, a.value, x.value, s.f.c > 0);
    s.f = MachineFlags::Of(e.flags);  // all four written
    if (op == sm83::kCp)
        return;
    // A ROM byte xored with a constant is that byte inverted in places.
    MachineByte out = MachineByte::Of(e.value);
    if (op == sm83::kXor && (a.origin >= 0) != (x.origin >= 0)) {
        const MachineByte& read = a.origin >= 0 ? a : x;
        const MachineByte& mask = a.origin >= 0 ? x : a;
        out.origin = read.origin;
        out.derived = read.derived || mask.value != 0;
    }
    a = out;
}

inline MachineByte PathInterpreter::IncDec(MachineState& s, MachineByte v, int delta)
{
    if (!v.known) {
        s.f = {-1, int8_t(delta < 0), -1, s.f.c, v.io || s.f.io};
        return MachineByte::Unknown(v.io);
    }
    const sm83::Effect e = sm83::IncDec(v.value, delta);
    s.f.Apply(e, false);
    return MachineByte::Of(e.value);
}

// The rotates and shifts: rlc rrc rl rr sla sra swap srl; `zero` for
// rlca and the like, which clear Z.
inline MachineByte PathInterpreter::Shift(MachineState& s, int op, MachineByte v, bool zero)
{
    if (!v.known || (sm83::ShiftTakesCarry(op) && s.f.c < 0)) {
        s.f = MachineFlags::Unknown(v.io);
        if (zero)
            s.f.z = 0, s.f.n = 0, s.f.h = 0;
        return MachineByte::Unknown(v.io);
    }
    const sm83::Effect e = zero ? sm83::RotateA(op, v.value, s.f.c > 0) : sm83::Shift(op, v.value, s.f.c > 0);
    s.f = MachineFlags::Of(e.flags);
    return MachineByte::Of(e.value);
}

// sp + e as add sp,e and ld hl,sp+e work it out, with their flags.
inline std::optional<uint16_t> PathInterpreter::SpPlus(MachineState& s, uint8_t e)
{
    if (!s.sp) {
        s.f = MachineFlags::Unknown(false);
        return std::nullopt;
    }
    const sm83::Effect16 sum = sm83::SpPlus(*s.sp, e);
    s.f = MachineFlags::Of(sum.flags);
    return sum.value;
}

// --- Control ----------------------------------------------------------------------

// Whether the code at `pc` (with the bank of `s`) is an instruction the
// analysis found: its ROM offset, or -1.
inline int64_t PathInterpreter::CodeAt(const MachineState& s, uint16_t pc) const
{
    const int64_t offset = pc < kVideoRamStart ? RomOffset(pc, s) : CopiedFrom(s, pc);
    if (watch_ && offset >= 0)
        watch_->Look(uint32_t(offset));
    // Where the program goes without a guess may be code the analysis
    // did not reach (through a pointer it could not work out, or past
    // a place it cut): the path goes on there, though no image is ever
    // put over the code the analysis found.
    if (offset < 0 || !(map_.IsStart(uint32_t(offset)) || (seed_ == 0 && map_.IsData(uint32_t(offset)))))
        return -1;
    return offset;
}

// Whether a return or jp (hl) to `s.pc` may go to code: RAM, a bank not
// known, an instruction the analysis found, or data it did not reach, but
// not the middle of an instruction nor data the code points to.
inline bool PathInterpreter::MayBeCode(const MachineState& s) const
{
    if (s.pc >= kVideoRamStart)
        return true;
    const int64_t offset = RomOffset(s.pc, s);
    if (offset < 0)
        return true;
    if (watch_)
        watch_->Look(uint32_t(offset));
    return map_.IsStart(uint32_t(offset)) ||
           (map_.IsData(uint32_t(offset)) && map_.label[uint32_t(offset)] != LabelKind::Data);
}

// Code copied into RAM runs as the ROM bytes it was copied from, while
// RAM still holds them unchanged: their ROM offset, or -1.
inline int64_t PathInterpreter::CopiedFrom(const MachineState& s, uint16_t address) const
{
    if (address < kCartridgeRamStart || (address >= kEchoRamStart && address < kHighRamStart) || address == kInterruptEnable)
        return -1;
    const MachineByte b = Peek(s, address);
    return b.known && b.origin >= 0 ? b.origin : -1;
}

// -1: unknown; else whether condition `cc` (nz z nc c) holds.
inline int PathInterpreter::Condition(const MachineState& s, int cc)
{
    const int8_t flag = cc < 2 ? s.f.z : s.f.c;
    if (flag < 0)
        return -1;
    return (cc & 1) ? flag : !flag;
}

// Whether a branch taken on `s` leads anywhere: not a return out of
// the start nor a jump out of the code.
inline bool PathInterpreter::Leads(const MachineState& s, const Instruction& ins) const
{
    switch (ins.flow) {
    case Flow::Jump: return CodeAt(s, ins.target) >= 0;
    case Flow::Return: {
        if (!s.sp)
            return false;
        const MachineByte lo = Peek(s, *s.sp), hi = Peek(s, uint16_t(*s.sp + 1));
        if (!lo.known || !hi.known)
            return !s.calls.empty();
        return CodeAt(s, uint16_t(hi.value << 8 | lo.value)) >= 0;
    }
    default: return true;
    }
}

// A byte of RAM without counting a read.
inline MachineByte PathInterpreter::Peek(const MachineState& s, uint16_t a) const
{
    if (a < kVideoRamStart || (a >= kHighPageStart && a < kHighRamStart))
        return MachineByte::Unknown();
    if (a < kCartridgeRamStart)
        return Guess(a);
    const MachineByte* b = ram_.Find(s, a);
    const MachineByte v = b ? *b : Guess(a);
    // A byte stored before the innermost routine watched was entered: what
    // its run depends on.
    if (!open_.empty()) {
        const uint64_t w = (*lastWrite_)[a - kCartridgeRamStart];
        const uint16_t sp = s.sp.value_or(kStackBase);
        // A loop reads the same byte again and again: once is enough.
        const bool again = !readLog_.empty() && readLog_.back().address == a && readLog_.back().sp == sp &&
                           readLog_.back().epoch == epochs_ && readLog_.back().written == w;
        if (open_.back().from >= w && !again) {
            readLog_.push_back({a, sp, v, epochs_, w});
            Bound(readLog_.size());
        }
    }
    return v;
}

// A branch on condition `cc`. Unknown: the way out of a wait where the
// hardware decides a backward branch; else both ways while forks are
// left (the taken way waits), else on the hardware's word the way it
// falls through, else the path cannot go on (`end`).
inline bool PathInterpreter::Decide(MachineState& s, const Instruction& ins, bool& end)
{
    const int cc = sm83::ConditionField(ins.opcode);
    const int known = Condition(s, cc);
    if (known >= 0)
        return known;
    const bool backward = ins.flow == Flow::Jump && ins.target <= s.pc;
    if (s.f.io && backward)
        return false;
    if (!forks_.MayFork(uint32_t(CodeAt(s, s.pc)))) {
        // A test of what the hardware says (the screen's mode, the
        // buttons) where no fork is left: the path falls through
        // rather than end before the copy the routine goes on to.
        // (The forks of a place once spent stay spent: a replay would
        // come here the same way.)
        end = !s.f.io;
        return false;
    }
    Taint();
    if (!Leads(s, ins))
        return false;
    if (forks_.Wait(s, ram_.Mark(), stores_.size()))
        return false;
    end = true;
    return false;
}

// Flattened: the decoding and the effects are worth inlining into the one
// hot loop, which the compiler does not always see by itself.
[[gnu::flatten]] bool PathInterpreter::Walk(MachineState& s, uint32_t& budget, uint64_t& steps, size_t closeBelow,
                                            bool& on)
{
    // The run vector marked into: 0 for none.
    const uint32_t mark = ran_ && seed_ == 0 ? code_->ran : 0;
    DecodedCode::Entry* const entries = code_->entries.data();
    const uint8_t runs = seed_ == 0 ? DecodedCode::kRuns : DecodedCode::kRunsGuessing;
    // Counted in a register: the stores of a step could alias the counts.
    const uint32_t can = uint32_t(std::min<uint64_t>(budget, steps));
    uint32_t done = 0;
    bool look = false;
    while (done < can) {
        ++done;
        const Stepped step = Step(s, entries, mark, runs);
        // Only a move of control enters or leaves a routine.
        if (step == Stepped::Next)
            continue;
        on = step == Stepped::Moved;
        if (!on) {
            if (s.calls.empty())
                break;
            GiveUp(s);
        }
        // The machine looks at the routines it watches.
        if (s.calls.size() < closeBelow || (on && entered_)) {
            look = true;
            break;
        }
    }
    budget -= done;
    steps -= done;
    return look;
}

// What besides the CPU address decides the ROM offset code is fetched
// from: the MBC1's mode and bank at 0x0000-0x3FFF, the bank at
// 0x4000-0x7FFF of a ROM with banks.
static uint32_t FetchKey(const MachineState& s, bool banked)
{
    if (s.pc < kRomBankSize)
        return s.bankMode == 0 ? 0 : 1 + (uint32_t(s.bank + 1) << 2 | uint32_t(s.bankMode + 1));
    return banked ? uint32_t(s.bank + 1) : 0;
}

inline void PathInterpreter::Decoded(DecodedCode::Entry& code, uint32_t at, uint16_t pc, bool start, bool data) const
{
    const uint32_t bankEnd = (at / kRomBankSize + 1) * kRomBankSize;
    const uint32_t available = std::min<uint32_t>(bankEnd, uint32_t(rom_.size())) - at;
    code.ins = DecodeAt(&rom_[at], available, pc);
    const bool cut = code.ins.length > available;
    code.runs = cut ? 0 : uint8_t((start || data ? DecodedCode::kRuns : 0) | (start ? DecodedCode::kRunsGuessing : 0));
    code.marked = 0;
}

inline DecodedCode::Entry* PathInterpreter::Fetch(const MachineState& s, DecodedCode::Entry* entries) const
{
    const uint32_t key = FetchKey(s, rom_.size() > 2 * kRomBankSize);
    const uint64_t tag = s.pc | uint64_t(key) << 16;
    DecodedCode::Entry& code = entries[(s.pc ^ key << 6) % DecodedCode::kSlots];
    if (code.tag == tag)
        return &code;
    const int64_t at = RomOffset(s.pc, s);
    code.tag = tag;
    code.rom = at >= 0;
    code.at = code.rom ? uint32_t(at) : 0;
    code.runs = 0;
    code.marked = 0;
    if (code.rom && (map_.IsStart(code.at) || map_.IsData(code.at)))
        Decoded(code, code.at, s.pc, map_.IsStart(code.at), map_.IsData(code.at));
    return &code;
}

inline int64_t PathInterpreter::FetchCopied(const MachineState& s, DecodedCode::Entry* entries,
                                            DecodedCode::Entry*& code) const
{
    const int64_t at = CodeAt(s, s.pc);
    if (at < 0)
        return -1;
    // Code in RAM, kept by its ROM offset too: no FetchKey is this large.
    const uint64_t tag = s.pc | uint64_t(UINT32_MAX) << 16;
    code = &entries[(s.pc ^ 0x3F) % DecodedCode::kSlots];
    if (code->tag != tag || code->at != uint32_t(at)) {
        code->tag = tag;
        code->at = uint32_t(at);
        code->rom = true;
        Decoded(*code, uint32_t(at), s.pc, true, false);
    }
    return at;
}

// Runs one instruction.
[[gnu::always_inline]] inline PathInterpreter::Stepped PathInterpreter::Step(MachineState& s,
                                                                             DecodedCode::Entry* entries, uint32_t mark,
                                                                             uint8_t runs)
{
    DecodedCode::Entry* code;
    int64_t at;
    if (s.pc < kVideoRamStart) {
        code = Fetch(s, entries);
        at = code->at;
        if (watch_ && code->rom)
            watch_->Look(code->at);
        // As CodeAt tells, and not cut.
        if (!(code->runs & runs))
            return Stepped::Ended;
    } else {
        at = FetchCopied(s, entries, code);
        if (at < 0 || !code->runs)
            return Stepped::Ended;
        for (uint16_t k = 1; k < code->ins.length; ++k)
            if (CopiedFrom(s, uint16_t(s.pc + k)) != at + k)
                return Stepped::Ended;
    }
    const Instruction& ins = code->ins;  // nothing decodes again within the step
    // Marked once per `ran`: an instruction's bytes stay marked.
    if (mark != 0 && code->marked != mark) {
        std::fill_n(ran_->begin() + at, ins.length, true);
        code->marked = mark;
    }
    const uint16_t next = uint16_t(s.pc + ins.length);
    if (s.resume) {
        // A fork's waiting way: the branch taken.
        s.resume = false;
        return Transfer(s, ins, next) ? Stepped::Moved : Stepped::Ended;
    }
    // Most instructions do not move control: tested first, rather than
    // through a switch's jump.
    if (ins.flow != Flow::Next)
        return Control(s, ins, next);
    if (!Execute(s, ins))
        return Stepped::Ended;
    s.pc = next;
    return Stepped::Next;
}

// An instruction that may move control, but for a fork's waiting way.
inline PathInterpreter::Stepped PathInterpreter::Control(MachineState& s, const Instruction& ins, uint16_t next)
{
    const auto moved = [](bool on) { return on ? Stepped::Moved : Stepped::Ended; };
    switch (ins.flow) {
    case Flow::Halt:
        s.pc = next;
        return Stepped::Next;
    case Flow::Jump:
    case Flow::Call:
    case Flow::Return:
        if (ins.conditional) {
            bool end = false;
            const bool go = Decide(s, ins, end);
            if (end)
                return Stepped::Ended;
            if (!go) {
                s.pc = next;
                return Stepped::Next;
            }
        }
        // A loop that came round to the same state with nothing
        // stored waits for what the machine does not run (an
        // interrupt): taken as over, or the path ends.
        if (ins.flow == Flow::Jump && ins.target <= s.pc && Stuck(s)) {
            if (!ins.conditional)
                return Stepped::Ended;
            s.pc = next;
            return Stepped::Next;
        }
        return moved(Transfer(s, ins, next));
    case Flow::Rst:
        return moved(Transfer(s, ins, next));
    case Flow::JumpHl: {
        const auto hl = s.Pair(2);
        if (!hl)
            return Stepped::Ended;
        // The calls left by popping their return address and jumping to
        // it (a routine that drops its arguments so): those whose return
        // address lay below the stack pointer.
        while (s.sp && !s.calls.empty() && s.calls.back().sp && uint16_t(*s.calls.back().sp - 2) < *s.sp)
            s.calls.pop_back();
        s.pc = *hl;
        return moved(MayBeCode(s));
    }
    default:  // stop, undefined
        return Stepped::Ended;
    }
}

// --- Replays -----------------------------------------------------------------------

void PathInterpreter::LogStore(const RamStore& r)
{
    (*lastWrite_)[r.address - kCartridgeRamStart] = ++*storeCount_;
    if (!open_.empty()) {
        ramLog_.push_back(r);
        Bound(ramLog_.size());
    }
}

// A routine that logged this much is not kept: the logs would take more
// memory than the search's own, for a run that seldom comes round again.
inline void PathInterpreter::Bound(size_t logged) const
{
    constexpr size_t kMostLogged = 16384;
    if (logged < kMostLogged)
        return;
    Taint();
    // No routine watched reads the logs any more.
    ramLog_.clear();
    loopLog_.clear();
    readLog_.clear();
}

bool PathInterpreter::Close(std::vector<RamStore>& stores, std::vector<LoopTouch>& loops,
                            std::vector<RamRead>& reads)
{
    const Watched o = open_.back();
    open_.pop_back();
    const bool kept = !o.impure && LoopsOf(o, loops) && StoresOf(o, stores) && ReadsOf(o, reads);
    if (open_.empty())
        CloseAll();
    return kept;
}

bool PathInterpreter::ReadsOf(const Watched& o, std::vector<RamRead>& reads) const
{
    reads.clear();
    constexpr size_t kMostReads = 64;
    for (size_t i = o.reads; i < readLog_.size(); ++i) {
        RamRead r = readLog_[i];
        if (r.written > o.from || r.address == o.sp || r.address == uint16_t(o.sp + 1))
            continue;
        r.epoch -= o.epochs;
        // Read again as it was: after an epoch the routine began, all
        // those epochs read RAM alike.
        const auto same = [&](const RamRead& k) {
            return k.address == r.address && (k.epoch == 0) == (r.epoch == 0) && k.sp == r.sp;
        };
        if (std::find_if(reads.begin(), reads.end(), same) != reads.end())
            continue;
        if (reads.size() == kMostReads)
            return false;
        reads.push_back(r);
    }
    return true;
}

inline MachineByte PathInterpreter::Found(const RamRead& r, uint32_t clobber) const
{
    MachineState& at = scratch_;
    // No byte is stamped with an epoch the routine began.
    at.clobber = r.epoch == 0 ? clobber : ram_.NextEpoch();
    at.sp = r.sp;
    const MachineByte* b = ram_.Find(at, r.address);
    return b ? *b : Guess(r.address);
}

bool PathInterpreter::LoopsOf(const Watched& o, std::vector<LoopTouch>& loops) const
{
    loops.clear();
    std::array<int, PathForks::kLoops> touched;
    touched.fill(-1);
    for (size_t i = o.loops; i < loopLog_.size(); ++i) {
        PathForks::Loop l = loopLog_[i];
        l.writes -= o.writes;
        int& at = touched[PathForks::SlotOf(l.pc)];
        if (at >= 0) {
            loops[size_t(at)].last = l;
            continue;
        }
        // The first time at this slot, the jump was weighed against what
        // was remembered before the routine: that state cannot come round
        // again once a store was counted since.
        if (l.writes == 0)
            return false;
        at = int(loops.size());
        loops.push_back({l, l});
    }
    return true;
}

bool PathInterpreter::StoresOf(const Watched& o, std::vector<RamStore>& stores) const
{
    // A routine that stored at many places is not kept: replaying it
    // would cost about what running it does.
    constexpr size_t kMostStores = 256;
    static_assert(kMostStores * 4 <= kPlaces);
    // By address: its first store, then one for all those after it.
    stores.clear();
    ++placesUse_;
    for (size_t i = o.log; i < ramLog_.size(); ++i) {
        RamStore r = ramLog_[i];
        r.epoch -= o.epochs;
        Place& place = PlaceOf(r.address);
        if (place.use != placesUse_) {
            if (stores.size() == kMostStores)
                return false;
            place = {placesUse_, r.address, uint16_t(stores.size()), kNoTail};
            stores.push_back(r);
            continue;
        }
        const uint32_t sames = r.sames;
        if (place.tail == kNoTail) {
            if (stores.size() == kMostStores)
                return false;
            place.tail = uint16_t(stores.size());
            r.first = false;
            r.sames = sames;
            stores.push_back(r);
            continue;
        }
        RamStore& tail = stores[place.tail];
        tail.sp = r.sp, tail.value = r.value, tail.epoch = r.epoch;
        tail.stores += r.stores, tail.sames += sames;
    }
    return true;
}

inline PathInterpreter::Place& PathInterpreter::PlaceOf(uint16_t address) const
{
    size_t k = (address * 0x9E37u >> 4) % kPlaces;
    while (places_[k].use == placesUse_ && places_[k].address != address)
        k = (k + 1) % kPlaces;
    return places_[k];
}

bool PathInterpreter::Replays(std::span<const RamStore> stores, std::span<const LoopTouch> loops,
                              std::span<const RamRead> reads, uint32_t clobber) const
{
    for (const RamRead& r : reads) {
        const MachineByte b = Found(r, clobber);
        if (b.known != r.value.known || b.io != r.value.io || b.value != r.value.value ||
            b.derived != r.value.derived || b.origin != r.value.origin)
            return false;
    }
    if (loops.empty())
        return true;
    MachineState& at = scratch_;
    for (const RamStore& r : stores) {
        if (!r.first)
            continue;
        // After an epoch the routine began, no byte is stamped as new.
        at.clobber = r.epoch == 0 ? clobber : ram_.NextEpoch();
        at.sp = r.sp;
        if (ram_.Same(at, r.address, r.value) != (r.sames != 0))
            return false;
    }
    return true;
}

uint32_t PathInterpreter::Replay(std::span<const RamStore> stores, std::span<const LoopTouch> loops,
                                 std::span<const RamRead> reads, uint32_t epochs, uint32_t clobber,
                                 uint64_t writesBesides, uint32_t lost)
{
    const uint64_t entryWrites = writes_;
    // The reads again, for the routines watched around it, before the
    // stores that come after them.
    if (!open_.empty())
        for (RamRead r : reads) {
            r.epoch += epochs_;
            r.written = (*lastWrite_)[r.address - kCartridgeRamStart];
            readLog_.push_back(r);
        }
    // The epochs the routine began, one after the other.
    uint32_t firstEpoch = 0;
    for (uint32_t k = 0; k < epochs; ++k) {
        const uint32_t e = ram_.NewEpoch();
        if (k == 0)
            firstEpoch = e;
    }
    const uint32_t base = epochs_;
    epochs_ += epochs;
    MachineState& at = scratch_;
    for (const RamStore& r : stores) {
        at.clobber = r.epoch == 0 ? clobber : firstEpoch + r.epoch - 1;
        at.sp = r.sp;
        if (r.first) {
            const bool same = ram_.Store(at, r.address, r.value, forks_.Waiting());
            writes_ += same ? 0 : 1;
            ++ramStores_, sames_ += same;
            LogStore({r.address, r.sp, r.value, base + r.epoch, 1, same ? 1u : 0u, true});
        } else {
            ram_.Store(at, r.address, r.value, false);
            writes_ += r.stores - r.sames;
            ramStores_ += r.stores, sames_ += r.sames;
            LogStore({r.address, r.sp, r.value, base + r.epoch, r.stores, r.sames, false});
        }
    }
    writes_ += writesBesides;
    lost_ += lost;
    // The backward jumps as the run left them remembered, and as the
    // routines watched around it would have seen them.
    for (LoopTouch touch : loops) {
        touch.first.writes += entryWrites;
        touch.last.writes += entryWrites;
        forks_.Remember(touch.last);
        if (!open_.empty())
            loopLog_.push_back(touch.first), loopLog_.push_back(touch.last);
    }
    return epochs > 0 ? firstEpoch + epochs - 1 : clobber;
}

// A jump, call, rst or return taken.
inline bool PathInterpreter::Transfer(MachineState& s, const Instruction& ins, uint16_t next)
{
    switch (ins.flow) {
    case Flow::Jump:
        s.pc = ins.target;
        return true;
    case Flow::Call:
    case Flow::Rst:
        // A call of itself (rst 0x38 over a fill of 0xFF) never ends.
        if (!s.sp || ins.target == s.pc)
            return false;
        if (s.calls.size() < limits_.depth && CodeAt(s, ins.target) >= 0) {
            // The caller's state without its own calls, not copied.
            std::vector<MachineState> calls = std::move(s.calls);
            MachineState caller = s;
            s.calls = std::move(calls);
            s.calls.push_back(std::move(caller));
            entered_ = true;
            entrySite_ = s.pc, entryNext_ = next;
            Push(s, MachineByte::Of(uint8_t(next >> 8)), MachineByte::Of(uint8_t(next)));
            s.pc = ins.target;
            return true;
        }
        Unseen(s);
        s.pc = next;
        return true;
    case Flow::Return: {
        if (!s.sp)
            return false;
        const uint16_t sp = *s.sp;
        const MachineByte lo = Read(s, sp), hi = Read(s, uint16_t(sp + 1));
        *s.sp = sm83::Popped(sp);
        // The calls this return leaves: those entered at this stack
        // pointer or below it.
        int32_t callerBank = -1;
        while (!s.calls.empty() && s.calls.back().sp && uint16_t(*s.calls.back().sp - 2) <= sp) {
            callerBank = s.calls.back().bank;
            s.calls.pop_back();
        }
        if (!lo.known || !hi.known)
            return false;
        s.pc = uint16_t(hi.value << 8 | lo.value);
        // A word pushed as data taken for the return address (a routine
        // that drops its caller's arguments given up): no way on.
        if (!MayBeCode(s))
            return false;
        // Back in the caller's bank: the routine put back a bank it
        // had saved where the machine could not see it.
        if (s.bank < 0 && s.pc >= kRomBankSize && s.pc < kVideoRamStart)
            s.bank = callerBank;
        return true;
    }
    default:
        return false;
    }
}

// An instruction that does not move control.
inline bool PathInterpreter::Execute(MachineState& s, const Instruction& ins)
{
    const uint8_t op = ins.opcode;
    auto reg = [&](uint8_t r) -> MachineByte { return r == M ? Read(s, s.Address(2)) : s.r[r]; };
    auto set = [&](uint8_t r, MachineByte v) {
        if (r == M)
            Write(s, s.Address(2), v);
        else
            s.r[r] = v;
    };
    if (op >= 0x40 && op < 0x80) {  // ld r,r' (halt is not here)
        set(sm83::TargetField(op), reg(sm83::SourceField(op)));
        return true;
    }
    if (op >= 0x80 && op < 0xC0) {
        const uint8_t src = sm83::SourceField(op), alu = sm83::TargetField(op);
        if (src == A && (alu == sm83::kSub || alu == sm83::kXor)) {  // sub a, xor a: 0 - 0 or 0 ^ 0 whatever a is
            const sm83::Effect e = sm83::Alu(alu, 0, 0, false);
            s.r[A] = MachineByte::Of(e.value);
            s.f = MachineFlags::Of(e.flags);
            return true;
        }
        Alu(s, alu, reg(src));
        return true;
    }
    if (op < 0x40) {
        const int pair = sm83::PairField(op);  // bc de hl sp
        switch (op & 0x0F) {
        case 0x01:  // ld rr,nn
            if (pair == 3)
                s.sp = ins.value;
            else
                s.SetPair(pair, ins.value);
            return true;
        case 0x03:
        case 0x0B: {  // inc rr, dec rr
            const int delta = (op & 0x0F) == 0x03 ? 1 : -1;
            if (pair == 3) {
                if (s.sp)
                    *s.sp += delta;
            } else if (const auto v = s.Pair(pair)) {
                s.SetPair(pair, uint16_t(*v + delta));
            } else {
                s.SetPair(pair, std::nullopt, s.r[kPairHigh[pair]].io || s.r[kPairLow[pair]].io);
            }
            return true;
        }
        case 0x09: {  // add hl,rr
            const auto hl = s.Pair(2);
            const auto rr = pair == 3 ? s.sp : s.Pair(pair);
            if (hl && rr) {
                const sm83::Effect16 sum = sm83::AddHl(*hl, *rr);
                s.f.Apply(sum, false);
                s.SetPair(2, sum.value);
            } else {
                s.f = {s.f.z, 0, -1, -1, false};
                s.SetPair(2, std::nullopt);
            }
            return true;
        }
        default:
            break;
        }
        const uint8_t r = sm83::TargetField(op);
        switch (sm83::SourceField(op)) {
        case 4:
        case 5:  // inc r, dec r
            set(r, IncDec(s, reg(r), sm83::SourceField(op) == 4 ? 1 : -1));
            return true;
        case 6:  // ld r,n
            set(r, MachineByte::Of(uint8_t(ins.value)));
            return true;
        default:
            break;
        }
        switch (op) {
        case 0x00: return true;
        case 0x02: Write(s, s.Address(0), s.r[A]); return true;
        case 0x12: Write(s, s.Address(1), s.r[A]); return true;
        case 0x0A: s.r[A] = Read(s, s.Address(0)); return true;
        case 0x1A: s.r[A] = Read(s, s.Address(1)); return true;
        case 0x22:
        case 0x32:
        case 0x2A:
        case 0x3A: {
            const int32_t hl = s.Address(2);
            if (op == 0x22 || op == 0x32)
                Write(s, hl, s.r[A]);
            else
                s.r[A] = Read(s, hl);
            s.SetPair(2, hl >= 0 ? std::optional<uint16_t>(uint16_t(hl + (op & 0x10 ? -1 : 1))) : std::nullopt);
            return true;
        }
        case 0x08:  // ld (nn),sp
            Write(s, ins.value, s.sp ? MachineByte::Of(uint8_t(*s.sp)) : MachineByte::Unknown());
            Write(s, uint16_t(ins.value + 1), s.sp ? MachineByte::Of(uint8_t(*s.sp >> 8)) : MachineByte::Unknown());
            return true;
        case 0x07: case 0x0F: case 0x17: case 0x1F:  // rlca rrca rla rra
            s.r[A] = Shift(s, sm83::TargetField(op), s.r[A], true);
            return true;
        case 0x27:  // daa
            if (s.r[A].known && s.f.n >= 0 && s.f.h >= 0 && s.f.c >= 0) {
                const sm83::Effect e = sm83::Daa(s.r[A].value, s.f.Byte());
                s.r[A] = MachineByte::Of(e.value);
                s.f.Apply(e, false);
            } else {
                s.r[A] = MachineByte::Unknown(s.r[A].io);
                s.f = {-1, s.f.n, 0, -1, s.f.io};
            }
            return true;
        case 0x2F:  // cpl
            if (s.r[A].known) {
                const int32_t origin = s.r[A].origin;
                s.r[A] = MachineByte::Of(sm83::Cpl(s.r[A].value).value);
                s.r[A].origin = origin;
                s.r[A].derived = origin >= 0;
            } else {
                s.r[A] = MachineByte::Unknown(s.r[A].io);
            }
            s.f.Apply(sm83::Cpl(0), s.f.io);
            return true;
        case 0x37: s.f.Apply(sm83::Scf(), s.f.io); return true;
        case 0x3F:  // ccf
            if (s.f.c >= 0)
                s.f.Apply(sm83::Ccf(s.f.Byte()), s.f.io);
            else
                s.f.n = 0, s.f.h = 0;
            return true;
        default:
            return false;
        }
    }
    // 0xC0-0xFF apart from control.
    if ((op & 0x0F) == 0x01 || (op & 0x0F) == 0x05) {  // pop, push
        const int pair = sm83::PairField(op);
        if (!s.sp)
            return false;
        if ((op & 0x0F) == 0x05) {
            if (pair == 3)
                Push(s, s.r[A], FlagsByte(s.f));
            else
                Push(s, s.r[kPairHigh[pair]], s.r[kPairLow[pair]]);
            return true;
        }
        const MachineByte lo = Read(s, *s.sp), hi = Read(s, uint16_t(*s.sp + 1));
        *s.sp = sm83::Popped(*s.sp);
        if (pair == 3) {
            s.r[A] = hi;
            s.f = FlagsFrom(lo);
        } else {
            s.r[kPairHigh[pair]] = hi;
            s.r[kPairLow[pair]] = lo;
        }
        return true;
    }
    if (sm83::SourceField(op) == 6) {  // alu a,n
        Alu(s, sm83::TargetField(op), MachineByte::Of(uint8_t(ins.value)));
        return true;
    }
    switch (op) {
    case 0xE0: Write(s, HighPage(ins.value), s.r[A]); return true;
    case 0xF0: s.r[A] = Read(s, HighPage(ins.value)); return true;
    case 0xE2:
    case 0xF2: {
        const int32_t address = s.r[C].known ? int32_t(HighPage(s.r[C].value)) : -1;
        if (op == 0xE2)
            Write(s, address, s.r[A]);
        else
            s.r[A] = address >= 0 ? Read(s, address) : MachineByte::Unknown(true);
        return true;
    }
    case 0xEA: Write(s, ins.value, s.r[A]); return true;
    case 0xFA: s.r[A] = Read(s, ins.value); return true;
    case 0xE8: s.sp = SpPlus(s, uint8_t(ins.value)); return s.sp.has_value();
    case 0xF8: s.SetPair(2, SpPlus(s, uint8_t(ins.value))); return true;
    case 0xF9: s.sp = s.Pair(2); return s.sp.has_value();
    case 0xF3: case 0xFB: return true;  // di, ei
    case 0xCB: {
        const uint8_t b1 = uint8_t(ins.value), r = sm83::SourceField(b1), bit = sm83::TargetField(b1);
        const MachineByte v = reg(r);
        if (b1 < 0x40) {
            set(r, Shift(s, bit, v, false));
        } else if (b1 < 0x80) {  // bit
            s.f.Apply(sm83::Bit(bit, v.value), v.io);
            if (!v.known)
                s.f.z = -1;
        } else if (v.known) {
            set(r, MachineByte::Of(b1 < 0xC0 ? sm83::Res(bit, v.value) : sm83::Set(bit, v.value)));
        } else {
            set(r, MachineByte::Unknown(v.io));
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace tovik
