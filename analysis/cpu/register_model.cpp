// What each SM83 instruction does to the register model, by the shared effects on the values it knows.
#include "analysis/cpu/register_model.h"

#include "gb/memory_map.h"

namespace tovik {

std::optional<uint16_t> RegisterState::Pair(RegPair pair) const
{
    const Value high = reg[kPairHigh[pair]], low = reg[kPairLow[pair]];
    if (!high.IsKnown() || !low.IsKnown())
        return std::nullopt;
    return uint16_t(high.v << 8 | low.v);
}

void RegisterState::SetPair(RegPair pair, uint16_t value)
{
    SetPair(pair, Value::Of(uint8_t(value >> 8)), Value::Of(uint8_t(value)));
}

void RegisterState::SetPair(RegPair pair, Value high, Value low)
{
    reg[kPairHigh[pair]] = high;
    reg[kPairLow[pair]] = low;
}

void RegisterState::ForgetPair(RegPair pair)
{
    SetPair(pair, Value{}, Value{});
}

RegPair RegisterState::EntryPair(RegPair pair) const
{
    const Value high = reg[kPairHigh[pair]], low = reg[kPairLow[pair]];
    for (RegPair p : {kBC, kDE, kHL})
        if (high == Value::EntryOf(kPairHigh[p]) && low == Value::EntryOf(kPairLow[p]))
            return p;
    return kNoPair;
}

bool RegisterState::IsReturnAddress(RegPair pair) const
{
    return reg[kPairHigh[pair]].kind == Value::ReturnAddress && reg[kPairLow[pair]].kind == Value::ReturnAddress;
}

RegisterState RegisterState::AtEntry()
{
    RegisterState state;
    for (uint8_t r = 0; r < 8; ++r)
        state.reg[r] = Value::EntryOf(Reg(r));
    return state;
}

namespace {

// a op operand for the eight ALU operations, where both are known; the
// flags are not modelled, so neither is what adc and sbc take in.
Value Alu(uint8_t operation, Value a, Value operand)
{
    if (operation == sm83::kCp)  // cp leaves a alone
        return a;
    if (!a.IsKnown() || !operand.IsKnown() || sm83::TakesCarry(operation))
        return {};
    return Value::Of(sm83::Alu(operation, a.v, operand.v, false).value);
}

// inc rr / dec rr; a return address stays one (reading past inline data).
void Step(RegisterState& s, RegPair pair, int delta)
{
    if (const auto v = s.Pair(pair))
        s.SetPair(pair, uint16_t(*v + delta));
    else if (!s.IsReturnAddress(pair))
        s.ForgetPair(pair);
}

// A byte read through `pair`: what the observer says is there when the
// pair is known.
Value ReadThrough(const RegisterState& s, RegPair pair, MemoryObserver& memory)
{
    memory.Read(pair, s.reg[kPairHigh[pair]], s.reg[kPairLow[pair]]);
    const auto address = s.Pair(pair);
    return address ? memory.Fetch(*address) : Value{};
}

void LoadRegister(RegisterState& s, uint8_t op, MemoryObserver& memory)
{
    const uint8_t dst = sm83::TargetField(op), src = sm83::SourceField(op);
    if (dst == M) {
        memory.Store(s.Pair(kHL), s.reg[src]);
        return;
    }
    if (src == M) {
        s.reg[dst] = ReadThrough(s, kHL, memory);
        return;
    }
    s.reg[dst] = s.reg[src];
}

// The rotates and shifts of the CB page on a known value; rl and rr take in
// the carry when the instruction before left one known.
void CbInstruction(RegisterState& s, uint8_t b1, int8_t carryIn, MemoryObserver& memory)
{
    const uint8_t r = sm83::SourceField(b1), bit = sm83::TargetField(b1);
    if (r == M) {
        memory.Read(kHL, s.reg[H], s.reg[L]);
        return;
    }
    if (b1 >= 0x40 && b1 < 0x80)  // bit n,r
        return;
    Value& v = s.reg[r];
    if (!v.IsKnown()) {
        v = {};
    } else if (b1 >= 0x80) {
        v = Value::Of(b1 < 0xC0 ? sm83::Res(bit, v.v) : sm83::Set(bit, v.v));
    } else if (sm83::ShiftTakesCarry(bit) && carryIn < 0) {
        v = {};
    } else {
        const sm83::Effect e = sm83::Shift(bit, v.v, carryIn > 0);
        v = Value::Of(e.value);
        s.carry = int8_t((e.flags & sm83::kC) != 0);
    }
}

} // namespace

// An index in A added to a constant address a byte at a time (the index
// not known): the address is the constant, the base of a table.
void BuildTableAddress(RegisterState& s, uint8_t op, uint8_t n)
{
    if (op == 0xC6 && !s.reg[A].IsKnown()) {  // add a,n
        s.builtLow = n;
        s.builtHigh = -1;
    } else if (op == 0xCE && s.builtLow >= 0) {  // adc a,n
        s.builtHigh = n;
    }
}

void ApplyInstruction(const Instruction& ins, RegisterState& s, MemoryObserver& memory)
{
    const uint8_t op = ins.opcode;
    const int8_t carryIn = s.carry;
    s.carry = -1;
    if (op == 0x76)  // halt
        return;
    if (op >= 0x40 && op < 0x80) {
        if (op == 0x67 && s.builtHigh >= 0)  // ld h,a: the built address is in HL
            s.tableBase = s.builtHigh << 8 | s.builtLow;
        LoadRegister(s, op, memory);
        return;
    }
    if (op >= 0x80 && op < 0xC0) {
        const uint8_t src = sm83::SourceField(op);
        if (op == 0xAF || op == 0x97) {  // xor a, sub a
            s.reg[A] = Value::Of(0);
            return;
        }
        if (src == M)
            memory.Read(kHL, s.reg[H], s.reg[L]);
        s.reg[A] = Alu(sm83::TargetField(op), s.reg[A], src == M ? Value{} : s.reg[src]);
        return;
    }
    if (op < 0x40) {
        const RegPair pair = RegPair(sm83::PairField(op));  // bc de hl (sp for 0x3X)
        const bool isSp = (op >> 4) == 3;
        switch (op & 0x0F) {
        case 0x01:  // ld rr,nn
            if (!isSp) {
                s.SetPair(pair, ins.value);
                if (pair != kBC)
                    s.tableBase = ins.value;
            }
            return;
        case 0x03:
        case 0x0B:  // inc rr, dec rr
            if (!isSp)
                Step(s, pair, (op & 0x0F) == 0x03 ? 1 : -1);
            return;
        case 0x09: {  // add hl,rr
            const auto hl = s.Pair(kHL);
            const auto rr = isSp ? std::nullopt : s.Pair(pair);
            if (hl && rr)
                s.SetPair(kHL, sm83::AddHl(*hl, *rr).value);
            else
                s.ForgetPair(kHL);
            return;
        }
        default: break;
        }
        const uint8_t r = sm83::TargetField(op);
        switch (sm83::SourceField(op)) {
        case 4:
        case 5:  // inc r, dec r
            if (r == M)
                memory.Read(kHL, s.reg[H], s.reg[L]);
            else
                s.reg[r] = s.reg[r].IsKnown() ? Value::Of(sm83::IncDec(s.reg[r].v, sm83::SourceField(op) == 4 ? 1 : -1).value)
                                              : Value{};
            return;
        case 6:  // ld r,n
            if (r == M)
                memory.Store(s.Pair(kHL), Value::Of(uint8_t(ins.value)));
            else
                s.reg[r] = Value::Of(uint8_t(ins.value));
            return;
        default: break;
        }
        switch (op) {
        case 0x02: memory.Store(s.Pair(kBC), s.reg[A]); return;
        case 0x12: memory.Store(s.Pair(kDE), s.reg[A]); return;
        case 0x22:
        case 0x32:
            memory.Store(s.Pair(kHL), s.reg[A]);
            Step(s, kHL, op == 0x22 ? 1 : -1);
            return;
        case 0x0A: s.reg[A] = ReadThrough(s, kBC, memory); return;
        case 0x1A: s.reg[A] = ReadThrough(s, kDE, memory); return;
        case 0x2A:
        case 0x3A:
            s.reg[A] = ReadThrough(s, kHL, memory);
            Step(s, kHL, op == 0x2A ? 1 : -1);
            return;
        case 0x07: case 0x0F:  // rlca, rrca: as rlc a, rrc a
            s.reg[A] = s.reg[A].IsKnown() ? Value::Of(sm83::RotateA(sm83::TargetField(op), s.reg[A].v, false).value)
                                          : Value{};
            return;
        case 0x2F:  // cpl
            s.reg[A] = s.reg[A].IsKnown() ? Value::Of(sm83::Cpl(s.reg[A].v).value) : Value{};
            return;
        case 0x17: case 0x1F: case 0x27:
            s.reg[A] = {};
            return;
        default:
            return;
        }
    }
    if ((op & 0x0F) == 0x01 || (op & 0x0F) == 0x05) {  // pop, push
        const int pair = sm83::PairField(op);
        if ((op & 0x0F) == 0x05) {
            if (pair == 3)
                memory.Push(s.reg[A], Value{});
            else
                memory.Push(s.reg[kPairHigh[pair]], s.reg[kPairLow[pair]]);
            return;
        }
        const std::array<Value, 2> popped = memory.Pop();
        if (pair == 3)
            s.reg[A] = popped[0];
        else
            s.SetPair(RegPair(pair), popped[0], popped[1]);
        return;
    }
    if (sm83::SourceField(op) == 6) {  // alu a,n
        BuildTableAddress(s, op, uint8_t(ins.value));
        s.reg[A] = Alu(sm83::TargetField(op), s.reg[A], Value::Of(uint8_t(ins.value)));
        return;
    }
    switch (op) {
    case 0xE0: memory.Store(HighPage(ins.value), s.reg[A]); return;
    case 0xE2:
        memory.Store(s.reg[C].IsKnown() ? std::optional<uint16_t>(HighPage(s.reg[C].v)) : std::nullopt, s.reg[A]);
        return;
    case 0xEA: memory.Store(ins.value, s.reg[A]); return;
    case 0xF0: s.reg[A] = memory.Load(HighPage(ins.value)); return;
    case 0xF2: s.reg[A] = s.reg[C].IsKnown() ? memory.Load(HighPage(s.reg[C].v)) : Value{}; return;
    case 0xFA: s.reg[A] = memory.Load(ins.value); return;
    case 0xF8: s.ForgetPair(kHL); return;
    case 0xCB: CbInstruction(s, uint8_t(ins.value), carryIn, memory); return;
    default: return;
    }
}

} // namespace tovik
