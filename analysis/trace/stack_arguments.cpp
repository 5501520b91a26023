// Playing a routine with the words its caller pushed: the stack pointer is
// known, so arguments read back through it (ld hl,sp+n ; ld a,(hl+)) keep
// their values.
#include "analysis/trace/stack_arguments.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "analysis/cpu/register_model.h"
#include "engine/instruction.h"
#include "gb/memory_map.h"
#include "gb/rom_place.h"

namespace tovik {
namespace {

// Instructions played over all ways, calls into helpers included.
constexpr int kMaxSteps = 256;
// Ways a routine's tests are taken, at most.
constexpr int kMaxForks = 16;
// The played stack lives where no program keeps anything (0xFEA0-0xFEFF
// is not usable), so its bytes never pass for the program's RAM.
constexpr uint16_t kStackTop = 0xFF00;
constexpr uint16_t kStackBottom = 0xFEA0;
// The return address to the caller, as the routine finds it on the stack.
constexpr uint16_t kCallerReturn = 0x0000;

class Played : public MemoryObserver {
public:
    Played(const InlineView& view, std::span<const uint16_t> pushed) : view_(&view), pushed_(pushed.begin(), pushed.end())
    {
        for (uint16_t word : pushed)
            PushWord(word);
        PushWord(kCallerReturn);
    }

    Played(const InlineView& view, std::span<const std::optional<uint8_t>> bytes, std::span<const uint16_t> words)
        : view_(&view), pushed_(words.begin(), words.end())
    {
        for (const std::optional<uint8_t>& byte : bytes) {
            sp = uint16_t(sp - 1);
            Put(sp, byte ? Value::Of(*byte) : Value{});
        }
        PushWord(kCallerReturn);
    }

    uint16_t sp = kStackTop;
    bool bankPushed = false;  // a marker byte of the caller's pushes written to the bank register

    // Bytes that stand for the caller's pushes when their values are not wanted.
    static constexpr uint8_t kMarker = 0xE8;
    static bool IsMarker(uint8_t byte) { return (byte & 0xF8) == kMarker; }

    void Store(std::optional<uint16_t> address, Value value) override
    {
        if (!address || !value.IsKnown())
            return;
        if (view_->isBankRegister && view_->isBankRegister(*address) && IsMarker(value.v))
            bankPushed = true;
        bytes_[*address] = value.v;
        if (!OnStack(*address) && IsWorkRam(*address))
            stored_.insert(*address);
    }
    Value Load(uint16_t address) override { return Fetch(address); }
    Value Fetch(uint16_t address) override
    {
        if (const auto it = bytes_.find(address); it != bytes_.end())
            return Value::Of(it->second);
        if (address < kRomSpaceEnd)
            if (const auto byte = view_->byteAt(address))
                return Value::Of(*byte);
        return {};
    }
    void Read(RegPair, Value high, Value low) override
    {
        if (high.IsKnown() && low.IsKnown())
            readThrough_.insert(uint16_t(high.v << 8 | low.v));
    }
    void Push(Value high, Value low) override
    {
        sp = uint16_t(sp - 2);
        Put(uint16_t(sp + 1), high);
        Put(sp, low);
    }
    std::array<Value, 2> Pop() override
    {
        const std::array<Value, 2> top = {Fetch(uint16_t(sp + 1)), Fetch(sp)};
        sp = uint16_t(sp + 2);
        return top;
    }

    void PushWord(uint16_t word) { Push(Value::Of(uint8_t(word >> 8)), Value::Of(uint8_t(word))); }
    bool StackLost() const { return sp < kStackBottom || sp > kStackTop; }

    // The pushed words stored whole in RAM (low byte, high byte after it),
    // into `stored`; the addresses read through, into `read`.
    void Tell(std::set<uint16_t>& stored, std::set<uint16_t>& read) const
    {
        for (uint16_t word : pushed_)
            for (uint16_t at : stored_)
                if (bytes_.at(at) == uint8_t(word) && stored_.count(uint16_t(at + 1)) &&
                    bytes_.at(uint16_t(at + 1)) == uint8_t(word >> 8))
                    stored.insert(word);
        read.insert(readThrough_.begin(), readThrough_.end());
    }

private:
    static bool OnStack(uint16_t address) { return address >= kStackBottom && address < kStackTop; }
    void Put(uint16_t address, Value value)
    {
        if (value.IsKnown())
            bytes_[address] = value.v;
        else
            bytes_.erase(address);
    }

