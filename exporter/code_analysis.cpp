// Telling code from data by following the program. Code is found in
// segments: straight-line runs from a place control reaches to the
// instruction that ends them (a return, an unconditional jump, or a call,
// after which the fall-through is a segment of its own). A segment is
// decoded first and committed to the map only when it is clean, so a path
// that runs into an undefined opcode, the header or data the user marked
// leaves its bytes as data. Work is taken most trusted first: entry points
// and branch targets, then jump tables, then guesses from loaded addresses.
#include "exporter/code_analysis.h"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/instruction.h"

namespace tovik {
namespace {

constexpr uint32_t kHeaderStart = 0x104;
constexpr uint32_t kHeaderEnd = 0x150;
constexpr uint32_t kEntryPoint = 0x100;
constexpr uint32_t kCartridgeTypeOffset = 0x147;
constexpr uint16_t kInterruptVectors[] = {0x40, 0x48, 0x50, 0x58, 0x60};
// The linear sweep leaves runs of one value at least this long undecoded.
constexpr uint32_t kRunMinimum = 32;
// Jump tables read at most this many entries.
constexpr uint32_t kMaxTableEntries = 256;

// Registers in encoding order: b c d e h l (hl) a. M stands for (hl).
enum Reg : uint8_t { B, C, D, E, H, L, M, A };

// What a register holds as far as the analysis can tell: nothing known, a
// value, or (when summarising a routine) what it held on entry.
struct Value {
    enum Kind : uint8_t { Unknown, Known, Entry, ReturnAddress };
    Kind kind = Unknown;
    uint8_t v = 0;

    static Value Of(uint8_t value) { return {Known, value}; }
    bool IsKnown() const { return kind == Known; }
};

struct State {
    std::array<Value, 8> reg{};
    int32_t selected = -1;     // the ROM bank last written to the MBC; -1 unknown
    int32_t tableBase = -1;    // the last ld hl,nn or ld de,nn on the path
    std::vector<std::array<Value, 2>>* stack = nullptr;  // summaries only
    bool stackUnderflow = false;

    std::optional<uint16_t> Pair(Reg high, Reg low) const
    {
        if (!reg[high].IsKnown() || !reg[low].IsKnown())
            return std::nullopt;
        return uint16_t(reg[high].v << 8 | reg[low].v);
    }
    void SetPair(Reg high, Reg low, uint16_t value)
    {
        reg[high] = Value::Of(uint8_t(value >> 8));
        reg[low] = Value::Of(uint8_t(value));
    }
    void ForgetPair(Reg high, Reg low) { reg[high] = reg[low] = {}; }
    void ForgetRegisters()
    {
        reg = {};
        tableBase = -1;
    }
};

// The label a branch gives its target.
LabelKind LabelKindOf(const Instruction& ins)
{
    if (ins.flow != Flow::Jump)
        return LabelKind::Call;  // call and rst
    return kOpcodeTable[ins.opcode].relative ? LabelKind::Jr : LabelKind::Jp;
}

enum class Mbc : uint8_t { None, Mbc1, Mbc2, Mbc3, Mbc5 };

Mbc MbcOf(uint8_t type, uint32_t bankCount)
{
    if (bankCount <= 2)
        return Mbc::None;
    if (type >= 0x01 && type <= 0x03)
        return Mbc::Mbc1;
    if (type == 0x05 || type == 0x06)
        return Mbc::Mbc2;
    if (type >= 0x0F && type <= 0x13)
        return Mbc::Mbc3;
    return Mbc::Mbc5;  // MBC5 and anything unknown: the whole byte selects
}

// What a routine does with its caller's registers, read by following it
// from its first instruction without branching.
struct Summary {
    bool popsReturn = false;     // takes its return address off the stack: a jump table follows the call
    int8_t bankFrom = -1;        // the register whose entry value it writes to the MBC
    uint16_t bankAddress = 0;    // where it writes it
    int32_t bankConstant = -1;   // or a value it writes itself
    bool goesToHl = false;       // then jumps to or calls the address its caller left in HL
    bool restoresBank = false;   // and writes the bank again before returning
};

// One unit of work: a segment to decode, or one more entry of a table.
struct Task {
    enum Kind : uint8_t { Code, PointerTable, JumpTable };
    Kind kind = Code;
    uint32_t bank = 0;  // for pc >= 0x4000
    uint16_t pc = 0;
    uint32_t entry = 0;
    bool speculative = false;
    State state;
};

// Levels of trust, the most trusted taken first.
enum Level : uint8_t { kEntryLevel, kBranchLevel, kTableLevel, kGuessLevel, kTableNextLevel, kLevels };

struct Decoded {
    uint32_t offset;
    Instruction ins;
    int32_t operandBank;  // bank of a 0x4000-0x7FFF operand; -1 unknown
};

class Tracer {
public:
    Tracer(std::span<const uint8_t> rom, const CodeHints& hints, RomMap& map)
        : rom_(rom), hints_(hints), map_(map), bankCount_(uint32_t((rom.size() + kRomBankSize - 1) / kRomBankSize))
    {
        mbc_ = MbcOf(rom.size() > kCartridgeTypeOffset ? rom[kCartridgeTypeOffset] : 0, bankCount_);
    }

