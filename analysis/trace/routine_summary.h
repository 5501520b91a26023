// What a routine does with what its caller gives it, read once per routine by following it from its start.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>

#include "analysis/cpu/register_model.h"
#include "analysis/trace/code_origin.h"
#include "gb/bank_controller.h"
#include "hints/code_hints.h"

namespace tovik {

struct Summary {
    bool tableAfterCall = false;   // takes its return address and reads a table there
    bool stringAfterCall = false;  // reads a zero-terminated string there and returns past it
    int8_t bankFrom = -1;          // the register whose given value it writes to the MBC
    uint16_t bankAddress = 0;      // where
    int32_t bankConstant = -1;     // or a bank it selects itself
    int16_t bankWritten = -1;      // or a constant written at bankAddress, whose bank depends on the one before
    RegPair goesTo = kNoPair;      // then jumps to or calls the address given in this pair
    bool throughTable = false;     // jumps through an address loaded from memory
    bool restoresBank = false;     // writes the bank again after that
    uint8_t readsThrough = 0;      // pairs it reads memory through, as given
    uint8_t stores = 0;            // pairs whose given bytes it stores in memory
    uint8_t preserved = 0;         // registers (1 << Reg) it gives back as it got them
};

// A pair's bit in Summary::readsThrough and Summary::stores.
inline uint8_t PairBit(RegPair pair) { return uint8_t(1 << pair); }

// The summaries of a ROM's routines, each read the first time it is asked.
class RoutineSummaries {
public:
    RoutineSummaries(std::span<const uint8_t> rom, const CodeHints& hints, const BankController& banks)
        : rom_(rom), hints_(hints), banks_(banks)
    {
    }

    // The routine at CPU address `pc` of `bank`.
    Summary Of(uint32_t bank, uint16_t pc) { return Of(RomOrigin(bank), pc, 0); }
    // The routine at `pc` of code from `origin`: a routine in a copy run
    // from RAM is read in its copy (its absolute jumps and calls name RAM).
    Summary Of(const Origin& origin, uint16_t pc) { return Of(origin, pc, 0); }

    // Whether a jump or call at `pc` to `target` stays in what `origin`
    // holds: its copy in RAM, or the ROM as seen from `pc`.
    static bool StaysIn(const Origin& origin, uint16_t pc, uint16_t target);

private:
    class Memory;

    Summary Of(const Origin& origin, uint16_t pc, int depth);
    static void JumpInSummary(const RegisterState& s, const Memory& memory, Summary& summary);
    bool CallInSummary(const Origin& origin, uint16_t pc, const Instruction& ins, int depth, RegisterState& s,
                       Memory& memory, Summary& summary);

    std::span<const uint8_t> rom_;
    const CodeHints& hints_;
    BankController banks_;
    std::unordered_map<uint32_t, Summary> cache_;  // by the routine's ROM offset; a copy's with the top bit set
};

} // namespace tovik