    const InlineView* view_;
    std::vector<uint16_t> pushed_;
    std::map<uint16_t, uint8_t> bytes_;  // the stack and the RAM the routine wrote
    std::set<uint16_t> stored_;          // RAM addresses stored to, outside the stack
    std::set<uint16_t> readThrough_;     // addresses read through a register pair
};

// The instructions that use the stack pointer as a value, played with the
// one the routine has; false when it cannot be followed (ld sp,nn: a stack
// of its own).
bool StackPointerInstruction(const Instruction& ins, RegisterState& s, Played& played)
{
    const int8_t e = int8_t(ins.value & 0xFF);
    switch (ins.opcode) {
    case 0xF8: s.SetPair(kHL, uint16_t(played.sp + e)); return true;  // ld hl,sp+e
    case 0xE8: played.sp = uint16_t(played.sp + e); return true;      // add sp,e
    case 0x33: played.sp = uint16_t(played.sp + 1); return true;      // inc sp
    case 0x3B: played.sp = uint16_t(played.sp - 1); return true;      // dec sp
    case 0x39:                                                        // add hl,sp
        if (const auto hl = s.Pair(kHL))
            s.SetPair(kHL, uint16_t(*hl + played.sp));
        else
            s.ForgetPair(kHL);
        return true;
    case 0xF9:  // ld sp,hl
        if (const auto hl = s.Pair(kHL)) {
            played.sp = *hl;
            return true;
        }
        return false;
    case 0x31: return false;  // ld sp,nn
    default: break;
    }
    ApplyInstruction(ins, s, played);
    return true;
}

// One way through the routine: a test whose outcome is not known is taken
// both ways, each way once round a loop.
struct Way {
    Played played;
    RegisterState s;
    uint16_t pc;
    std::set<uint16_t> visited;
};

// Plays the instruction at `way.pc` and moves it on; a conditional jump
// or return goes on at the next instruction and gives the place it may go
// to instead; nullopt where the way ends (the routine returns to its
// caller, jumps through HL, or does what cannot be followed).
std::optional<uint16_t> Step(const InlineView& view, Way& way)
{
    uint8_t bytes[3];
    for (uint16_t i = 0; i < 3; ++i)
        bytes[i] = view.byteAt(uint16_t(way.pc + i)).value_or(0);
    if (!view.byteAt(way.pc))
        return std::nullopt;
    const Instruction ins = DecodeAt(bytes, 3, way.pc);
    const uint16_t next = uint16_t(way.pc + ins.length);
    switch (ins.flow) {
    case Flow::Call:
    case Flow::Rst:
        if (ins.conditional) {
            way.pc = next;
            return next;
        }
        way.played.PushWord(next);  // into the helper: its stores count
        way.pc = ins.target;
        return way.pc;
    case Flow::Return: {
        if (ins.conditional) {
            way.pc = next;
            return next;
        }
        const auto back = way.played.Pop();
        if (!back[0].IsKnown() || !back[1].IsKnown())
            return std::nullopt;
        way.pc = uint16_t(back[0].v << 8 | back[1].v);
        if (way.pc == kCallerReturn)
            return std::nullopt;
        return way.pc;
    }
    case Flow::Jump:
        way.pc = ins.conditional ? next : ins.target;
        return ins.conditional ? ins.target : way.pc;
    case Flow::Next:
    case Flow::Halt:
        if (!StackPointerInstruction(ins, way.s, way.played))
            return std::nullopt;
        way.pc = next;
        return way.pc;
    default:  // jp (hl), stop, an undefined opcode
        return std::nullopt;
    }
}

// Plays every way through `routine` from `start`, each handed to `done` when it ends.
template <typename Done>
void PlayWays(const InlineView& view, uint16_t routine, Played start, Done done)
{
    std::vector<Way> ways{{std::move(start), RegisterState{}, routine, {}}};
    int steps = 0, forks = 0;
    while (!ways.empty()) {
        Way way = std::move(ways.back());
        ways.pop_back();
        while (steps++ < kMaxSteps && !way.played.StackLost() && way.visited.insert(way.pc).second) {
            const auto step = Step(view, way);
            if (!step)
                break;
            if (*step != way.pc && forks < kMaxForks) {  // the branch taken, as a way of its own
                ++forks;
                Way taken = way;
                taken.pc = *step;
                ways.push_back(std::move(taken));
            }
        }
        done(way.played);
    }
}

} // namespace

std::vector<uint16_t> StoredPushedWords(const InlineView& view, uint16_t routine,
                                        std::span<const std::optional<uint8_t>> bytes, std::span<const uint16_t> words)
{
    std::set<uint16_t> stored, read;
    PlayWays(view, routine, Played(view, bytes, words), [&](const Played& played) { played.Tell(stored, read); });
    std::vector<uint16_t> found;
    for (uint16_t word : stored)
        if (!read.count(word))
            found.push_back(word);
    return found;
}

bool SelectsPushedBank(const InlineView& view, uint16_t routine)
{
    // Four words of marker bytes: a byte, a word or a far pointer handed.
    const uint16_t marker = uint16_t(Played::kMarker << 8 | Played::kMarker);
    const uint16_t pushed[] = {uint16_t(marker + 0x0707), uint16_t(marker + 0x0505), uint16_t(marker + 0x0303),
                               uint16_t(marker + 0x0101)};
    bool selects = false;
    PlayWays(view, routine, Played(view, pushed), [&](const Played& played) { selects = selects || played.bankPushed; });
    return selects;
}

std::vector<uint16_t> StoredPushedWords(const InlineView& view, uint16_t routine, std::span<const uint16_t> pushed)
{
    std::set<uint16_t> stored, read;
    PlayWays(view, routine, Played(view, pushed), [&](const Played& played) { played.Tell(stored, read); });
    std::vector<uint16_t> words;
    for (uint16_t word : stored)
        if (!read.count(word))
            words.push_back(word);
    return words;
}

} // namespace tovik