    void Run()
    {
        SeedFromHints();
        State power;
        power.selected = 1;  // at power-on bank 1 sits at 0x4000
        Push(kEntryLevel, {Task::Code, 0, uint16_t(kEntryPoint), 0, false, power});
        for (uint16_t vector : kInterruptVectors)
            if (!IsFiller(vector))
                Push(kBranchLevel, {Task::Code, 0, vector, 0, false, State{}});
        Drain();
        GuessFromLoadedAddresses();
        ApplyLabels();
        MarkHintedData();
    }

    // Data the user or the log marked keeps that reason; text may be
    // written as text.
    void MarkHintedData()
    {
        if (hints_.Empty())
            return;
        for (uint32_t offset = 0; offset < map_.size; ++offset) {
            const uint8_t flags = hints_.flags[offset];
            if (map_.role[offset] != ByteRole::Data || !(flags & kHintData) || IsHeader(offset))
                continue;
            map_.why[offset] = (flags & kHintText) ? DataWhy::Text : DataWhy::HintData;
        }
    }

private:
    // --- Where things are -------------------------------------------------

    bool InRom(uint32_t offset) const { return offset < rom_.size(); }

    // The ROM offset of CPU address `pc` in `bank` (bank 0 below 0x4000).
    static uint32_t OffsetOf(uint32_t bank, uint16_t pc)
    {
        return pc < 0x4000 ? pc : bank * kRomBankSize + (pc - 0x4000);
    }

    // The CPU address just past the bank that `pc` lies in.
    static uint32_t BankEnd(uint16_t pc) { return pc < 0x4000 ? 0x4000 : 0x8000; }

    bool IsHeader(uint32_t offset) const { return offset >= kHeaderStart && offset < kHeaderEnd; }
    bool HintedData(uint32_t offset) const
    {
        return !hints_.Empty() && (hints_.flags[offset] & kHintData) && !(hints_.flags[offset] & kHintCode);
    }
    // A byte code may never take.
    bool Forbidden(uint32_t offset) const { return IsHeader(offset) || HintedData(offset); }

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

    int32_t Resolve(uint16_t address, uint32_t fromBank, int32_t selected) const
    {
        // Without an MBC, bank 1 is always the one at 0x4000.
        const int32_t bank = BankOf(address, fromBank, mbc_ == Mbc::None ? 1 : selected);
        if (bank < 0 || uint32_t(bank) >= bankCount_)
            return -1;
        return bank;
    }

    // --- The MBC ------------------------------------------------------------

    // The bank that writing `value` to `address` selects, given the bank
    // selected before; nullopt when the write does not reach the bank register.
    std::optional<int32_t> BankWrite(uint16_t address, Value value, int32_t before) const
    {
        const bool romBank = mbc_ == Mbc::Mbc2 ? (address < 0x4000 && (address & 0x100))
                                               : (address >= 0x2000 && address < 0x4000);
        if (mbc_ == Mbc::None || !romBank)
            return std::nullopt;
        if (!value.IsKnown())
            return -1;
        int32_t bank = value.v;
        switch (mbc_) {
        case Mbc::Mbc1: bank = std::max(bank & 0x1F, 1); break;
        case Mbc::Mbc2: bank = std::max(bank & 0x0F, 1); break;
        case Mbc::Mbc3: bank = std::max(bank & 0x7F, 1); break;
        case Mbc::Mbc5:
            if (address >= 0x3000)  // bit 8 of the bank
                bank = before < 0 ? -1 : (before & 0xFF) | (value.v & 1) << 8;
            else
                bank = before < 0 ? value.v : (before & 0x100) | value.v;
            break;
        case Mbc::None: break;
        }
        if (bank < 0)
            return -1;
        return int32_t(uint32_t(bank) % bankCount_);
    }

    // --- What an instruction does to the registers --------------------------

    // A write of `value` to memory at `address` (when known).
    void Store(State& s, std::optional<uint16_t> address, Value value, Summary* summary) const
    {
        if (!address) {
            return;
        }
        if (summary && value.kind == Value::Entry && (*address >= 0x2000 && *address < 0x4000)) {
            if (summary->goesToHl)
                summary->restoresBank = true;
            else if (summary->bankFrom < 0) {
                summary->bankFrom = int8_t(value.v);
                summary->bankAddress = *address;
            }
        }
        if (const auto bank = BankWrite(*address, value, s.selected)) {
            if (summary && summary->goesToHl)
                summary->restoresBank = true;
            else if (summary && *bank >= 0 && summary->bankFrom < 0)
                summary->bankConstant = *bank;
            s.selected = *bank;
        }
    }

