// The tracer, private to the analysis: follows the program a segment at a time, commits clean ones to the map.
// Its steps live where what they know does: tracer.cpp, jump_tables.cpp, ram_copies.cpp, code_guesses.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <map>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/map/rom_map.h"
#include "analysis/trace/code_origin.h"
#include "analysis/trace/inline_arguments.h"
#include "analysis/trace/path_state.h"
#include "analysis/trace/ram_copies.h"
#include "analysis/trace/ram_handlers.h"
#include "analysis/trace/routine_summary.h"
#include "analysis/trace/work_list.h"
#include "engine/cartridge_header.h"
#include "engine/instruction.h"
#include "gb/bank_controller.h"
#include "hints/code_hints.h"

namespace tovik {

// An instruction of a segment, as decoded once.
struct Decoded {
    uint32_t offset;
    Instruction ins;
    int32_t operandBank;  // bank of a 0x4000-0x7FFF operand; -1 unknown
};

// A segment being decoded: what it will commit if it turns out clean.
struct Segment {
    Origin origin;
    uint16_t pc;  // of the instruction being followed
    Trust trust;
    PathState state;
    std::vector<Decoded> code;
    std::vector<Task> spawned;
    std::vector<std::pair<uint32_t, LabelKind>> labels;
    std::vector<std::pair<uint32_t, uint32_t>> text;  // offset, length
    struct Arguments {
        uint32_t offset, length, target;  // target: ROM offset, UINT32_MAX if outside the ROM
    };
    std::vector<Arguments> arguments;  // read after a call by the routine called
    int32_t aFrom = -1;  // the work RAM byte the last load of A read, -1 if not known
};

// A 16-bit value a committed instruction loads that may name a place.
struct LoadedAddress {
    uint32_t target;  // the ROM offset it names
    uint32_t from;    // the ROM offset of the loading instruction
    uint8_t opcode;   // ld rr,nn or ld a,(nn)
};

class Tracer {
public:
    Tracer(std::span<const uint8_t> rom, const CodeHints& hints, RomMap& map);

    // The stages, in the order AnalyzeRom runs them.
    void FollowEntryPoints();
    void FollowRstVectors();
    void FollowCopiesCalledFromRam();
    void FollowHintedStarts();
    void GuessToFixedPoint();
    void ApplyLabels();

    // Routines taken as code by a guess, by the ROM offset of their first
    // instruction: the least certain code of the map.
    const std::vector<uint32_t>& Guessed() const { return guessed_; }

private:
    // --- Where things are (tracer.h) ---
    bool InRom(uint32_t offset) const { return offset < rom_.size(); }
    uint32_t Locate(const Origin& origin, uint16_t pc) const { return origin.Locate(pc, rom_.size()); }
    static bool IsHeader(uint32_t offset) { return offset >= kHeaderStart && offset < kHeaderEnd; }
    bool Forbidden(uint32_t offset) const { return ClosedToCode(hints_, offset); }
    // A byte a run only saw read: closed to guesses.
    bool SeenRead(uint32_t offset) const
    {
        return !hints_.Empty() && (hints_.flags[offset] & kHintRead) && !(hints_.flags[offset] & kHintCode);
    }
    bool IsFiller(uint16_t vector) const;

