// A routine's summary: its instructions followed from its start, loops left by their last exit seen.
#include "analysis/trace/routine_summary.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "analysis/trace/code_origin.h"
#include "engine/instruction.h"

namespace tovik {
namespace {

// A routine is summarised over at most this many instructions.
constexpr int kSummarySteps = 64;
// A routine that takes its return address this early reads a table after the call.
constexpr int kEarlyPop = 8;

RegPair PairOf(Reg reg)
{
    return reg == B || reg == C ? kBC : reg == D || reg == E ? kDE : reg == H || reg == L ? kHL : kNoPair;
}

// Registers whose entry values `s` still holds.
uint8_t PreservedRegisters(const RegisterState& s)
{
    uint8_t mask = 0;
    for (Reg r : {B, C, D, E, H, L, A})
        if (s.reg[r] == Value::EntryOf(r))
            mask |= uint8_t(1 << r);
    return mask;
}

} // namespace

// What a routine being summarised does to memory and the stack.
class RoutineSummaries::Memory : public MemoryObserver {
public:
    Memory(const BankController& banks, Summary& summary) : banks_(banks), summary_(summary) {}

    void Store(std::optional<uint16_t> address, Value value) override
    {
        if (value.kind == Value::Entry && PairOf(Reg(value.v)) != kNoPair)
            summary_.stores |= PairBit(PairOf(Reg(value.v)));
        if (!address || !banks_.IsBankRegister(*address))
            return;
        if (summary_.goesTo != kNoPair) {
            summary_.restoresBank = true;
        } else if (value.kind == Value::Entry && summary_.bankFrom < 0) {
            summary_.bankFrom = int8_t(value.v);
            summary_.bankAddress = *address;
        } else if (value.IsKnown() && summary_.bankFrom < 0) {
            summary_.bankConstant = banks_.Write(*address, value.v, -1);
            summary_.bankWritten = summary_.bankConstant < 0 ? value.v : -1;
            if (summary_.bankWritten >= 0)
                summary_.bankAddress = *address;
        }
    }
    void Read(RegPair, Value high, Value low) override
    {
        const RegPair given = GivenPair(high, low);
        if (given != kNoPair)
            summary_.readsThrough |= PairBit(given);
        if (high.kind == Value::ReturnAddress)
            readReturn = true;
        if (popped)
            readAfterPop = true;
    }
    // The return address put back unread is a peek; put back after
    // reading through it, it has moved past what was read.
    void Push(Value high, Value low) override
    {
        if (high.kind == Value::ReturnAddress && low.kind == Value::ReturnAddress)
            (readReturn ? pushedAdvanced : pushedBack) = true;
        stack.push_back({high, low});
    }
    std::array<Value, 2> Pop() override
    {
        if (stack.empty()) {
            popped = true;
            return {Value::Return(), Value::Return()};
        }
        const auto top = stack.back();
        stack.pop_back();
        return top;
    }

    static RegPair GivenPair(Value high, Value low)
    {
        RegisterState s;
        s.SetPair(kHL, high, low);
        return s.EntryPair(kHL);
    }