    static void Alu(State& s, uint8_t operation, Value operand)
    {
        Value& a = s.reg[A];
        if (operation == 7)  // cp
            return;
        if (!a.IsKnown() || !operand.IsKnown() || operation == 1 || operation == 3) {
            a = {};
            return;
        }
        const uint8_t x = a.v, y = operand.v;
        static constexpr uint8_t (*ops[])(uint8_t, uint8_t) = {
            [](uint8_t p, uint8_t q) { return uint8_t(p + q); }, nullptr,
            [](uint8_t p, uint8_t q) { return uint8_t(p - q); }, nullptr,
            [](uint8_t p, uint8_t q) { return uint8_t(p & q); },
            [](uint8_t p, uint8_t q) { return uint8_t(p ^ q); },
            [](uint8_t p, uint8_t q) { return uint8_t(p | q); },
        };
        a = Value::Of(ops[operation](x, y));
    }

    static void Step16(State& s, Reg high, Reg low, int delta)
    {
        if (const auto v = s.Pair(high, low))
            s.SetPair(high, low, uint16_t(*v + delta));
        else
            s.ForgetPair(high, low);
    }

    // Applies an instruction that is not a jump, call or return.
    void Apply(const Instruction& ins, State& s, Summary* summary) const
    {
        const uint8_t op = ins.opcode;
        static constexpr Reg kPairHigh[] = {B, D, H};
        static constexpr Reg kPairLow[] = {C, E, L};
        if (op >= 0x40 && op < 0x80) {  // ld d,s (0x76 is halt)
            const uint8_t dst = (op >> 3) & 7, src = op & 7;
            if (op == 0x76)
                return;
            if (dst == M)
                Store(s, s.Pair(H, L), s.reg[src], summary);
            else
                s.reg[dst] = src == M ? Value{} : s.reg[src];
            return;
        }
        if (op >= 0x80 && op < 0xC0) {
            const uint8_t src = op & 7;
            if ((op == 0xAF || op == 0x97))  // xor a, sub a
                s.reg[A] = Value::Of(0);
            else
                Alu(s, (op >> 3) & 7, src == M ? Value{} : s.reg[src]);
            return;
        }
        if (op < 0x40 && (op & 7) == 6) {  // ld r,n
            const uint8_t dst = (op >> 3) & 7;
            if (dst == M)
                Store(s, s.Pair(H, L), Value::Of(uint8_t(ins.value)), summary);
            else
                s.reg[dst] = Value::Of(uint8_t(ins.value));
            return;
        }
        if (op < 0x40 && ((op & 7) == 4 || (op & 7) == 5)) {  // inc r, dec r
            Value& r = s.reg[(op >> 3) & 7];
            if ((op >> 3 & 7) != M && r.IsKnown())
                r = Value::Of(uint8_t(r.v + ((op & 7) == 4 ? 1 : -1)));
            else if ((op >> 3 & 7) != M)
                r = {};
            return;
        }
        if (op < 0x30 && (op & 0x0F) == 0x01) {  // ld bc/de/hl,nn
            const int pair = op >> 4;
            s.SetPair(kPairHigh[pair], kPairLow[pair], ins.value);
            if (op != 0x01)
                s.tableBase = ins.value;
            return;
        }
        if (op < 0x30 && ((op & 0x0F) == 0x03 || (op & 0x0F) == 0x0B)) {  // inc rr, dec rr
            const int pair = op >> 4;
            Step16(s, kPairHigh[pair], kPairLow[pair], (op & 0x0F) == 0x03 ? 1 : -1);
            return;
        }
        if (op < 0x40 && (op & 0x0F) == 0x09) {  // add hl,rr
            const auto hl = s.Pair(H, L);
            const auto rr = op == 0x39 ? std::nullopt : s.Pair(kPairHigh[op >> 4], kPairLow[op >> 4]);
            if (hl && rr)
                s.SetPair(H, L, uint16_t(*hl + *rr));
            else
                s.ForgetPair(H, L);
            return;
        }
        if (op >= 0xC0 && (op & 7) == 6) {  // alu a,n
            Alu(s, (op >> 3) & 7, Value::Of(uint8_t(ins.value)));
            return;
        }
        if (op >= 0xC0 && (op & 0x0F) == 0x01) {  // pop
            PopInto(s, op);
            return;
        }
        if (op >= 0xC0 && (op & 0x0F) == 0x05) {  // push
            if (s.stack) {
                const int pair = (op >> 4) & 3;
                s.stack->push_back(pair == 3 ? std::array<Value, 2>{s.reg[A], Value{}}
                                             : std::array<Value, 2>{s.reg[kPairHigh[pair]], s.reg[kPairLow[pair]]});
            }
            return;
        }
        switch (op) {
        case 0x02: Store(s, s.Pair(B, C), s.reg[A], summary); return;
        case 0x12: Store(s, s.Pair(D, E), s.reg[A], summary); return;
        case 0x22:
        case 0x32:
            Store(s, s.Pair(H, L), s.reg[A], summary);
            Step16(s, H, L, op == 0x22 ? 1 : -1);
            return;
        case 0x2A:
        case 0x3A:
            s.reg[A] = {};
            Step16(s, H, L, op == 0x2A ? 1 : -1);
            return;
        case 0xEA: Store(s, ins.value, s.reg[A], summary); return;
        case 0xF8: s.ForgetPair(H, L); return;
        case 0xCB: {
            const uint8_t b1 = uint8_t(ins.value), r = b1 & 7;
            if (r == M || (b1 >= 0x40 && b1 < 0x80))
                return;
            Value& v = s.reg[r];
            if (b1 >= 0x80 && v.IsKnown())
                v = Value::Of(b1 < 0xC0 ? uint8_t(v.v & ~(1 << (b1 >> 3 & 7))) : uint8_t(v.v | 1 << (b1 >> 3 & 7)));
            else
                v = {};
            return;
        }
        case 0x0A: case 0x1A: case 0xF0: case 0xF2: case 0xFA:
        case 0x07: case 0x0F: case 0x17: case 0x1F: case 0x27: case 0x2F:
            s.reg[A] = {};
            return;
        default:
            return;
        }
    }

