// Guesses: unreached bytes that read as a routine where the program hints at one, taken until none is new.
#include "analysis/trace/tracer.h"

#include <algorithm>

#include "analysis/trace/far_records.h"
#include "analysis/trace/ram_handlers.h"
#include "analysis/trace/script_calls.h"
#include "analysis/trace/uncalled_routines.h"

namespace tovik {

// The rst vectors are entry points by design, also for code the program
// builds in RAM: those that hold a clean routine are taken as code.
void Tracer::FollowRstVectors()
{
    for (uint16_t vector = 0; vector < 0x40; vector += 8)
        if (InRom(vector) && map_.role[vector] == ByteRole::Data && !IsFiller(vector))
            work_.Push(kGuessLevel, CodeTask(RomOrigin(0), vector, Trust::Guess, {}));
    Drain();
}

// Guesses find code whose own handed addresses and uncalled neighbours are
// more guesses: repeated until a round finds nothing new.
void Tracer::GuessToFixedPoint()
{
    for (;;) {
        for (;;) {
            const size_t before = labels_.size();
            GuessFromHandedAddresses();
            FollowStoredHandlers();
            FollowUncalledRoutines();
            FollowScriptFarCalls();
            FollowIndexedTables();
            if (labels_.size() == before)
                break;
        }
        // The least certain last, once nothing else finds more.
        const size_t before = labels_.size();
        FollowRoutineTables();
        if (labels_.size() == before)
            return;
    }
}

// Addresses installed in RAM, and places called or jumped to in a bank the
// path chose through a variable, that read as a clean routine in the one
// bank they can mean, taken as code.
void Tracer::FollowStoredHandlers()
{
    FollowTargetsBankedFromRam();
    std::set<uint16_t> words = storedWords_.Words();
    words.insert(unknownBankTargets_.begin(), unknownBankTargets_.end());
    for (uint16_t word : words) {
        if (sharedBankTaken_.count(word))
            continue;  // its place is known: no other bank's bytes to guess
        const auto offset = banks_.Present() ? OnlyCleanPlace(rom_, map_, word) : CleanWithoutController(word);
        if (!offset || Forbidden(*offset))
            continue;
        const Task guess = CodeTask(RomOrigin(*offset / kRomBankSize), CpuAddressOf(*offset), Trust::Guess, {});
        if (TraceSegment(guess)) {
            labels_.emplace_back(*offset, LabelKind::Call);
            guessed_.push_back(*offset);
            Drain();
        }
    }
    FollowTargetsOfASharedBank();
    FollowBankedWordTables();
}

// Handlers a routine installs as constants into a table of words, with
// their banks into a table of bytes beside it: each taken in its own bank
// when it reads there as a clean routine.
void Tracer::FollowBankedWordTables()
{
    if (!banks_.Present())
        return;
    const uint32_t banks = uint32_t((rom_.size() + kRomBankSize - 1) / kRomBankSize);
    for (uint32_t offset : storedWords_.BankedWords(banks)) {
        if (offset >= rom_.size() || map_.role[offset] != ByteRole::Data || map_.why[offset] != DataWhy::Unreached ||
            Forbidden(offset) || !ReadsAsRoutine(rom_, map_, offset))
            continue;
        const uint16_t address = CpuAddressOf(offset);
        if (TraceSegment(CodeTask(RomOrigin(offset / kRomBankSize), address, Trust::Guess, {}))) {
            labels_.emplace_back(offset, LabelKind::Call);
            guessed_.push_back(offset);
            Drain();
        }
    }
}

// Routines named by the tables the program reads by an index (its pages
// noted as paths read them): among other pointers of a table of words, and
// in the fields of records a split far table points to (a level's header:
// its scripts, run with the level's bank selected). Each is taken in the
// table's or the record's bank when it reads there as a clean routine. A
// record's handlers stand on the program's reads of both tables, as a jump
// table's entries do, so a copy of tiles seen over one (a text printed from
// right before it, its length misread) does not close it to code: they are
// not listed as guessed.
void Tracer::FollowIndexedTables()
{
    if (!banks_.Present() || indexedPages_.empty())
        return;
    const uint32_t banks = uint32_t((rom_.size() + kRomBankSize - 1) / kRomBankSize);
    const auto indexed = [&](uint32_t bank, uint8_t high) { return indexedPages_.count({bank, high}) > 0; };
    const auto take = [&](uint32_t offset, bool guessed) {
        if (map_.role[offset] != ByteRole::Data || Forbidden(offset) ||
            !TraceSegment(CodeTask(RomOrigin(offset / kRomBankSize), CpuAddressOf(offset), Trust::Guess, {})))
            return;
        labels_.emplace_back(offset, LabelKind::Call);
        if (guessed)
            guessed_.push_back(offset);
        Drain();
    };
    for (const RoutineTable& table : IndexedRoutineTables(rom_, map_, indexed))
        for (uint32_t offset : table.targets)
            take(offset, true);
    for (const SplitFarTable& table : SplitFarTables(rom_, map_, banks, indexed))
        for (uint32_t offset : RecordHandlers(rom_, map_, table))
            take(offset, false);
}

// Places branched to in a bank chosen through a variable that read as a
// clean routine in several banks: the program keeps the code it reaches
// that way together, so the one bank in which most of them read clean (at
// least two, no other bank as many) is taken for those that do there.
void Tracer::FollowTargetsOfASharedBank()
{
    if (!banks_.Present())
        return;
    const uint32_t banks = uint32_t((rom_.size() + kRomBankSize - 1) / kRomBankSize);
    auto clean = [&](uint32_t offset) {
        return offset < rom_.size() && map_.role[offset] == ByteRole::Data && map_.why[offset] == DataWhy::Unreached &&
               !Forbidden(offset) && ReadsAsRoutine(rom_, map_, offset);
    };
    std::vector<uint32_t> votes(banks, 0);
    for (uint16_t target : unknownBankTargets_)
        for (uint32_t bank = 1; bank < banks; ++bank)
            votes[bank] += clean(OffsetOf(bank, target));
    const auto best = std::max_element(votes.begin(), votes.end());
    if (best == votes.end() || *best < 2 || std::count(votes.begin(), votes.end(), *best) > 1)
        return;
    const uint32_t bank = uint32_t(best - votes.begin());
    for (uint16_t target : unknownBankTargets_) {
        const uint32_t offset = OffsetOf(bank, target);
        if (clean(offset) && TraceSegment(CodeTask(RomOrigin(bank), target, Trust::Guess, {}))) {
            sharedBankTaken_.insert(target);
            labels_.emplace_back(offset, LabelKind::Call);
            guessed_.push_back(offset);
            Drain();
        }
    }
}

// Places called in the bank a helper selected from a RAM byte pushed for
// it (ld a,(var) ; push af ; inc sp ; call select): where every store the
// paths made to that byte was the same constant (a module's own bank, set
// once), the bank is the one that value selects.
void Tracer::FollowTargetsBankedFromRam()
{
    for (const auto& [target, sources] : bankedFromRam_) {
        if (sharedBankTaken_.count(target))
            continue;
        int32_t bank = -1;
        for (const auto& [variable, bankRegister] : sources) {
            const auto value = ramStores_.OnlyValue(variable);
            const int32_t b = value ? banks_.Write(bankRegister, *value, -1) : -1;
            bank = b < 0 || (bank >= 0 && b != bank) ? -2 : b;
            if (bank == -2)
                break;
        }
        if (bank < 0)
            continue;
        const uint32_t offset = OffsetOf(uint32_t(bank), target);
        if (!InRom(offset) || map_.role[offset] != ByteRole::Data || map_.why[offset] != DataWhy::Unreached ||
            Forbidden(offset))
            continue;
        if (TraceSegment(CodeTask(RomOrigin(uint32_t(bank)), target, Trust::Guess, {}))) {
            sharedBankTaken_.insert(target);
            labels_.emplace_back(offset, LabelKind::Call);
            guessed_.push_back(offset);
            Drain();
        }
    }
}

// Without a controller 0x4000-0x7FFF is always bank 1.
std::optional<uint32_t> Tracer::CleanWithoutController(uint16_t address) const
{
    return InRom(address) && map_.role[address] == ByteRole::Data && map_.why[address] == DataWhy::Unreached &&
                   ReadsAsRoutine(rom_, map_, address)
               ? std::optional<uint32_t>(address)
               : std::nullopt;
}

// Clean routines right after the end of code found, that nothing found
// calls, taken as code.
void Tracer::FollowUncalledRoutines()
{
    for (uint32_t offset : UncalledRoutineStarts(rom_, map_)) {
        if (map_.role[offset] != ByteRole::Data || Forbidden(offset))
            continue;
        const Task guess = CodeTask(RomOrigin(offset / kRomBankSize), CpuAddressOf(offset), Trust::Guess, {});
        if (TraceSegment(guess)) {
            labels_.emplace_back(offset, LabelKind::Call);
            guessed_.push_back(offset);
            map_.uncalled.push_back(offset);
            Drain();
        }
    }
}

// Tables of routines a script engine reads: each routine is code, the table
// a pointer table, when every entry's routine is.
void Tracer::FollowRoutineTables()
{
    for (const RoutineTable& table : RoutineTables(rom_, map_)) {
        bool all = true;
        for (uint32_t target : table.targets) {
            const Origin origin = RomOrigin(target / kRomBankSize);
            all = all && EntryIsCode(origin, CpuAddressOf(target), target, {});
            if (all)
                Drain();
        }
        if (!all)
            continue;
        for (uint32_t i = 0; i < 2 * table.entries; ++i)
            map_.why[table.offset + i] = DataWhy::PointerTable;
        labels_.emplace_back(table.offset, LabelKind::Data);
        for (uint32_t target : table.targets) {
            labels_.emplace_back(target, LabelKind::Jp);
            guessed_.push_back(target);
        }
    }
}

// Routines a script interpreter's scripts call: a table of handlers the
// program indexes by an opcode, one handler of which far-calls the bank
// and address among its argument bytes; where script bytes in data call so
// a clean routine, it is taken as code.
void Tracer::FollowScriptFarCalls()
{
    if (!banks_.Present())
        return;
    const uint32_t banks = uint32_t((rom_.size() + kRomBankSize - 1) / kRomBankSize);
    auto isFarCall = [&](uint32_t address) {
        const Summary s = summaries_.Of(0, uint16_t(address));
        return s.bankFrom == E && s.goesTo == kHL;
    };
    const std::vector<LoadedAddress> loads = loads_;
    std::set<uint32_t> tables;
    for (const LoadedAddress& load : loads) {
        if ((load.opcode != 0x01 && load.opcode != 0x11) || map_.role[load.target] != ByteRole::Data)
            continue;
        const auto first = FirstOpcode(rom_, map_, load.from);
        if (!first || !tables.insert(load.target).second)
            continue;
        const auto table = ReadHandlerTable(rom_, map_, load.target, banks);
        if (!table)
            continue;
        for (uint32_t i = 0; i < table->handlers.size(); ++i) {
            if (table->handlers[i] == UINT32_MAX)
                continue;
            const auto arguments = ReadFarHandler(rom_, map_, table->handlers[i], table->counts[i], isFarCall);
            if (!arguments)
                continue;
            for (uint32_t target : ScriptFarCalls(rom_, map_, *table, *first, *first + i, *arguments, banks)) {
                if (map_.role[target] != ByteRole::Data || Forbidden(target))
                    continue;
                const Task guess = CodeTask(RomOrigin(target / kRomBankSize), CpuAddressOf(target), Trust::Guess, {});
                if (TraceSegment(guess)) {
                    labels_.emplace_back(target, LabelKind::Call);
                    guessed_.push_back(target);
                    Drain();
                }
            }
        }
    }
}

// An address loaded into a register pair and handed to a routine that
// stores it without reading through it is a routine being registered
// (ld de,handler + call register): where it is unreached and reads as a
// clean routine, it is taken as code.
void Tracer::GuessFromHandedAddresses()
{
    const std::vector<LoadedAddress> loads = loads_;
    for (const LoadedAddress& load : loads) {
        if (load.opcode == 0xFA || map_.role[load.target] != ByteRole::Data || Forbidden(load.target))
            continue;
        const RegPair pair = RegPair(load.opcode >> 4);
        const auto routine = CalledNext(load.from);
        if (!routine)
            continue;
        const Summary summary = summaries_.Of(routine->first, routine->second);
        if (!(summary.stores & PairBit(pair)) || (summary.readsThrough & PairBit(pair)))
            continue;
        const Task guess =
            CodeTask(RomOrigin(load.target / kRomBankSize), CpuAddressOf(load.target), Trust::Guess, {});
        if (TraceSegment(guess)) {
            labels_.emplace_back(load.target, LabelKind::Call);
            guessed_.push_back(load.target);
            Drain();
        }
    }
}

// The routine that a call within the two instructions after `from` goes
// to: bank and address. Read from the map and the calls committed, as
// they were decoded.
std::optional<std::pair<uint32_t, uint16_t>> Tracer::CalledNext(uint32_t from) const
{
    uint32_t offset = from;
    for (int n = 0; n < 3; ++n) {
        if (!InRom(offset) || map_.role[offset] != ByteRole::Start)
            return std::nullopt;
        const auto call = n > 0 ? calls_.find(offset) : calls_.end();
        if (call != calls_.end()) {
            const uint16_t target = call->second;
            if (target >= 0x4000 && offset < kRomBankSize)
                return std::nullopt;
            const uint32_t bank = target < 0x4000 ? 0 : offset / kRomBankSize;
            if (target >= kRomSpaceEnd || !InRom(OffsetOf(bank, target)))
                return std::nullopt;
            return std::make_pair(bank, target);
        }
        offset += LengthAt(offset);
    }
    return std::nullopt;
}

// The length of the committed instruction at `offset`: its first byte and
// the later bytes the map gives it.
uint32_t Tracer::LengthAt(uint32_t offset) const
{
    uint32_t length = 1;
    while (InRom(offset + length) && map_.role[offset + length] == ByteRole::Inside)
        ++length;
    return length;
}

} // namespace tovik
