// The plain disassembler's view of a ROM, kept for --linear: every byte
// decoded in order, without following the program.
#pragma once

#include <cstdint>
#include <span>

#include "analysis/map/rom_map.h"
#include "engine/instruction.h"

namespace tovik {

// The label a branch gives its target.
inline LabelKind LabelKindOf(const Instruction& ins)
{
    if (ins.flow != Flow::Jump)
        return LabelKind::Call;  // call and rst
    return kOpcodeTable[ins.opcode].relative ? LabelKind::Jr : LabelKind::Jp;
}

// Fills `map` (sized, all data) bank by bank: the header and long runs of
// one value stay data, every other byte is decoded; branch targets inside
// the bank or in bank 0 get labels.
void SweepLinearly(std::span<const uint8_t> rom, RomMap& map);

} // namespace tovik