    void PopInto(State& s, uint8_t op) const
    {
        static constexpr Reg kPairHigh[] = {B, D, H, A};
        static constexpr Reg kPairLow[] = {C, E, L, M};
        const int pair = (op >> 4) & 3;
        std::array<Value, 2> popped{};
        if (s.stack) {
            if (s.stack->empty()) {
                s.stackUnderflow = true;
                popped = {Value{Value::ReturnAddress, 0}, Value{Value::ReturnAddress, 0}};
            } else {
                popped = s.stack->back();
                s.stack->pop_back();
            }
        }
        s.reg[kPairHigh[pair]] = popped[0];
        if (pair != 3)
            s.reg[kPairLow[pair]] = popped[1];
    }

    // --- Routines seen from their callers -----------------------------------

    // Summaries are kept for routines read from the top: one read from
    // inside another stops looking into calls sooner.
    Summary SummaryOf(uint32_t bank, uint16_t pc, int depth = 0)
    {
        const uint32_t key = OffsetOf(bank, pc);
        if (auto it = summaries_.find(key); it != summaries_.end())
            return it->second;
        Summary summary;
        std::vector<std::array<Value, 2>> stack;
        State s;
        for (uint8_t r = 0; r < 8; ++r)
            s.reg[r] = {Value::Entry, r};
        s.stack = &stack;
        int poppedAt = -1;
        for (int n = 0; n < 48; ++n) {
            const uint32_t offset = OffsetOf(bank, pc);
            if (!InRom(offset) || pc >= 0x8000 || Forbidden(offset))
                break;
            const uint32_t available = std::min<uint32_t>(BankEnd(pc) - pc, uint32_t(rom_.size() - offset));
            const Instruction ins = DecodeAt(&rom_[offset], available, pc);
            if (ins.length > available || ins.flow == Flow::Undefined)
                break;
            if (ins.flow == Flow::JumpHl) {
                summary.goesToHl = s.reg[H].kind == Value::Entry && s.reg[H].v == H && s.reg[L].kind == Value::Entry &&
                                   s.reg[L].v == L;
                break;
            }
            // After taking the return address, reading through it means a
            // table follows the call (jumping to it unchanged is a return).
            if (poppedAt >= 0 && ReadsThroughPointer(ins.opcode)) {
                summary.popsReturn = poppedAt < 8 && summary.bankFrom < 0;
                break;
            }
            if (ins.flow == Flow::Return && !ins.conditional)
                break;
            if (ins.flow == Flow::Jump && !ins.conditional) {
                if (ins.target >= 0x8000 || (ins.target >= 0x4000 && pc < 0x4000))
                    break;
                pc = ins.target;
                continue;
            }
            if (ins.flow == Flow::Call || ins.flow == Flow::Rst) {
                // A helper's helpers: what they do with the registers they
                // are given counts as the helper's own. Registers are taken
                // to survive them, as helpers usually save what they use.
                if (depth < 2 && ins.target < 0x8000 && !(ins.target >= 0x4000 && pc < 0x4000)) {
                    const Summary inner = SummaryOf(bank, ins.target, depth + 1);
                    if (inner.bankFrom >= 0 && summary.bankFrom < 0 && !summary.goesToHl)
                        Store(s, inner.bankAddress, s.reg[inner.bankFrom], &summary);
                    const bool hlIsEntry = s.reg[H].kind == Value::Entry && s.reg[H].v == H &&
                                           s.reg[L].kind == Value::Entry && s.reg[L].v == L;
                    if (inner.goesToHl && hlIsEntry && !summary.goesToHl)
                        summary.goesToHl = true;
                    else if (inner.bankFrom >= 0 && summary.goesToHl)
                        summary.restoresBank = true;
                }
                pc = uint16_t(pc + ins.length);
                continue;
            }
            Apply(ins, s, &summary);
            if (s.stackUnderflow && poppedAt < 0)
                poppedAt = n;
            pc = uint16_t(pc + (ins.flow == Flow::Stop ? 2 : ins.length));
        }
        if (depth == 0)
            summaries_.emplace(key, summary);
        return summary;
    }

