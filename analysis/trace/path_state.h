// What a path carries while it is followed (registers, bank, pushes, bytes in RAM) and how memory changes it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "analysis/cpu/register_model.h"
#include "analysis/trace/ram_handlers.h"
#include "gb/bank_controller.h"

namespace tovik {

// A path's registers, the ROM bank it has selected (-1: unknown), what its
// routine has pushed so far, and the bytes it stored at known places in RAM
// since its last call (a counter kept in HRAM, read back as a bank number),
// and the banks kept by calls that push one.
struct PathState {
    RegisterState regs;
    int32_t selected = -1;
    std::vector<std::array<Value, 2>> stack;
    std::map<uint16_t, Value> ram;
    // Banks selected before calls that selected one their caller pushed:
    // the call that puts the bank back (from where it was kept) restores the last.
    std::vector<int32_t> savedBanks;
};

// What a path's stores do: select a bank, or leave a byte in RAM that a
// later load on the path gets back; pushes and pops move values. Known words
// the path assembles in RAM go to `words`: perhaps handlers' addresses the
// program installs (the tracer adds pushed ones that a call stores or a
// return goes to).
class PathMemory : public MemoryObserver {
public:
    PathMemory(const BankController& banks, StoredWords& words, PathState& state)
        : banks_(banks), words_(words), state_(state)
    {
    }
    void Store(std::optional<uint16_t> address, Value value) override;
    Value Load(uint16_t address) override;
    void Push(Value high, Value low) override;
    std::array<Value, 2> Pop() override;

private:
    const BankController& banks_;
    StoredWords& words_;
    PathState& state_;
};

} // namespace tovik
