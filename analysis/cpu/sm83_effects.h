// The SM83's instruction effects on known values, its register fields and stack order: what every model of the CPU applies.
#pragma once

#include <cstdint>

namespace tovik {

// Registers in encoding order: b c d e h l (hl) a. M stands for (hl).
enum Reg : uint8_t { B, C, D, E, H, L, M, A };

enum RegPair : int8_t { kNoPair = -1, kBC = 0, kDE = 1, kHL = 2 };

inline constexpr Reg kPairHigh[] = {B, D, H};
inline constexpr Reg kPairLow[] = {C, E, L};

namespace sm83 {

// --- The fields of an opcode ------------------------------------------------------------

// Bits 5-3: the register ld r,r', ld r,n, inc r and dec r write; the ALU
// operation of 0x80-0xBF and alu a,n; the CB page's operation or bit number.
constexpr uint8_t TargetField(uint8_t op) { return (op >> 3) & 7; }
// Bits 2-0: the register ld r,r' and the ALU read, and that of the CB page.
constexpr uint8_t SourceField(uint8_t op) { return op & 7; }
// Bits 5-4: the pair of ld rr,nn, inc rr, dec rr, add hl,rr (bc de hl sp)
// and of push and pop (bc de hl af).
constexpr uint8_t PairField(uint8_t op) { return (op >> 4) & 3; }
// Bits 4-3 of a conditional jump, call or return: nz z nc c.
constexpr uint8_t ConditionField(uint8_t op) { return (op >> 3) & 3; }

// --- Flags ---------------------------------------------------------------------------

// The flags as F holds them; its low four bits are always 0.
inline constexpr uint8_t kZ = 0x80, kN = 0x40, kH = 0x20, kC = 0x10;
inline constexpr uint8_t kAllFlags = kZ | kN | kH | kC;

constexpr uint8_t Flag(uint8_t flag, bool set) { return set ? flag : 0; }

// What an instruction leaves: a value and the flags in `written`; the
// other flags keep what they held.
struct Effect {
    uint8_t value = 0;
    uint8_t flags = 0;  // in F's layout, only within `written`
    uint8_t written = 0;
};

struct Effect16 {
    uint16_t value = 0;
    uint8_t flags = 0;
    uint8_t written = 0;
};

// F after an instruction that wrote `flags` (within `written`) over `before`.
constexpr uint8_t FlagsAfter(uint8_t before, uint8_t flags, uint8_t written)
{
    return uint8_t((before & ~written) | (flags & written));
}

// --- The ALU ---------------------------------------------------------------------------

enum AluOp : uint8_t { kAdd, kAdc, kSub, kSbc, kAnd, kXor, kOr, kCp };

constexpr bool TakesCarry(uint8_t aluOp) { return aluOp == kAdc || aluOp == kSbc; }

// a op x; `carry` counts for adc and sbc only. cp leaves a and sets the
// flags of sub.
constexpr Effect Alu(uint8_t aluOp, uint8_t a, uint8_t x, bool carry)
{
    const int c = TakesCarry(aluOp) && carry;
    int result = 0;
    uint8_t f = 0;
    switch (aluOp) {
    case kAdd:
    case kAdc:
        result = a + x + c;
        f = Flag(kH, (a & 15) + (x & 15) + c > 15) | Flag(kC, result > 0xFF);
        break;
    case kSub:
    case kSbc:
    case kCp:
        result = a - x - c;
        f = kN | Flag(kH, (a & 15) - (x & 15) - c < 0) | Flag(kC, result < 0);
        break;
    case kAnd: result = a & x; f = kH; break;
    case kXor: result = a ^ x; break;
    default: result = a | x; break;
    }
    f |= Flag(kZ, uint8_t(result) == 0);
    return {aluOp == kCp ? a : uint8_t(result), f, kAllFlags};
}

// inc r (delta 1) and dec r (delta -1): the carry is kept.
constexpr Effect IncDec(uint8_t v, int delta)
{
    const uint8_t result = uint8_t(v + delta);
    const bool half = delta > 0 ? (v & 15) == 15 : (v & 15) == 0;
    return {result, uint8_t(Flag(kZ, result == 0) | Flag(kN, delta < 0) | Flag(kH, half)), kZ | kN | kH};
}

// --- Rotates, shifts and bits ----------------------------------------------------------

// The CB page's first quarter, by bits 5-3.
enum ShiftOp : uint8_t { kRlc, kRrc, kRl, kRr, kSla, kSra, kSwap, kSrl };

constexpr bool ShiftTakesCarry(uint8_t shiftOp) { return shiftOp == kRl || shiftOp == kRr; }

// A rotate or shift of the CB page; `carry` is what rl and rr take in.
constexpr Effect Shift(uint8_t shiftOp, uint8_t x, bool carry)
{
    const int c = carry;
    uint8_t result = 0;
    bool out = false;
    switch (shiftOp) {
    case kRlc: result = uint8_t(x << 1 | x >> 7); out = x >> 7; break;
    case kRrc: result = uint8_t(x >> 1 | x << 7); out = x & 1; break;
    case kRl: result = uint8_t(x << 1 | c); out = x >> 7; break;
    case kRr: result = uint8_t(x >> 1 | c << 7); out = x & 1; break;
    case kSla: result = uint8_t(x << 1); out = x >> 7; break;
    case kSra: result = uint8_t(x >> 1 | (x & 0x80)); out = x & 1; break;
    case kSwap: result = uint8_t(x << 4 | x >> 4); break;
    default: result = uint8_t(x >> 1); out = x & 1; break;
    }
    return {result, uint8_t(Flag(kZ, result == 0) | Flag(kC, out)), kAllFlags};
}

// rlca rrca rla rra (opcode bits 4-3: rlc rrc rl rr): as the CB page's on
// a, but Z is always cleared.
constexpr Effect RotateA(uint8_t shiftOp, uint8_t a, bool carry)
{
    Effect e = Shift(shiftOp, a, carry);
    e.flags &= uint8_t(~kZ);
    return e;
}

// bit n,r: Z tells the bit clear; the carry is kept.
constexpr Effect Bit(uint8_t bit, uint8_t v)
{
    return {v, uint8_t(Flag(kZ, !(v >> bit & 1)) | kH), kZ | kN | kH};
}

constexpr uint8_t Res(uint8_t bit, uint8_t v) { return uint8_t(v & ~(1 << bit)); }
constexpr uint8_t Set(uint8_t bit, uint8_t v) { return uint8_t(v | 1 << bit); }

// --- The accumulator and the carry -----------------------------------------------------

// daa: a made decimal again after an add or a sub of two decimal bytes, by
// the N, H and C that instruction left in `f`. N is kept.
constexpr Effect Daa(uint8_t a, uint8_t f)
{
    uint8_t result = a;
    bool carry = f & kC;
    if (!(f & kN)) {
        if (carry || a > 0x99) {
            result = uint8_t(result + 0x60);
            carry = true;
        }
        if ((f & kH) || (a & 0x0F) > 9)
            result = uint8_t(result + 0x06);
    } else {
        if (carry)
            result = uint8_t(result - 0x60);
        if (f & kH)
            result = uint8_t(result - 0x06);
    }
    return {result, uint8_t(Flag(kZ, result == 0) | Flag(kC, carry)), kZ | kH | kC};
}

constexpr Effect Cpl(uint8_t a) { return {uint8_t(~a), kN | kH, kN | kH}; }
constexpr Effect Scf() { return {0, kC, kN | kH | kC}; }
// ccf: the carry `f` holds, turned over.
constexpr Effect Ccf(uint8_t f) { return {0, Flag(kC, !(f & kC)), kN | kH | kC}; }

// --- 16 bits and the stack -------------------------------------------------------------

// add hl,rr: H and C out of bits 11 and 15; Z is kept.
constexpr Effect16 AddHl(uint16_t hl, uint16_t rr)
{
    const uint32_t sum = uint32_t(hl) + rr;
    return {uint16_t(sum), uint8_t(Flag(kH, (hl & 0xFFF) + (rr & 0xFFF) > 0xFFF) | Flag(kC, sum > 0xFFFF)),
            kN | kH | kC};
}

// sp + e, signed, as add sp,e and ld hl,sp+e work it out: H and C out of
// the unsigned add of the low byte, Z and N cleared.
constexpr Effect16 SpPlus(uint16_t sp, uint8_t e)
{
    return {uint16_t(sp + int8_t(e)),
            uint8_t(Flag(kH, (sp & 15) + (e & 15) > 15) | Flag(kC, (sp & 0xFF) + e > 0xFF)), kAllFlags};
}

// A push (of a pair, or of the return address by call and rst) takes the
// stack pointer down by two and stores the high byte at the new pointer
// + 1, then the low byte at the new pointer; a pop (and ret) reads them
// back from there and takes the pointer up by two.
constexpr uint16_t Pushed(uint16_t sp) { return uint16_t(sp - 2); }
constexpr uint16_t Popped(uint16_t sp) { return uint16_t(sp + 2); }

// F as pop af leaves it: the low four bits stay 0.
constexpr uint8_t PoppedFlags(uint8_t low) { return low & kAllFlags; }

} // namespace sm83
} // namespace tovik