    // ld a,(hl+), ld e,(hl), ld a,(de)...: a load through a register pair.
    static bool ReadsThroughPointer(uint8_t op)
    {
        return op == 0x0A || op == 0x1A || op == 0x2A || op == 0x3A || (op >= 0x40 && op < 0x80 && op != 0x76 && (op & 7) == M);
    }

    // --- The work list --------------------------------------------------------

    void Push(Level level, Task task) { work_[level].push_back(std::move(task)); }

    void Drain()
    {
        for (;;) {
            int level = 0;
            while (level < kLevels && work_[level].empty())
                ++level;
            if (level == kLevels)
                return;
            Task task = std::move(work_[level].front());
            work_[level].pop_front();
            switch (task.kind) {
            case Task::Code: TraceSegment(task); break;
            case Task::PointerTable: ReadPointerEntry(task); break;
            case Task::JumpTable: ReadJumpEntry(task); break;
            }
        }
    }

    void SeedFromHints()
    {
        if (hints_.Empty())
            return;
        for (uint32_t offset = 0; offset < hints_.flags.size() && offset < rom_.size(); ++offset) {
            if (!(hints_.flags[offset] & kHintStart))
                continue;
            const uint32_t bank = offset / kRomBankSize;
            const uint16_t pc = uint16_t(bank == 0 ? offset : 0x4000 + offset % kRomBankSize);
            Push(kEntryLevel, {Task::Code, bank, pc, 0, false, State{}});
        }
    }

    // --- Segments ---------------------------------------------------------------

    // Decodes from the task's place to the end of its segment and commits
    // it when clean. Returns false when nothing was committed because the
    // bytes could not be code.
    bool TraceSegment(const Task& task)
    {
        const uint32_t bank = task.pc < 0x4000 ? 0 : task.bank;
        uint16_t pc = task.pc;
        const uint32_t end = BankEnd(task.pc);  // segments never run into the next bank
        State s = task.state;
        s.stack = nullptr;
        std::vector<Decoded> segment;
        std::vector<Task> spawned;  // pushed only when the segment is committed
        std::vector<std::pair<uint32_t, LabelKind>> labels;
        int zeros = 0;
        bool clean = true;
        for (;;) {
            const uint32_t offset = OffsetOf(bank, pc);
            if (!InRom(offset) || pc >= end) {
                clean = segment.empty() ? false : !task.speculative;
                break;
            }
            if (map_.role[offset] == ByteRole::Start)
                break;  // joins code already found
            if (map_.role[offset] == ByteRole::Inside || Forbidden(offset)) {
                clean = !task.speculative && !segment.empty();
                break;
            }
            const uint32_t available = std::min<uint32_t>(BankEnd(pc) - pc, uint32_t(rom_.size() - offset));
            Instruction ins = DecodeAt(&rom_[offset], available, pc);
            uint32_t length = ins.length;
            if (ins.flow == Flow::Stop) {
                if (available < 2 || rom_[offset + 1] != 0x00) {
                    clean = false;
                    break;
                }
                length = 2;
            }
            if (ins.flow == Flow::Undefined || length > available || !FreeFor(offset, length)) {
                clean = false;
                break;
            }
            if (task.speculative && !Plausible(ins, zeros)) {
                clean = false;
                break;
            }
            ins.length = uint8_t(length);
            Decoded d{offset, ins, -1};
            const bool ends = Follow(bank, pc, d, s, spawned, labels);
            segment.push_back(d);
            if (ends)
                break;
            pc = uint16_t(pc + length);
        }
        if (!clean || segment.empty())
            return false;
        Commit(segment, labels);
        for (Task& t : spawned) {
            const Level level = t.kind != Task::Code ? kTableLevel : kBranchLevel;
            Push(level, std::move(t));
        }
        return true;
    }

