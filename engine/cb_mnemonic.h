// Mnemonics of the 256 instructions behind the prefix byte 0xCB.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tovik {

// Indexed by the byte after 0xCB. Bits 7-6 pick the group (rotate/shift,
// bit, res, set), bits 5-3 the operation or bit number, bits 2-0 the operand
// in the order B C D E H L (HL) A.
inline constexpr std::array<std::string_view, 256> kCbMnemonics = {
    /* 00 */ "rlc B", "rlc C", "rlc D", "rlc E", "rlc H", "rlc L", "rlc (HL)", "rlc A",
    /* 08 */ "rrc B", "rrc C", "rrc D", "rrc E", "rrc H", "rrc L", "rrc (HL)", "rrc A",
    /* 10 */ "rl B", "rl C", "rl D", "rl E", "rl H", "rl L", "rl (HL)", "rl A",
    /* 18 */ "rr B", "rr C", "rr D", "rr E", "rr H", "rr L", "rr (HL)", "rr A",
    /* 20 */ "sla B", "sla C", "sla D", "sla E", "sla H", "sla L", "sla (HL)", "sla A",
    /* 28 */ "sra B", "sra C", "sra D", "sra E", "sra H", "sra L", "sra (HL)", "sra A",
    /* 30 */ "swap B", "swap C", "swap D", "swap E", "swap H", "swap L", "swap (HL)", "swap A",
    /* 38 */ "srl B", "srl C", "srl D", "srl E", "srl H", "srl L", "srl (HL)", "srl A",
    /* 40 */ "bit 0,B", "bit 0,C", "bit 0,D", "bit 0,E", "bit 0,H", "bit 0,L", "bit 0,(HL)", "bit 0,A",
    /* 48 */ "bit 1,B", "bit 1,C", "bit 1,D", "bit 1,E", "bit 1,H", "bit 1,L", "bit 1,(HL)", "bit 1,A",
    /* 50 */ "bit 2,B", "bit 2,C", "bit 2,D", "bit 2,E", "bit 2,H", "bit 2,L", "bit 2,(HL)", "bit 2,A",
    /* 58 */ "bit 3,B", "bit 3,C", "bit 3,D", "bit 3,E", "bit 3,H", "bit 3,L", "bit 3,(HL)", "bit 3,A",
    /* 60 */ "bit 4,B", "bit 4,C", "bit 4,D", "bit 4,E", "bit 4,H", "bit 4,L", "bit 4,(HL)", "bit 4,A",
    /* 68 */ "bit 5,B", "bit 5,C", "bit 5,D", "bit 5,E", "bit 5,H", "bit 5,L", "bit 5,(HL)", "bit 5,A",
    /* 70 */ "bit 6,B", "bit 6,C", "bit 6,D", "bit 6,E", "bit 6,H", "bit 6,L", "bit 6,(HL)", "bit 6,A",
    /* 78 */ "bit 7,B", "bit 7,C", "bit 7,D", "bit 7,E", "bit 7,H", "bit 7,L", "bit 7,(HL)", "bit 7,A",
    /* 80 */ "res 0,B", "res 0,C", "res 0,D", "res 0,E", "res 0,H", "res 0,L", "res 0,(HL)", "res 0,A",
    /* 88 */ "res 1,B", "res 1,C", "res 1,D", "res 1,E", "res 1,H", "res 1,L", "res 1,(HL)", "res 1,A",
    /* 90 */ "res 2,B", "res 2,C", "res 2,D", "res 2,E", "res 2,H", "res 2,L", "res 2,(HL)", "res 2,A",
    /* 98 */ "res 3,B", "res 3,C", "res 3,D", "res 3,E", "res 3,H", "res 3,L", "res 3,(HL)", "res 3,A",
    /* A0 */ "res 4,B", "res 4,C", "res 4,D", "res 4,E", "res 4,H", "res 4,L", "res 4,(HL)", "res 4,A",
    /* A8 */ "res 5,B", "res 5,C", "res 5,D", "res 5,E", "res 5,H", "res 5,L", "res 5,(HL)", "res 5,A",
    /* B0 */ "res 6,B", "res 6,C", "res 6,D", "res 6,E", "res 6,H", "res 6,L", "res 6,(HL)", "res 6,A",
    /* B8 */ "res 7,B", "res 7,C", "res 7,D", "res 7,E", "res 7,H", "res 7,L", "res 7,(HL)", "res 7,A",
    /* C0 */ "set 0,B", "set 0,C", "set 0,D", "set 0,E", "set 0,H", "set 0,L", "set 0,(HL)", "set 0,A",
    /* C8 */ "set 1,B", "set 1,C", "set 1,D", "set 1,E", "set 1,H", "set 1,L", "set 1,(HL)", "set 1,A",
    /* D0 */ "set 2,B", "set 2,C", "set 2,D", "set 2,E", "set 2,H", "set 2,L", "set 2,(HL)", "set 2,A",
    /* D8 */ "set 3,B", "set 3,C", "set 3,D", "set 3,E", "set 3,H", "set 3,L", "set 3,(HL)", "set 3,A",
    /* E0 */ "set 4,B", "set 4,C", "set 4,D", "set 4,E", "set 4,H", "set 4,L", "set 4,(HL)", "set 4,A",
    /* E8 */ "set 5,B", "set 5,C", "set 5,D", "set 5,E", "set 5,H", "set 5,L", "set 5,(HL)", "set 5,A",
    /* F0 */ "set 6,B", "set 6,C", "set 6,D", "set 6,E", "set 6,H", "set 6,L", "set 6,(HL)", "set 6,A",
    /* F8 */ "set 7,B", "set 7,C", "set 7,D", "set 7,E", "set 7,H", "set 7,L", "set 7,(HL)", "set 7,A",
};

// The text for the byte after the prefix, 4 to 10 characters, no spaces around.
constexpr std::string_view CbMnemonic(uint8_t b)
{
    return kCbMnemonics[b];
}

} // namespace tovik
