// What the path machine knows on one path (registers, flags, stack pointer, bank, calls), each byte known or not.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/cpu/sm83_effects.h"
#include "gb/memory_map.h"

namespace tovik {

// A byte as the machine knows it.
// Eight bytes: registers, RAM cells and stores are copied on every step.
struct MachineByte {
    bool known = false;
    bool io = false;      // read from (or worked out of) an I/O register: it changes by itself
    uint8_t value = 0;
    bool derived = false;  // only inverted on the way (cpl, xor with a constant) from...
    int32_t origin = -1;  // ...the ROM offset the byte was read from, when it went on unchanged

    static constexpr MachineByte Of(uint8_t v) { return {true, false, v, false, -1}; }
    static constexpr MachineByte Unknown(bool io = false) { return {false, io, 0, false, -1}; }
};
static_assert(sizeof(MachineByte) == 8);

// A stack pointer nobody's program uses: echo RAM. The caller's side of it
// (above) is never written, so what a routine reads there is unknown.
inline constexpr uint16_t kStackBase = 0xFD00;

// A flag: -1 unknown, else 0 or 1.
struct MachineFlags {
    int8_t z = -1, n = -1, h = -1, c = -1;
    bool io = false;  // worked out of something the hardware changes

    static MachineFlags Unknown(bool io) { return {-1, -1, -1, -1, io}; }
    // F as pop af leaves it.
    static MachineFlags Of(uint8_t f)
    {
        return {int8_t(f >> 7 & 1), int8_t(f >> 6 & 1), int8_t(f >> 5 & 1), int8_t(f >> 4 & 1), false};
    }

    bool Known() const { return z >= 0 && n >= 0 && h >= 0 && c >= 0; }
    // F, of the flags known (the others 0).
    uint8_t Byte() const
    {
        return uint8_t(sm83::Flag(sm83::kZ, z > 0) | sm83::Flag(sm83::kN, n > 0) | sm83::Flag(sm83::kH, h > 0) |
                       sm83::Flag(sm83::kC, c > 0));
    }

    // The flags an instruction wrote (`flags` within `written`) over these.
    void Apply(uint8_t flags, uint8_t written, bool fromIo)
    {
        if (written & sm83::kZ)
            z = int8_t((flags & sm83::kZ) != 0);
        if (written & sm83::kN)
            n = int8_t((flags & sm83::kN) != 0);
        if (written & sm83::kH)
            h = int8_t((flags & sm83::kH) != 0);
        if (written & sm83::kC)
            c = int8_t((flags & sm83::kC) != 0);
        io = fromIo;
    }
    void Apply(const sm83::Effect& e, bool fromIo) { Apply(e.flags, e.written, fromIo); }
    void Apply(const sm83::Effect16& e, bool fromIo) { Apply(e.flags, e.written, fromIo); }
};

// One path's machine, apart from RAM (shared by the paths of a start, and
// put back by an undo log when a waiting fork is taken up).
struct MachineState {
    std::array<MachineByte, 8> r{};
    MachineFlags f;
    std::optional<uint16_t> sp = kStackBase;
    uint16_t pc = 0;
    int32_t bank = -1;  // mapped at 0x4000-0x7FFF; -1 unknown
    int8_t bankMode = 0;  // MBC1's banking mode: 0, as at power-on, until the path sets it; -1 unknown
    uint8_t videoBank = 0;
    uint32_t clobber = 0;      // RAM stored before this epoch is forgotten, but the stack
    uint32_t romReads = 0;     // ROM bytes read as data so far
    uint32_t copyReads = 0;    // ... and read back from their copies in RAM
    bool resume = false;       // a fork's waiting way: take the branch at pc
    // The states at the calls that led here (each without its own calls),
    // to give a routine up and go on in its caller.
    std::vector<MachineState> calls;

    std::optional<uint16_t> Pair(int pair) const
    {
        const MachineByte hi = r[kPairHigh[pair]], lo = r[kPairLow[pair]];
        if (!hi.known || !lo.known)
            return std::nullopt;
        return uint16_t(hi.value << 8 | lo.value);
    }

    // The pair as an address, or -1 where not known: cheaper to pass than
    // an optional on the hot path.
    int32_t Address(int pair) const
    {
        const MachineByte hi = r[kPairHigh[pair]], lo = r[kPairLow[pair]];
        return hi.known && lo.known ? int32_t(hi.value << 8 | lo.value) : -1;
    }

    void SetPair(int pair, std::optional<uint16_t> v, bool io = false)
    {
        if (v) {
            r[kPairHigh[pair]] = MachineByte::Of(uint8_t(*v >> 8));
            r[kPairLow[pair]] = MachineByte::Of(uint8_t(*v));
        } else {
            r[kPairHigh[pair]] = MachineByte::Unknown(io);
            r[kPairLow[pair]] = MachineByte::Unknown(io);
        }
    }

    // The stack: from the stack pointer up to where the start found it.
    bool OnStack(uint16_t a) const
    {
        const uint16_t at = sp.value_or(kStackBase);
        const bool ours = at >= kEchoRamStart && at <= kStackBase;
        return a >= at && (ours ? a < kStackBase + 0x100 : a - at < 0x200);
    }
};

} // namespace tovik