    // Whether the bytes after an instruction's first are free for it. A
    // segment runs forward only, so its own instructions lie behind.
    bool FreeFor(uint32_t offset, uint32_t length) const
    {
        for (uint32_t i = 1; i < length; ++i) {
            const uint32_t o = offset + i;
            if (map_.role[o] != ByteRole::Data || Forbidden(o))
                return false;
        }
        return true;
    }

    // Guessed code must not look like the filler and tiles that decode as
    // instructions too: rst 0x38 (0xFF), runs of nop, ld b,b.
    static bool Plausible(const Instruction& ins, int& zeros)
    {
        zeros = ins.opcode == 0x00 ? zeros + 1 : 0;
        return ins.opcode != 0xFF && ins.opcode != 0x40 && ins.opcode != 0x7F && zeros < 3;
    }

    // Applies one instruction of a segment: its effect on the state, the
    // work it adds. Returns true when the segment ends after it.
    bool Follow(uint32_t bank, uint16_t pc, Decoded& d, State& s, std::vector<Task>& spawned,
                std::vector<std::pair<uint32_t, LabelKind>>& labels)
    {
        const Instruction& ins = d.ins;
        const uint16_t next = uint16_t(pc + ins.length);
        NoteOperandBank(bank, d, s);
        switch (ins.flow) {
        case Flow::Jump:
        case Flow::Call:
        case Flow::Rst: {
            const LabelKind kind = LabelKindOf(ins);
            const int32_t target = Resolve(ins.target, bank, s.selected);
            if (target >= 0 && ins.target < 0x8000) {
                const uint32_t targetOffset = OffsetOf(uint32_t(target), ins.target);
                if (InRom(targetOffset)) {
                    labels.emplace_back(targetOffset, kind);
                    State carried = s;
                    carried.tableBase = -1;
                    spawned.push_back({Task::Code, uint32_t(target), ins.target, 0, false, carried});
                }
            }
            if (ins.flow == Flow::Jump)
                return !ins.conditional;
            return AfterCall(bank, next, ins, target, s, spawned, labels);
        }
        case Flow::Return: return !ins.conditional;
        case Flow::JumpHl: JumpThroughHl(bank, s, spawned, labels); return true;
        default:
            Apply(ins, s, nullptr);
            return false;
        }
    }

    // A call or rst: the callee's summary says whether control comes back
    // after it, to a table after it, or first to an address given in HL.
    bool AfterCall(uint32_t bank, uint16_t next, const Instruction& ins, int32_t target, State& s,
                   std::vector<Task>& spawned, std::vector<std::pair<uint32_t, LabelKind>>& labels)
    {
        Summary summary;
        if (target >= 0 && ins.target < 0x8000 && InRom(OffsetOf(uint32_t(target), ins.target)))
            summary = SummaryOf(uint32_t(target), ins.target);
        if (summary.popsReturn) {
            Task table{Task::PointerTable, bank, next, 0, false, s};
            spawned.push_back(table);
            return true;
        }
        int32_t selected = s.selected;
        if (summary.bankFrom >= 0) {
            if (const auto bankNow = BankWrite(summary.bankAddress, s.reg[summary.bankFrom], s.selected))
                selected = *bankNow;
        } else if (summary.bankConstant >= 0) {
            selected = summary.bankConstant;
        }
        if (summary.goesToHl) {
            if (const auto hl = s.Pair(H, L); hl && *hl < 0x8000) {
                const int32_t far = Resolve(*hl, bank, selected);
                if (far >= 0 && InRom(OffsetOf(uint32_t(far), *hl))) {
                    labels.emplace_back(OffsetOf(uint32_t(far), *hl), LabelKind::Call);
                    State carried;
                    carried.selected = selected;
                    spawned.push_back({Task::Code, uint32_t(far), *hl, 0, false, carried});
                }
            }
        }
        const int32_t before = s.selected;
        s.ForgetRegisters();
        s.selected = summary.restoresBank ? before : selected;
        spawned.push_back({Task::Code, bank, next, 0, false, s});
        return true;
    }

