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
    // While `selected` is unknown: the RAM byte whose value a helper wrote
    // to the bank register (pushed for it from there), -1 if none.
    int32_t selectedFrom = -1;
    uint16_t selectedThrough = 0;  // and the bank register it was written to
    std::vector<std::array<Value, 2>> stack;
    std::map<uint16_t, Value> ram;
    // Banks selected before calls that selected one their caller pushed:
    // the call that puts the bank back (from where it was kept) restores the last.
    std::vector<int32_t> savedBanks;
};

// The bytes paths stored at each known place of work RAM: one value, or
// several (-1: more than one, or one not known).
class RamStores {
public:
    void Note(uint16_t address, Value value)
    {
        const int16_t v = value.IsKnown() ? int16_t(value.v) : int16_t(-1);
        const auto [it, added] = seen_.emplace(address, v);
        if (!added && it->second != v)
            it->second = -1;
    }
    // The one value ever stored at `address`, if only one was.
    std::optional<uint8_t> OnlyValue(uint16_t address) const
    {
        const auto it = seen_.find(address);
        return it != seen_.end() && it->second >= 0 ? std::optional<uint8_t>(uint8_t(it->second)) : std::nullopt;
    }

private:
    std::map<uint16_t, int16_t> seen_;
};

// What a path's stores do: select a bank, or leave a byte in RAM that a
// later load on the path gets back; pushes and pops move values. Known words
// the path assembles in RAM go to `words`: perhaps handlers' addresses the
// program installs (the tracer adds pushed ones that a call stores or a
// return goes to).
class PathMemory : public MemoryObserver {
public:
    PathMemory(const BankController& banks, StoredWords& words, PathState& state, RamStores* stores = nullptr)
        : banks_(banks), words_(words), state_(state), stores_(stores)
    {
    }
    void Store(std::optional<uint16_t> address, Value value) override;
    Value Load(uint16_t address) override;
    Value Fetch(uint16_t address) override
    {
        read = address;
        return {};
    }
    // The address the instruction read last, when known.
    std::optional<uint16_t> read;
    void Push(Value high, Value low) override;
    std::array<Value, 2> Pop() override;

private:
    const BankController& banks_;
    StoredWords& words_;
    PathState& state_;
    RamStores* stores_;
};

} // namespace tovik
