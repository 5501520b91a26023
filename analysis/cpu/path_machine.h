// The program run along its paths from one place of its code, with only
// what the code itself makes known: constants, ROM bytes, what it stored on
// the way (RAM, the stack, the bank it selected). Everything else is
// unknown. A branch on an unknown forks both ways while forks are left; a
// backward branch on what the hardware says (waiting for the screen) is
// taken as the wait being over, and a forward one with no fork left falls
// through; a routine that cannot go on is given up as if it had run unseen
// (anything but the stack may have changed) and its caller goes on. The
// machine tells the stores into video RAM and to I/O registers that its
// user's filter keeps, with the ROM byte a stored value was read from where
// it went there unchanged: a copy of tiles is seen by what it does, whatever
// the shape of its loops, however its arguments travel (registers, the
// stack, RAM, a table walked). Code the program copied into RAM runs there,
// as the ROM bytes it was copied from.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "analysis/cpu/machine_state.h"
#include "analysis/map/rom_map.h"
#include "gb/bank_controller.h"

namespace tovik {

// One store the program made, in the order of the path.
struct MachineStore {
    uint32_t romReads;  // ROM bytes read as data on the path before it
    uint16_t address;
    uint8_t videoBank;  // CGB rVBK for video RAM
    int32_t bank;       // the ROM bank mapped then; -1 unknown
    MachineByte value;
    uint32_t copyReads = 0;  // ROM bytes read back from their copies in RAM before it
    bool placeKnown = true;  // false: a ROM byte stored where nothing tells (`address` 0)
};

// Which stores into video RAM (0x8000-0x9FFF) and I/O registers
// (0xFF00-0xFF7F) the machine tells of; each ROM byte stored at a place
// not known is told too, as such.
using StoreFilter = bool (*)(uint16_t address);

struct MachineLimits {
    uint32_t steps = 400'000;  // instructions over all the paths of one start
    uint32_t paths = 24;       // paths followed from one start
    uint32_t forksPerPlace = 2;
    uint32_t depth = 12;       // calls followed inside each other
};

class MachineRam;
struct DecodedCode;

// The pieces of 1 << kBits ROM bytes whose roles in the map a run reads,
// each added once to `pieces` until the next watch begins.
struct PieceWatch {
    static constexpr uint32_t kBits = 8;
    std::vector<uint32_t>* pieces = nullptr;  // null: not watched
    std::vector<uint32_t> last;               // by piece: the watch that added it last
    uint32_t watch = 0;
    uint32_t recent = UINT32_MAX;  // the piece looked at last in this watch: most steps stay in one

    void Look(uint32_t offset)
    {
        const uint32_t piece = offset >> kBits;
        if (piece == recent)
            return;
        recent = piece;
        if (last[piece] != watch) {
            last[piece] = watch;
            pieces->push_back(piece);
        }
    }
};

class PathMachine {
public:
    PathMachine(std::span<const uint8_t> rom, const RomMap& map, StoreFilter keep);
    ~PathMachine();

    // Runs from the instruction at ROM offset `start` (a routine's entry),
    // with nothing known of the registers or RAM; the bank mapped is the
    // start's own outside bank 0. Each path that ends is handed to
    // `onPath` with the stores the filter keeps, in order. `steps` is
    // decreased by the instructions run. Returns how many ROM bytes were
    // stored at places not known.
    //
    // With a `seed`, every byte nothing tells (RAM never written, the
    // registers at the start, what a routine run unseen leaves) is taken
    // for a small number drawn from the seed instead: a copy whose source
    // and length come out the same under two seeds depends on none of
    // them, whatever its destination.
    uint32_t Run(uint32_t start, const MachineLimits& limits, uint64_t& steps,
                 const std::function<void(std::span<const MachineStore>)>& onPath, uint32_t seed = 0);

    // From now on, each piece of the ROM whose role in the map a run reads
    // is added to `pieces`, once until the next call; null: no more. What
    // the runs find holds on another map where those pieces' roles are the same.
    void WatchPieces(std::vector<uint32_t>* pieces);

    // Per ROM byte: whether it lies in an instruction some run without a
    // seed went through (code, as far as the machine saw), from the runs
    // made while `recording` (by default).
    const std::vector<bool>& Ran() const { return ran_; }
    // Takes over `ran` (one per ROM byte) as what was run so far; gives
    // back the machine's.
    void SwapRan(std::vector<bool>& ran);
    void RecordRan(bool recording) { recording_ = recording; }
    // Instructions interpreted so far, over all runs: those counted in
    // `steps` less those replayed.
    uint64_t Interpreted() const { return interpreted_; }

private:
    std::span<const uint8_t> rom_;
    const RomMap& map_;
    StoreFilter keep_;
    BankController banks_;
    std::unique_ptr<MachineRam> ram_;
    std::unique_ptr<DecodedCode> code_;
    std::vector<MachineStore> stores_;  // of the path being followed
    PieceWatch watch_;
    std::vector<bool> ran_;
    bool recording_ = true;
    uint64_t interpreted_ = 0;
    std::vector<uint64_t> lastWrite_;  // by address less kCartridgeRamStart: storeCount_ at its last store into RAM
    uint64_t storeCount_ = 0;
};

} // namespace tovik