    // jp (hl): to HL when it is known, else into the table the path loaded
    // last, when there is one: jp instructions (as C compilers write a
    // switch) or 16-bit addresses.
    void JumpThroughHl(uint32_t bank, const State& s, std::vector<Task>& spawned,
                       std::vector<std::pair<uint32_t, LabelKind>>& labels)
    {
        if (const auto hl = s.Pair(H, L); hl && *hl < 0x8000) {
            const int32_t target = Resolve(*hl, bank, s.selected);
            if (target >= 0 && InRom(OffsetOf(uint32_t(target), *hl))) {
                labels.emplace_back(OffsetOf(uint32_t(target), *hl), LabelKind::Jp);
                spawned.push_back({Task::Code, uint32_t(target), *hl, 0, false, s});
            }
            return;
        }
        if (s.tableBase < 0 || s.tableBase >= 0x8000)
            return;
        const uint16_t base = uint16_t(s.tableBase);
        const int32_t tableBank = Resolve(base, bank, s.selected);
        if (tableBank < 0 || !InRom(OffsetOf(uint32_t(tableBank), base)))
            return;
        State carried = s;
        carried.ForgetRegisters();
        const Task::Kind kind = rom_[OffsetOf(uint32_t(tableBank), base)] == 0xC3 ? Task::JumpTable : Task::PointerTable;
        spawned.push_back({kind, uint32_t(tableBank), base, 0, false, carried});
    }

    // Records which bank a 0x4000-0x7FFF operand of bank 0 code means.
    void NoteOperandBank(uint32_t bank, Decoded& d, const State& s)
    {
        const Instruction& ins = d.ins;
        const bool address = ins.operand == OperandKind::Word || ins.flow == Flow::Jump;
        const uint16_t value = ins.hasTarget ? ins.target : ins.value;
        if (!address || value < 0x4000 || value >= 0x8000)
            return;
        d.operandBank = Resolve(value, bank, s.selected);
    }

    void Commit(const std::vector<Decoded>& segment, const std::vector<std::pair<uint32_t, LabelKind>>& labels)
    {
        for (const Decoded& d : segment) {
            map_.role[d.offset] = ByteRole::Start;
            for (uint32_t i = 1; i < d.ins.length; ++i)
                map_.role[d.offset + i] = ByteRole::Inside;
            if (d.operandBank >= 0 && d.offset < kRomBankSize)
                map_.operandBank[d.offset] = uint32_t(d.operandBank);
            const bool loadsAddress = d.ins.opcode == 0x01 || d.ins.opcode == 0x11 || d.ins.opcode == 0x21 ||
                                      d.ins.opcode == 0xFA;
            if (loadsAddress && d.ins.value < 0x8000) {
                const int32_t bank = d.ins.value < 0x4000 ? 0 : d.offset >= kRomBankSize ? int32_t(d.offset / kRomBankSize)
                                                                                          : d.operandBank;
                if (bank >= 0 && InRom(OffsetOf(uint32_t(bank), d.ins.value)))
                    loads_.push_back({OffsetOf(uint32_t(bank), d.ins.value), d.offset});
            }
        }
        labels_.insert(labels_.end(), labels.begin(), labels.end());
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
        if (pc + 2u > BankEnd(task.pc) || pc < task.pc)
            return;
        const uint32_t bank = task.pc < 0x4000 ? 0 : task.bank;
        const uint32_t offset = OffsetOf(bank, pc);
        if (!InRom(offset + 1) || !TableByte(offset) || !TableByte(offset + 1))
            return;
        const uint16_t pointer = uint16_t(rom_[offset] | rom_[offset + 1] << 8);
        if (pointer >= 0x8000 || (pointer >= task.pc && pointer < pc + 2u))
            return;
        const int32_t target = Resolve(pointer, bank, task.state.selected);
        if (target < 0 || (bank != 0 && target != 0 && uint32_t(target) != bank))
            return;
        const uint32_t targetOffset = OffsetOf(uint32_t(target), pointer);
        if (!InRom(targetOffset) || map_.role[targetOffset] == ByteRole::Inside || Forbidden(targetOffset))
            return;
        // The entry counts once the bytes it points at are code.
        if (map_.role[targetOffset] != ByteRole::Start) {
            Task code{Task::Code, uint32_t(target), pointer, 0, true, task.state};
            if (!TraceSegment(code))
                return;
        }
        map_.role[offset] = map_.role[offset + 1] = ByteRole::Data;
        map_.why[offset] = map_.why[offset + 1] = DataWhy::PointerTable;
        tableBytes_.push_back(offset);
        if (task.entry == 0)
            labels_.emplace_back(offset, LabelKind::Data);
        labels_.emplace_back(targetOffset, LabelKind::Jp);
        Task more = task;
        more.entry++;
        Push(kTableNextLevel, std::move(more));
    }

