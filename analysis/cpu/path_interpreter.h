// One SM83 instruction at a time on one path of the path machine: its reads, stores, bank and control.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/cpu/machine_ram.h"
#include "analysis/cpu/machine_state.h"
#include "analysis/cpu/path_forks.h"
#include "analysis/cpu/path_machine.h"
#include "analysis/map/rom_map.h"
#include "engine/instruction.h"
#include "gb/bank_controller.h"

namespace tovik {

// The instructions fetched so far (a few thousand places, the last one met
// at each slot): a start runs the same loops over and over. Each is kept
// by its CPU address and what else decides its ROM offset, with what the
// map says of that offset, so that a step finds all it needs in one place.
// Kept by the machine over all its starts, whose map does not change.
struct DecodedCode {
    struct Entry {
        uint64_t tag = UINT64_MAX;  // the CPU address and FetchKey of the bank state; UINT64_MAX: empty
        uint32_t at = 0;            // ROM offset
        bool rom = false;           // the address reads the ROM at `at`
        uint8_t runs = 0;           // kRuns, kRunsGuessing: an instruction a path runs, without or with a seed
        uint32_t marked = 0;        // the `ran` it was marked in, 0: none
        Instruction ins{};
    };
    // An instruction the analysis found, not cut by the end of its bank or
    // the ROM; without a seed, also data the analysis did not reach.
    static constexpr uint8_t kRuns = 1, kRunsGuessing = 2;
    static constexpr uint32_t kSlots = 4096;
    std::vector<Entry> entries = std::vector<Entry>(kSlots);
    uint32_t ran = 1;  // names the `ran` vector now recorded into; changes with it
};

// Runs the instructions the analysis found only, on known and unknown
// bytes; a branch on an unknown forks where the forks allow.
class PathInterpreter {
public:
    PathInterpreter(std::span<const uint8_t> rom, const RomMap& map, const BankController& banks,
                    const MachineLimits& limits, MachineRam& ram, PathForks& forks, StoreFilter keep,
                    std::vector<MachineStore>& stores, uint32_t seed)
        : rom_(rom), map_(map), banks_(banks), limits_(limits), ram_(ram), forks_(forks), keep_(keep), stores_(stores),
          seed_(seed)
    {
    }

    // The routine control is in cannot go on: its caller goes on after the
    // call as if it had run unseen.
    void GiveUp(MachineState& s);

    // What the machine takes an unknown byte for, `key` naming it: unknown,
    // or with a seed, a small number other than 0 (the same for the same
    // key: 0 would skip what a test for "any" guards).
    MachineByte Guess(uint32_t key) const;

    // Runs the path on, each instruction taken from `budget` and `steps`; a
    // routine that cannot go on is given up. Returns true after a step that
    // entered a routine or left the calls below `closeBelow` deep (`on`:
    // whether that step went on), false when the path ended or the
    // instructions ran out.
    bool Walk(MachineState& s, uint32_t& budget, uint64_t& steps, size_t closeBelow, bool& on);

    // ROM bytes stored at places not known so far.
    uint32_t Lost() const { return lost_; }

    // Tells `watch` each place whose role in the map is read.
    void Watch(PieceWatch* watch) { watch_ = watch; }

    // Marks in `ran` (one per ROM byte) the bytes of each instruction run
    // without a seed.
    void Record(std::vector<bool>* ran) { ran_ = ran; }
    // --- Routines whose runs the machine may replay ----------------------------------

    // Whether the last step entered a routine, and from where.
    bool TakeEntry(uint16_t& site, uint16_t& next)
    {
        if (!entered_)
            return false;
        entered_ = false;
        site = entrySite_, next = entryNext_;
        return true;
    }

    // Stores into RAM at one address, as a replay makes them again: the
    // first (whether it changed anything depends on RAM before), or the last
    // of those after it, standing for `stores` of which `sames` changed
    // nothing. `epoch` counts the epochs begun in the routine before it.
    struct RamStore {
        uint16_t address, sp;
        MachineByte value;
        uint32_t epoch;
        uint32_t stores = 1, sames = 0;
        bool first = true;
    };
    struct Counts {
        uint64_t writes = 0;
        uint32_t lost = 0, epochs = 0, ramStores = 0, sames = 0;
    };
    Counts CountsNow() const { return {writes_, lost_, epochs_, ramStores_, sames_}; }

    // A backward jump a routine's run came to, by its slot among those
    // remembered: the first time and the last, the stores counted from the
    // routine's entry.
    struct LoopTouch {
        PathForks::Loop first, last;
    };

    // A byte of RAM a routine read that was there before it was entered
    // (but its return address): where, what it read, the stack pointer
    // and the epochs begun in the routine before.
    struct RamRead {
        uint16_t address, sp;
        MachineByte value;
        uint32_t epoch;
        uint64_t written;  // the count of stores at its last store then
    };

