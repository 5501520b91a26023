// The path machine's forks (the ways that wait, how often each branch forked) and the loops that come round unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "analysis/cpu/machine_state.h"

namespace tovik {

class PathForks {
public:
    // A way not yet followed: the state at a branch, to be taken, with the
    // places in the undo log and the stores where it left the path.
    struct Fork {
        MachineState state;
        size_t undo, stores;
    };

    PathForks(uint32_t forksPerPlace, uint32_t paths) : forksPerPlace_(forksPerPlace), paths_(paths) {}

    // Counts a fork of the branch at ROM offset `place`; false when its
    // forks are spent.
    bool MayFork(uint32_t place)
    {
        uint32_t& forks = forks_[place];
        if (forks >= forksPerPlace_)
            return false;
        ++forks;
        return true;
    }

    // Keeps `s` to be followed later while paths are left; false when none is.
    bool Wait(const MachineState& s, size_t undo, size_t stores)
    {
        if (pathsStarted_ >= paths_)
            return false;
        ++pathsStarted_;
        pending_.push_back({s, undo, stores});
        return true;
    }

    bool Waiting() const { return !pending_.empty(); }

    // The way that waited last, taken off the stack.
    Fork Take()
    {
        Fork fork = std::move(pending_.back());
        pending_.pop_back();
        return fork;
    }

    // The last state seen at a backward jump: where, the state's hash, and
    // the count of stores made then.
    struct Loop {
        uint16_t pc = 0;
        uint64_t hash = 0;
        uint64_t writes = 0;
    };
    static constexpr size_t kLoops = 8;  // jumps remembered, by pc
    static size_t SlotOf(uint16_t pc) { return pc % kLoops; }

    // Whether the path is at the backward jump at pc in the same state as
    // the last time, with `writes` stores made the same both times; `now`
    // gets what is remembered of the jump from here on.
    bool Stuck(const MachineState& s, uint64_t writes, Loop& now)
    {
        uint64_t h = uint64_t(s.sp.value_or(0)) << 32 ^ uint64_t(uint32_t(s.bank)) << 16 ^ s.pc;
        for (const MachineByte& b : s.r)
            h = h * 0x100000001B3ull ^ (b.known ? 0x100u | b.value : 0u);
        h = h * 0x100000001B3ull ^ uint64_t(uint8_t(s.f.z) | uint8_t(s.f.c) << 8);
        Loop& loop = loops_[SlotOf(s.pc)];
        const bool same = loop.pc == s.pc && loop.hash == h && loop.writes == writes;
        loop = {s.pc, h, writes};
        now = loop;
        return same;
    }

    // What a replayed routine left remembered of a jump.
    void Remember(const Loop& loop) { loops_[SlotOf(loop.pc)] = loop; }

private:
    uint32_t forksPerPlace_;
    uint32_t paths_;
    std::vector<Fork> pending_;
    std::unordered_map<uint32_t, uint32_t> forks_;  // per place of a branch
    std::array<Loop, kLoops> loops_{};
    uint32_t pathsStarted_ = 1;
};

} // namespace tovik