    // One more jp nn of a table of jumps.
    void ReadJumpEntry(const Task& task)
    {
        if (task.entry >= kMaxTableEntries)
            return;
        const uint16_t pc = uint16_t(task.pc + 3 * task.entry);
        const uint32_t bank = task.pc < 0x4000 ? 0 : task.bank;
        const uint32_t offset = OffsetOf(bank, pc);
        if (pc < task.pc || pc + 3u > BankEnd(task.pc) || !InRom(offset + 2) || rom_[offset] != 0xC3)
            return;
        if (map_.role[offset] != ByteRole::Start) {
            Task code{Task::Code, bank, pc, 0, true, task.state};
            if (!TraceSegment(code))
                return;
        }
        labels_.emplace_back(offset, task.entry == 0 ? LabelKind::Jp : LabelKind::None);
        Task more = task;
        more.entry++;
        Push(kTableNextLevel, std::move(more));
    }

    bool TableByte(uint32_t offset) const
    {
        return map_.role[offset] == ByteRole::Data && map_.why[offset] != DataWhy::PointerTable && !Forbidden(offset);
    }

    // --- Guesses --------------------------------------------------------------------

    // An address loaded into a register pair and handed to a call is often a
    // routine being registered (ld bc,handler + call register): where such an
    // address is unreached and reads as a clean routine, it is taken as code.
    void GuessFromLoadedAddresses()
    {
        std::vector<std::pair<uint32_t, uint32_t>> loads = loads_;
        for (const auto& [target, from] : loads) {
            if (rom_[from] == 0xFA || map_.role[target] != ByteRole::Data || Forbidden(target) || !FollowedByCall(from))
                continue;
            const uint32_t bank = target / kRomBankSize;
            const uint16_t pc = uint16_t(bank == 0 ? target : 0x4000 + target % kRomBankSize);
            Task guess{Task::Code, bank, pc, 0, true, State{}};
            if (TraceSegment(guess)) {
                labels_.emplace_back(target, LabelKind::Call);
                Drain();
            }
        }
    }

    // Whether the instruction at `from` is followed by a call within two
    // instructions (both decoded already).
    bool FollowedByCall(uint32_t from) const
    {
        uint32_t offset = from;
        for (int n = 0; n < 3; ++n) {
            if (!InRom(offset) || map_.role[offset] != ByteRole::Start)
                return false;
            const uint8_t op = rom_[offset];
            const OpcodeInfo& info = kOpcodeTable[op];
            if (n > 0 && info.flow == Flow::Call && !info.conditional)
                return true;
            offset += op == 0x10 ? 2 : info.length;
        }
        return false;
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

    std::span<const uint8_t> rom_;
    const CodeHints& hints_;
    RomMap& map_;
    uint32_t bankCount_;
    Mbc mbc_ = Mbc::None;
    std::array<std::deque<Task>, kLevels> work_;
    std::unordered_map<uint32_t, Summary> summaries_;
    std::vector<std::pair<uint32_t, LabelKind>> labels_;
    std::vector<std::pair<uint32_t, uint32_t>> loads_;  // data address, instruction that loads it
    std::vector<uint32_t> tableBytes_;
};

// --- The linear sweep ------------------------------------------------------------------

// Every byte decoded in order, bank by bank, as a plain disassembler does:
// the header and long runs of one value stay data, branch targets inside
// the bank or in bank 0 get labels.
void SweepLinearly(std::span<const uint8_t> rom, RomMap& map)
{
    const uint32_t size = uint32_t(rom.size());
    for (uint32_t start = 0; start < size; start += kRomBankSize) {
        const uint32_t end = std::min(size, start + kRomBankSize);
        const uint32_t bank = start / kRomBankSize;
        const uint16_t base = bank == 0 ? 0x0000 : 0x4000;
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
                uint32_t target = UINT32_MAX;
                if (ins.target < 0x4000)
                    target = ins.target;
                else if (bank != 0 && ins.target < 0x8000)
                    target = start + (ins.target - 0x4000);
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

} // namespace

int32_t BankOf(uint16_t address, uint32_t fromBank, int32_t selected)
{
    if (address < 0x4000)
        return 0;
    if (address >= 0x8000)
        return -1;
    if (fromBank != 0)
        return int32_t(fromBank);  // code in a switchable bank sees itself there
    return selected;
}

RomMap AnalyzeRom(std::span<const uint8_t> rom, const CodeHints& hints, const AnalysisOptions& options)
{
    RomMap map;
    map.size = uint32_t(rom.size());
    map.role.assign(rom.size(), ByteRole::Data);
    map.why.assign(rom.size(), DataWhy::Unreached);
    map.label.assign(rom.size(), LabelKind::None);
    if (options.linear) {
        SweepLinearly(rom, map);
        return map;
    }
    for (uint32_t offset = kHeaderStart; offset < kHeaderEnd && offset < map.size; ++offset)
        map.why[offset] = DataWhy::Header;
    static const CodeHints kNone;
    Tracer(rom, hints.flags.size() == rom.size() ? hints : kNone, map).Run();
    return map;
}

} // namespace tovik
