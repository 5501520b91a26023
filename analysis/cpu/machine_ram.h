// RAM as the path machine's paths stored it, with the undo log that puts it back for a waiting fork.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "analysis/cpu/machine_state.h"

namespace tovik {

// One array for all the paths of a start, each byte stamped with the start
// and the epoch of its store, so that a new start or a store through an
// unknown pointer forgets it at once.
class MachineRam {
public:
    // The places a store may keep: cartridge RAM up, past video RAM.
    static constexpr size_t kPlaces = 0x10000 - kCartridgeRamStart;

    MachineRam() : memory_(std::make_unique<Cell[]>(kPlaces)), loggedIn_(std::make_unique<uint16_t[]>(kPlaces)) {}

    // A new start: everything stored before is forgotten at once. Returns
    // the start's epoch.
    uint32_t NewStart()
    {
        start_ = ++epoch_;
        ClearUndo();
        return start_;
    }

    // A new epoch: what was stored before it is forgotten by a path whose
    // clobber is set to it (a store through an unknown pointer).
    uint32_t NewEpoch() { return ++epoch_; }

    // The byte at `a` as path `s` knows it, or nullptr when this start never
    // stored there or `s` forgot it.
    const MachineByte* Find(const MachineState& s, uint16_t a) const
    {
        if (a < kCartridgeRamStart)
            return nullptr;
        const Cell& cell = memory_[a - kCartridgeRamStart];
        if (cell.start != start_ || (cell.stamp < s.clobber && !s.OnStack(a)))
            return nullptr;
        return &cell.value;
    }

    // Whether `v` stored at `a` for path `s` would be there already, known, the same.
    bool Same(const MachineState& s, uint16_t a, MachineByte v) const
    {
        if (a < kCartridgeRamStart)
            return false;
        const Cell& cell = memory_[a - kCartridgeRamStart];
        const bool valid = cell.start == start_ && (cell.stamp >= s.clobber || s.OnStack(a));
        return valid && cell.value.known == v.known && cell.value.value == v.value && cell.value.origin == v.origin &&
               v.known;
    }

    // The epoch NewEpoch will hand out: no byte is stamped with it yet.
    uint32_t NextEpoch() const { return epoch_ + 1; }

    // Stores `v` at `a` for path `s`, logged for an undo while forks wait.
    // Returns whether the byte was already there, known, the same.
    bool Store(const MachineState& s, uint16_t a, MachineByte v, bool logged)
    {
        if (a < kCartridgeRamStart)
            return false;
        const bool same = Same(s, a, v);
        Cell& cell = memory_[a - kCartridgeRamStart];
        uint16_t& logGeneration = loggedIn_[a - kCartridgeRamStart];
        if (logged && logGeneration != generation_) {
            undo_.emplace_back(a, cell);
            logGeneration = generation_;
        }
        cell = {v, start_, s.clobber};
        return same;
    }

    // Where a fork leaves RAM, for an Undo to put it back to. Between two
    // marks only the first store at each address is logged: the later ones
    // are undone by it (a loop storing over the same bytes logs them once).
    size_t Mark()
    {
        NextGeneration();
        return undo_.size();
    }

    // RAM put back as it was when the undo log held `to` entries.
    void Undo(size_t to)
    {
        while (undo_.size() > to) {
            memory_[undo_.back().first - kCartridgeRamStart] = undo_.back().second;
            undo_.pop_back();
        }
        NextGeneration();
    }

    void ClearUndo()
    {
        undo_.clear();
        NextGeneration();
    }

private:
    // A byte of RAM: what was stored, by which start, in which epoch.
    struct Cell {
        MachineByte value;
        uint32_t start = 0;
        uint32_t stamp = 0;
    };

    std::unique_ptr<Cell[]> memory_;  // by address less kCartridgeRamStart
    void NextGeneration()
    {
        if (++generation_ == 0) {  // round: no address is taken as logged
            std::fill_n(loggedIn_.get(), kPlaces, uint16_t(0));
            generation_ = 1;
        }
    }

    std::unique_ptr<uint16_t[]> loggedIn_;  // by address: the generation its first store was logged in
    std::vector<std::pair<uint16_t, Cell>> undo_;  // RAM as it was before each store, while forks wait
    uint16_t generation_ = 1;  // changes at each mark and undo
    uint32_t epoch_ = 0;  // the last epoch handed out
    uint32_t start_ = 0;
};

} // namespace tovik