    // --- The work list and segments (tracer.cpp) ---
    void Drain();
    bool TraceSegment(const Task& task);
    bool FallsIntoBankOne(const Segment& seg, uint16_t pc) const;
    bool IsLockUp(const Segment& seg, uint16_t pc, uint32_t offset, const Instruction& ins) const;
    void MarkCut(uint32_t offset, uint32_t length);
    bool OverlapsCode(uint32_t offset, uint32_t length) const;
    bool SpansHintedStart(uint32_t offset, uint32_t length) const;
    bool RunsIntoRead(uint32_t offset, uint32_t length) const;
    bool RunsIntoForbidden(uint32_t offset, uint32_t length) const;
    bool Follow(Segment& seg, uint16_t pc, Decoded& d);
    void Branch(Segment& seg, uint16_t target, LabelKind kind, const PathState* state = nullptr);
    std::optional<std::pair<uint32_t, Summary>> RoutineAt(const Segment& seg, uint16_t pc, uint16_t target);
    bool AfterCall(Segment& seg, uint16_t pc, uint16_t next, const Instruction& ins);
    InlineView CallerView(const Segment& seg, uint16_t pc) const;
    void NotePushedHandlers(const Segment& seg, uint16_t pc, uint16_t routine);
    void NotePushedReturns(const Segment& seg);
    bool FollowInlineCall(Segment& seg, uint16_t pc, uint16_t helper, uint16_t next);
    int32_t SelectedBy(const Summary& summary, const PathState& s) const;
    int32_t BankThroughStack(Segment& seg, uint16_t pc, uint16_t routine, uint16_t bankRegister, int32_t& from);
    void FarThroughHelper(Segment& seg, uint16_t target, uint16_t pc);
    bool SkipString(Segment& seg, uint16_t next);
    void NoteOperandBank(const Segment& seg, uint16_t pc, Decoded& d) const;
    void Commit(const Segment& seg);
    void MarkArguments(const Segment::Arguments& a);

    // --- Tables (jump_tables.cpp) ---
    void TableThroughHelper(Segment& seg, uint16_t target, uint16_t pc);
    void JumpThroughHl(Segment& seg, uint16_t pc);
    void TableAt(Segment& seg, uint16_t pc, int32_t base, int32_t selected);
    void TableCopiedToRam(Segment& seg, uint16_t base, int32_t selected);
    void ReadPointerEntry(const Task& task);
    void ReadNextEntry(const Task& task);
    bool EntryIsCode(const Origin& origin, uint16_t pc, uint32_t target, const PathState& state);
    void ReadJumpEntry(const Task& task);
    void ReadFarEntry(const Task& task);
    bool TableByte(uint32_t offset) const;

    // --- Code copied to RAM (ram_copies.cpp) ---
    void NoteCopy(const Segment& seg, bool atCall);
    void NoteCopyFrom(uint32_t offset, uint16_t target, uint32_t length);
    void SeedRamCodeFromHints();

    // --- Guesses (code_guesses.cpp) ---
    void FollowStoredHandlers();
    void FollowTargetsOfASharedBank();
    void FollowBankedWordTables();
    void FollowIndexedTables();
    void NoteIndexedRead(const Segment& seg, uint16_t pc, const Instruction& ins);
    void FollowTargetsBankedFromRam();
    std::optional<uint32_t> CleanWithoutController(uint16_t address) const;
    void FollowUncalledRoutines();
    void FollowRoutineTables();
    void FollowScriptFarCalls();
    void GuessFromHandedAddresses();
    std::optional<std::pair<uint32_t, uint16_t>> CalledNext(uint32_t from) const;
    uint32_t LengthAt(uint32_t offset) const;

    std::span<const uint8_t> rom_;
    const CodeHints& hints_;
    RomMap& map_;
    BankController banks_;
    RoutineSummaries summaries_;
    WorkList work_;
    std::vector<std::pair<uint32_t, LabelKind>> labels_;
    std::vector<LoadedAddress> loads_;
    std::unordered_map<uint32_t, uint16_t> calls_;  // committed call nn: ROM offset, target
    RamCopies ramCopies_;
    StoredWords storedWords_;                 // words paths assembled in RAM
    std::set<uint16_t> unknownBankTargets_;   // branches to 0x4000-0x7FFF, bank not known
    std::set<uint16_t> sharedBankTaken_;      // of those, the ones taken in the bank they share
    RamStores ramStores_;                     // what paths stored at known places of work RAM
    // Branches to 0x4000-0x7FFF in a bank a helper selected from a RAM byte,
    // and handlers handed with such a byte: by target, the bytes and the
    // bank register written.
    std::map<uint16_t, std::set<std::pair<uint16_t, uint16_t>>> bankedFromRam_;
    std::set<std::pair<uint32_t, uint8_t>> indexedPages_;  // bank, high byte: pages read by an index
    std::vector<uint32_t> guessed_;
    std::unordered_map<uint32_t, bool> selectsPushed_;  // by routine's ROM offset: selects a bank pushed for it
};

} // namespace tovik
