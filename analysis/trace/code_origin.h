// Where code's bytes come from, a ROM bank or a copy in RAM, and which ROM byte each of its addresses reads.
#pragma once

#include <cstdint>

#include "gb/rom_place.h"

namespace tovik {

// Code at CPU addresses in `bank`, or a copy of ROM bytes at [base, end).
struct Origin {
    uint32_t bank = 0;
    int64_t source = -1;  // ROM offset of the copy's first byte; -1: not a copy
    uint16_t base = 0;
    uint16_t end = 0;
    bool bounded = false;  // a copy whose length is known

    bool IsCopy() const { return source >= 0; }

    // The ROM offset that code at `pc` is read from in a ROM of `romSize`
    // bytes; UINT32_MAX where it reads no ROM byte.
    uint32_t Locate(uint16_t pc, uint64_t romSize) const
    {
        uint64_t offset;
        if (IsCopy()) {
            if (pc < base || pc >= end)
                return UINT32_MAX;
            offset = uint64_t(source) + (pc - base);
        } else {
            if (pc >= kRomSpaceEnd)
                return UINT32_MAX;
            offset = OffsetOf(bank, pc);
        }
        return offset < romSize ? uint32_t(offset) : UINT32_MAX;
    }

    // The CPU address past the last one a segment starting at `pc` may use.
    uint32_t SpaceEnd(uint16_t pc) const
    {
        if (IsCopy())
            return end;
        return pc < kSwitchableStart ? kSwitchableStart : kRomSpaceEnd;
    }

    // The bank whose point of view code at `pc` has: code run from RAM
    // sees 0x4000-0x7FFF as bank 0 code does.
    uint32_t ViewBank(uint16_t pc) const { return IsCopy() || pc < kSwitchableStart ? 0 : bank; }
};

inline Origin RomOrigin(uint32_t bank) { return {bank, -1, 0, 0}; }

} // namespace tovik
