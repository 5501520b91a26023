// What the registers hold along one path of the program, as far as straight
// reading of the instructions tells: enough to see a constant bank number
// written to the MBC, an address loaded before a jump through HL, or a
// routine passing on what its caller gave it. Memory is not modelled here; an
// observer hears of every read through a register pair, load from a known
// address, store, push and pop.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "analysis/cpu/sm83_effects.h"
#include "engine/instruction.h"

namespace tovik {

// A register's content: nothing known, a value, what a register held when
// the routine being summarised was entered, or its return address.
struct Value {
    enum Kind : uint8_t { Unknown, Known, Entry, ReturnAddress };
    Kind kind = Unknown;
    uint8_t v = 0;  // Known: the value; Entry: the register

    static constexpr Value Of(uint8_t value) { return {Known, value}; }
    static constexpr Value EntryOf(Reg reg) { return {Entry, uint8_t(reg)}; }
    static constexpr Value Return() { return {ReturnAddress, 0}; }
    constexpr bool IsKnown() const { return kind == Known; }
    constexpr bool operator==(const Value&) const = default;
};

struct RegisterState {
    std::array<Value, 8> reg{};
    int32_t tableBase = -1;  // the address last loaded by ld hl,nn or ld de,nn
    // A table's address built in A, low byte first: add a,low ; ld l,a ;
    // adc a,high ; sub l ; ld h,a (-1: no such byte seen).
    int16_t builtLow = -1;
    int16_t builtHigh = -1;
    // The carry the instruction before left, when it was a rotate or shift of
    // a known value (sla c ; rl b: a word doubled); -1 otherwise.
    int8_t carry = -1;

    std::optional<uint16_t> Pair(RegPair pair) const;
    void SetPair(RegPair pair, uint16_t value);
    void SetPair(RegPair pair, Value high, Value low);
    void ForgetPair(RegPair pair);
    // The pair whose entry values the registers of `pair` hold, if any.
    RegPair EntryPair(RegPair pair) const;
    bool IsReturnAddress(RegPair pair) const;
    // Everything forgotten: what a call to an unknown routine leaves.
    void Forget() { *this = RegisterState{}; }
    // Every register holding its own entry value.
    static RegisterState AtEntry();
};

// Hears what an instruction does to memory and the stack.
class MemoryObserver {
public:
    virtual ~MemoryObserver() = default;
    // A byte stored at `address` (nullopt: an address not known).
    virtual void Store(std::optional<uint16_t> address, Value value) = 0;
    // A read through a register pair holding `high`:`low`.
    virtual void Read(RegPair, Value, Value) {}
    // What a load from a known address gives (ld a,(nn), ldh a,(n)).
    virtual Value Load(uint16_t) { return {}; }
    // What a read through a register pair holding a known address gives.
    virtual Value Fetch(uint16_t) { return {}; }
    virtual void Push(Value, Value) {}
    // What a pop takes off the stack: high, low.
    virtual std::array<Value, 2> Pop() { return {}; }
};

// Applies an instruction that is not a jump, call or return to `state`.
void ApplyInstruction(const Instruction& ins, RegisterState& state, MemoryObserver& memory);

} // namespace tovik