    std::vector<std::array<Value, 2>> stack;
    bool popped = false;
    bool pushedBack = false;
    bool pushedAdvanced = false;
    bool readReturn = false;
    bool readAfterPop = false;

private:
    const BankController& banks_;
    Summary& summary_;
};

bool RoutineSummaries::StaysIn(const Origin& origin, uint16_t pc, uint16_t target)
{
    if (origin.IsCopy())
        return target >= origin.base && target < origin.end;
    return target < kRomSpaceEnd && !(target >= 0x4000 && pc < 0x4000);
}

Summary RoutineSummaries::Of(const Origin& origin, uint16_t pc, int depth)
{
    constexpr uint32_t kCopyKey = 0x80000000;  // above any ROM offset: a copy's summaries apart from the ROM's
    const uint32_t key = origin.IsCopy() ? (origin.Locate(pc, rom_.size()) | kCopyKey) : OffsetOf(origin.bank, pc);
    if (auto it = cache_.find(key); it != cache_.end())
        return it->second;
    Summary summary;
    Memory memory(banks_, summary);
    RegisterState s = RegisterState::AtEntry();
    std::vector<uint16_t> visited, exits;
    int poppedAt = -1;
    uint8_t preserved = 0xFF;
    bool returns = false;
    for (int n = 0; n < kSummarySteps; ++n) {
        const uint32_t offset = origin.Locate(pc, rom_.size());
        if (offset == UINT32_MAX || ClosedToCode(hints_, offset))
            break;
        const uint32_t available = std::min<uint32_t>(origin.SpaceEnd(pc) - pc, uint32_t(rom_.size() - offset));
        const Instruction ins = DecodeAt(&rom_[offset], available, pc);
        if (ins.length > available || ins.flow == Flow::Undefined)
            break;
        visited.push_back(pc);
        const uint16_t next = uint16_t(pc + (ins.flow == Flow::Stop ? 2 : ins.length));
        if (ins.flow == Flow::JumpHl) {
            JumpInSummary(s, memory, summary);
            break;
        }
        if (ins.flow == Flow::Return) {
            // What the caller gets back: the registers kept on every way out.
            preserved &= memory.stack.empty() ? PreservedRegisters(s) : 0;
            returns = true;
            if (ins.conditional) {
                pc = next;
                continue;
            }
            // push hl + ret: a jump to what was pushed.
            if (!memory.stack.empty() && memory.stack.back()[0].kind == Value::ReturnAddress && memory.pushedAdvanced)
                summary.stringAfterCall = true;
            break;
        }
        if (ins.flow == Flow::Jump) {
            const bool inside = StaysIn(origin, pc, ins.target);
            if (ins.conditional) {
                if (inside && std::find(visited.begin(), visited.end(), ins.target) == visited.end())
                    exits.push_back(ins.target);
                pc = next;
                continue;
            }
            if (!inside)
                break;
            pc = ins.target;
            while (std::find(visited.begin(), visited.end(), pc) != visited.end()) {
                if (exits.empty())
                    goto done;
                pc = exits.back();  // a loop: leave it by its last exit
                exits.pop_back();
            }
            continue;
        }
        if (ins.flow == Flow::Call || ins.flow == Flow::Rst) {
            if (!CallInSummary(origin, pc, ins, depth, s, memory, summary))
                break;
            pc = next;
            continue;
        }
        ApplyInstruction(ins, s, memory);
        if (memory.popped && poppedAt < 0)
            poppedAt = n;
        pc = next;
    }
done:
    summary.preserved = returns && !summary.stringAfterCall && summary.goesTo == kNoPair ? preserved : 0;
    summary.tableAfterCall = poppedAt >= 0 && poppedAt < kEarlyPop && !memory.pushedBack &&
                             memory.readAfterPop && !summary.stringAfterCall;
    if (depth == 0)
        cache_.emplace(key, summary);
    return summary;
}

void RoutineSummaries::JumpInSummary(const RegisterState& s, const Memory& memory, Summary& summary)
{
    const RegPair given = s.EntryPair(kHL);
    if (given != kNoPair && summary.goesTo == kNoPair)
        summary.goesTo = given;
    else if (s.IsReturnAddress(kHL))
        summary.stringAfterCall = memory.readReturn;
    else if (given == kNoPair)
        summary.throughTable = true;
}

// A helper's helpers: what they do with the registers they are given
// counts as the helper's own. Registers are taken to survive them, as
// helpers usually save what they use. False when the call does not come
// back.
bool RoutineSummaries::CallInSummary(const Origin& origin, uint16_t pc, const Instruction& ins, int depth,
                                     RegisterState& s, Memory& memory, Summary& summary)
{
    if (depth >= 2 || !StaysIn(origin, pc, ins.target))
        return true;
    const Summary inner = Of(origin, ins.target, depth + 1);
    if (inner.tableAfterCall)
        return false;
    for (RegPair p : {kBC, kDE, kHL}) {
        const RegPair given = s.EntryPair(p);
        if ((inner.readsThrough & PairBit(p)) && given != kNoPair)
            summary.readsThrough |= PairBit(given);
        if ((inner.readsThrough & PairBit(p)) && s.IsReturnAddress(p))
            memory.readReturn = true;
        if ((inner.stores & PairBit(p)) && given != kNoPair)
            summary.stores |= PairBit(given);
    }
    if (inner.bankFrom >= 0)
        memory.Store(inner.bankAddress, s.reg[inner.bankFrom]);
    else if ((inner.bankConstant >= 0 || inner.bankWritten >= 0) && summary.bankFrom < 0 && summary.goesTo == kNoPair) {
        summary.bankConstant = inner.bankConstant;
        summary.bankWritten = inner.bankWritten;
        if (inner.bankWritten >= 0)
            summary.bankAddress = inner.bankAddress;
    }
    const RegisterState given = s;
    for (Reg r : {B, C, D, E, H, L, A})
        if (!(inner.preserved & (1 << r)) && inner.goesTo == kNoPair)
            s.reg[r] = {};
    // A return address read through by a helper that does not give the
    // pair back comes back moved past what it read (a string printer).
    for (RegPair p : {kBC, kDE, kHL})
        if ((inner.readsThrough & PairBit(p)) && given.IsReturnAddress(p) && inner.goesTo == kNoPair)
            s.SetPair(p, Value::Return(), Value::Return());
    if (inner.goesTo != kNoPair && summary.goesTo == kNoPair) {
        const RegPair pair = given.EntryPair(inner.goesTo);
        if (pair != kNoPair)
            summary.goesTo = pair;
        else if (!given.IsReturnAddress(inner.goesTo))
            summary.throughTable = true;
    } else if (inner.goesTo != kNoPair && inner.bankFrom >= 0) {
        summary.restoresBank = true;
    }
    return true;
}

} // namespace tovik