    // The routine just entered, whose return address is at `sp`, is
    // watched: whether it depends on anything but its entry state and the
    // RAM it read (forks, the backward jumps remembered before it).
    void Open(uint16_t sp)
    {
        open_.push_back(
            {*storeCount_, ramLog_.size(), loopLog_.size(), readLog_.size(), writes_, epochs_, sp, false});
    }
    // The innermost routine watched has ended: whether its run depends on
    // its entry state and `reads` alone, and then its stores into RAM in
    // `stores` and the backward jumps it came to in `loops`.
    bool Close(std::vector<RamStore>& stores, std::vector<LoopTouch>& loops, std::vector<RamRead>& reads);
    void CloseAll()
    {
        open_.clear();
        ramLog_.clear();
        loopLog_.clear();
        readLog_.clear();
    }
    // What to track a store's place in the order of stores with: by
    // address less kCartridgeRamStart, the count of stores at its last one.
    void Track(std::vector<uint64_t>* lastWrite, uint64_t* storeCount) { lastWrite_ = lastWrite, storeCount_ = storeCount; }

    // A routine's run again, from a state whose clobber is `clobber`: its
    // stores into RAM, `epochs` epochs begun, and the counts besides.
    // Returns the clobber it leaves.
    uint32_t Replay(std::span<const RamStore> stores, std::span<const LoopTouch> loops, std::span<const RamRead> reads,
                    uint32_t epochs, uint32_t clobber, uint64_t writesBesides, uint32_t lost);
    // Whether a routine's run would go the same way again from a state
    // whose clobber is `clobber`: each byte it read from before it finds
    // the same; and where it came to backward jumps, each of its first
    // stores at an address finds RAM as it did (the same byte there or
    // not), so that the stores counted between its jumps are the same.
    bool Replays(std::span<const RamStore> stores, std::span<const LoopTouch> loops, std::span<const RamRead> reads,
                 uint32_t clobber) const;

    // Decodes through `code`, which must outlive the interpreter.
    void Decode(DecodedCode* code) { code_ = code; }

private:
    // What a step did: ended the path, went on to the next instruction, or
    // moved control (which may enter or leave a routine).
    enum class Stepped : uint8_t { Ended, Next, Moved };

    // Runs one instruction, fetched through `entries`, its bytes marked as
    // run in the run vector `mark` names (0: none); `runs` the entries' bit
    // of code for this run.
    Stepped Step(MachineState& s, DecodedCode::Entry* entries, uint32_t mark, uint8_t runs);

    // An instruction that may move control, `next` after it.
    Stepped Control(MachineState& s, const Instruction& ins, uint16_t next);

    // The entry of the instruction at `s.pc`, fetched and decoded if it is
    // not there; nullptr where no ROM byte is read (code in RAM).
    DecodedCode::Entry* Fetch(const MachineState& s, DecodedCode::Entry* entries) const;

    // The instruction at `s.pc` in RAM, as the ROM bytes copied there: its
    // ROM offset (or -1) and, decoded through `entries`, its entry.
    int64_t FetchCopied(const MachineState& s, DecodedCode::Entry* entries, DecodedCode::Entry*& code) const;

    // Fills `code` with the instruction at ROM offset `at`, CPU address
    // `pc`, whose role in the map is an instruction's start or data.
    void Decoded(DecodedCode::Entry& code, uint32_t at, uint16_t pc, bool start, bool data) const;

    // A routine run unseen may change anything but the stack.
    void Unseen(MachineState& s);

    // PathForks::Stuck, told to the routines watched.
    bool Stuck(const MachineState& s);

    // --- Memory -----------------------------------------------------------------------

    // The ROM offset `address` reads on path `s`, or -1.
    int64_t RomOffset(uint16_t address, const MachineState& s) const;

    // A read or store at `address`, -1 where it is not known.
    MachineByte Read(MachineState& s, int32_t address) const;

    // A store to a place nobody knows: anything but the stack may have changed.
    void Clobber(MachineState& s);

    void SelectBank(MachineState& s, uint16_t a, MachineByte v) const;

    void Write(MachineState& s, int32_t address, MachineByte v);

    void Push(MachineState& s, MachineByte hi, MachineByte lo);

    // --- Flags and arithmetic ---------------------------------------------------------

    static MachineByte FlagsByte(const MachineFlags& f);

    static MachineFlags FlagsFrom(MachineByte b);

    // a op x for the eight ALU operations: add adc sub sbc and xor or cp.
    static void Alu(MachineState& s, int op, MachineByte x);

    static MachineByte IncDec(MachineState& s, MachineByte v, int delta);

    // The rotates and shifts: rlc rrc rl rr sla sra swap srl; `zero` for
    // rlca and the like, which clear Z.
    static MachineByte Shift(MachineState& s, int op, MachineByte v, bool zero);

    // sp + e as add sp,e and ld hl,sp+e work it out, with their flags.
    static std::optional<uint16_t> SpPlus(MachineState& s, uint8_t e);

    // --- Control ----------------------------------------------------------------------

    // Whether the code at `pc` (with the bank of `s`) is an instruction the
    // analysis found: its ROM offset, or -1.
    int64_t CodeAt(const MachineState& s, uint16_t pc) const;

    // Whether a return or jp (hl) to `s.pc` may go to code.
    bool MayBeCode(const MachineState& s) const;

    // Code copied into RAM runs as the ROM bytes it was copied from, while
    // RAM still holds them unchanged: their ROM offset, or -1.
    int64_t CopiedFrom(const MachineState& s, uint16_t address) const;

    // -1: unknown; else whether condition `cc` (nz z nc c) holds.
    static int Condition(const MachineState& s, int cc);

    // Whether a branch taken on `s` leads anywhere: not a return out of
    // the start nor a jump out of the code.
    bool Leads(const MachineState& s, const Instruction& ins) const;

    // A byte of RAM without counting a read.
    MachineByte Peek(const MachineState& s, uint16_t a) const;

    // A branch on condition `cc`. Unknown: the way out of a wait where the
    // hardware decides a backward branch; else both ways while forks are
    // left (the taken way waits), else on the hardware's word the way it
    // falls through, else the path cannot go on (`end`).
    bool Decide(MachineState& s, const Instruction& ins, bool& end);

    // A jump, call, rst or return taken.
    bool Transfer(MachineState& s, const Instruction& ins, uint16_t next);

    // An instruction that does not move control.
    bool Execute(MachineState& s, const Instruction& ins);

    std::span<const uint8_t> rom_;
    const RomMap& map_;
    const BankController& banks_;
    const MachineLimits& limits_;
    MachineRam& ram_;
    PathForks& forks_;
    StoreFilter keep_;
    std::vector<MachineStore>& stores_;
    uint32_t seed_;
    uint32_t lost_ = 0;    // ROM bytes stored at places not known
    uint64_t writes_ = 0;  // stores made
    uint32_t epochs_ = 0;  // stores through unknown pointers and routines run unseen
    PieceWatch* watch_ = nullptr;
    std::vector<bool>* ran_ = nullptr;
    DecodedCode* code_ = nullptr;
    uint32_t ramStores_ = 0, sames_ = 0;  // stores into RAM, and those that changed nothing
    bool entered_ = false;
    uint16_t entrySite_ = 0, entryNext_ = 0;
    struct Watched {
        uint64_t from;   // the count of stores when it was entered
        size_t log;      // where its stores begin in ramLog_
        size_t loops;    // ... its backward jumps in loopLog_
        size_t reads;    // ... and its reads in readLog_
        uint64_t writes; // writes_ when it was entered
        uint32_t epochs;
        uint16_t sp;
        bool impure;
    };
    mutable std::vector<Watched> open_;  // innermost last
    mutable std::vector<RamStore> ramLog_;  // stores into RAM while a routine is watched
    mutable std::vector<PathForks::Loop> loopLog_;  // backward jumps come to while a routine is watched
    mutable std::vector<RamRead> readLog_;  // reads of RAM stored before the innermost routine watched
    // Where StoresOf put the stores of an address: a small table, its
    // entries valid for the call whose number they hold.
    struct Place {
        uint32_t use = 0;
        uint16_t address = 0, first = 0, tail = 0;
    };
    static constexpr size_t kPlaces = 1024;
    static constexpr uint16_t kNoTail = UINT16_MAX;
    mutable std::array<Place, kPlaces> places_{};
    mutable uint32_t placesUse_ = 0;
    // What a replayed store or read takes of the path: its stack pointer
    // and clobber, kept rather than made for each.
    mutable MachineState scratch_;
    Place& PlaceOf(uint16_t address) const;
    std::vector<uint64_t>* lastWrite_ = nullptr;
    uint64_t* storeCount_ = nullptr;

    void Taint() const
    {
        for (Watched& o : open_)
            o.impure = true;
    }
    void LogStore(const RamStore& r);
    // Where a log holds `logged` entries: whether the routines watched are
    // kept no longer.
    void Bound(size_t logged) const;
    // Of the routine `o` that ended: the backward jumps it came to, false
    // where what was remembered before it decided one; its stores into
    // RAM, false where too many to replay.
    bool LoopsOf(const Watched& o, std::vector<LoopTouch>& loops) const;
    bool StoresOf(const Watched& o, std::vector<RamStore>& stores) const;
    // ... and the bytes it read that were there before it, false where too
    // many to check.
    bool ReadsOf(const Watched& o, std::vector<RamRead>& reads) const;
    // RAM as a read `r` of a replay from a state whose clobber is `clobber` finds it.
    MachineByte Found(const RamRead& r, uint32_t clobber) const;
};

} // namespace tovik
