// The run from one start: its paths one after the other over one RAM, each handed on as it ends.
#include "analysis/cpu/path_machine.h"

#include "analysis/cpu/machine_ram.h"
#include "analysis/cpu/path_forks.h"
#include "analysis/cpu/path_interpreter.h"

#include <optional>
#include <array>
#include <cstring>
#include <type_traits>
#include <unordered_map>

namespace tovik {
namespace {

// What a routine does depends on its entry state alone while it reads no
// RAM it did not store (but its return address), does not fork, and comes
// to no backward jump in a state the machine may have remembered from
// before it. Calls inside each other to such routines (rst $38 over a
// filler of 0xFF bytes) grow as a power of the depth, and a routine that
// fills or copies is called again and again in the same state: each one
// met again is replayed, its instructions counted as if run and the stores
// it told told again, so that budgets and finds stay the same.
struct RoutineRun {
    MachineState exit;  // without calls
    uint32_t steps = 0;
    uint32_t romReads = 0, copyReads = 0;
    uint32_t epochs = 0, lost = 0;
    uint64_t writesBesides = 0;  // stores but those into RAM
    std::vector<PathInterpreter::RamStore> stores;
    std::vector<PathInterpreter::LoopTouch> loops;
    std::vector<PathInterpreter::RamRead> reads;
    std::vector<MachineStore> told;  // their reads counted from the routine's entry
};

// More stores told than a routine kept may tell: a run that long is cut by
// the budget before it comes round again.
constexpr size_t kMostTold = 4096;
// Routines' runs kept for one start: enough for those met again, bounded
// in memory, by count and by what their logs hold.
constexpr size_t kMostRuns = 1024;
constexpr size_t kMostKeptBytes = 512 * 1024;

// The bytes a run's logs take: its stores into RAM, loops, reads and stores told.
size_t LogBytes(size_t stores, size_t loops, size_t reads, size_t told)
{
    return stores * sizeof(PathInterpreter::RamStore) + loops * sizeof(PathInterpreter::LoopTouch) +
           reads * sizeof(PathInterpreter::RamRead) + told * sizeof(MachineStore);
}

size_t KeptBytes(const RoutineRun& run)
{
    return LogBytes(run.stores.size(), run.loops.size(), run.reads.size(), run.told.size());
}

// What a routine's run depends on: the entry state (RAM apart), how deep,
// and the call that led there, packed into bytes.
struct RoutineKey {
    std::array<uint8_t, 88> bytes{};
    bool operator==(const RoutineKey&) const = default;
};

RoutineKey KeyOf(const MachineState& s, uint16_t site, uint16_t next)
{
    RoutineKey key;
    // The registers as they are, every field of each byte: one copy.
    static_assert(sizeof s.r == 64 && std::has_unique_object_representations_v<MachineByte>);
    std::memcpy(key.bytes.data(), s.r.data(), sizeof s.r);
    size_t n = sizeof s.r;
    auto put = [&](auto v) {
        std::memcpy(&key.bytes[n], &v, sizeof v);
        n += sizeof v;
    };
    put(s.f.z), put(s.f.n), put(s.f.h), put(s.f.c), put(uint8_t(s.f.io | s.sp.has_value() << 1 | s.resume << 2));
    put(s.sp.value_or(0)), put(s.pc), put(s.bank), put(s.bankMode), put(s.videoBank), put(site), put(next);
    put(uint16_t(s.calls.size()));
    return key;
}

struct KeyHash {
    size_t operator()(const RoutineKey& k) const
    {
        uint64_t h = 0xCBF29CE484222325ull;
        for (size_t i = 0; i < k.bytes.size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, &k.bytes[i], 8);
            h = (h ^ w) * 0x100000001B3ull;
            h ^= h >> 29;
        }
        return size_t(h);
    }
};

} // namespace

PathMachine::PathMachine(std::span<const uint8_t> rom, const RomMap& map, StoreFilter keep)
    : rom_(rom), map_(map), keep_(keep), banks_(BankController::Of(rom)), ram_(std::make_unique<MachineRam>()),
      code_(std::make_unique<DecodedCode>()), ran_(rom.size())
{
}

void PathMachine::SwapRan(std::vector<bool>& ran)
{
    ran_.swap(ran);
    ++code_->ran;  // what was marked went with the other vector
}

PathMachine::~PathMachine() = default;

void PathMachine::WatchPieces(std::vector<uint32_t>* pieces)
{
    if (pieces && watch_.last.empty())
        watch_.last.assign((rom_.size() >> PieceWatch::kBits) + 1, 0);
    watch_.pieces = pieces;
    ++watch_.watch;
    watch_.recent = UINT32_MAX;
}

uint32_t PathMachine::Run(uint32_t start, const MachineLimits& limits, uint64_t& steps,
                          const std::function<void(std::span<const MachineStore>)>& onPath, uint32_t seed)
{
    MachineState s;
    s.clobber = ram_->NewStart();
    stores_.clear();
    PathForks forks(limits.forksPerPlace, limits.paths);
    PathInterpreter cpu(rom_, map_, banks_, limits, *ram_, forks, keep_, stores_, seed);
    if (watch_.pieces)
        cpu.Watch(&watch_);
    if (recording_)
        cpu.Record(&ran_);
    cpu.Decode(code_.get());
    for (uint8_t r : {B, C, D, E, H, L, A})
        s.r[r] = cpu.Guess(0x20000u + r);
    s.pc = CpuAddressOf(start);
    s.bank = start >= kRomBankSize ? int32_t(start / kRomBankSize) : -1;
    uint32_t budget = limits.steps;
    std::unordered_map<RoutineKey, RoutineRun, KeyHash> known;
    size_t kept = 0;  // bytes of the runs' logs in `known`
    // The routines entered on the path and watched, innermost last.
    struct Recording {
        RoutineKey key;
        uint32_t budget;
        size_t depth;
        uint32_t romReads, copyReads;
        PathInterpreter::Counts counts;
        size_t told;  // stores_ when it was entered
    };
    std::vector<Recording> recordings;
    if (lastWrite_.empty())
        lastWrite_.assign(MachineRam::kPlaces, 0);
    cpu.Track(&lastWrite_, &storeCount_);
    std::vector<PathInterpreter::RamStore> logged;
    std::vector<PathInterpreter::LoopTouch> loops;
    std::vector<PathInterpreter::RamRead> reads;
    for (;;) {
        for (;;) {
            // Runs on while no routine watched needs a look.
            const size_t closeBelow = recordings.empty() ? 0 : recordings.back().depth;
            const uint32_t before = budget;
            bool on = true;
            const bool look = cpu.Walk(s, budget, steps, closeBelow, on);
            interpreted_ += before - budget;
            if (!look)
                break;
            while (!recordings.empty() && s.calls.size() < recordings.back().depth) {
                Recording& r = recordings.back();
                const bool pure = cpu.Close(logged, loops, reads);
                const size_t logs = LogBytes(logged.size(), loops.size(), reads.size(), stores_.size() - r.told);
                if (pure && s.calls.size() + 1 == r.depth && stores_.size() - r.told <= kMostTold &&
                    (known.size() < kMostRuns || known.contains(r.key)) && kept + logs <= kMostKeptBytes) {
                    const PathInterpreter::Counts now = cpu.CountsNow();
                    RoutineRun& run = known[std::move(r.key)];
                    kept -= KeptBytes(run);
                    std::vector<MachineState> calls = std::move(s.calls);  // not copied
                    run.exit = s;
                    s.calls = std::move(calls);
                    run.steps = r.budget - budget;
                    run.romReads = s.romReads - r.romReads;
                    run.copyReads = s.copyReads - r.copyReads;
                    run.epochs = now.epochs - r.counts.epochs;
                    run.lost = now.lost - r.counts.lost;
                    run.writesBesides = (now.writes - r.counts.writes) -
                                        ((now.ramStores - r.counts.ramStores) - (now.sames - r.counts.sames));
                    run.stores = logged;  // copied: the buffer is kept for the next routine
                    run.loops = loops;
                    run.reads = reads;
                    run.told.assign(stores_.begin() + ptrdiff_t(r.told), stores_.end());
                    for (MachineStore& t : run.told)
                        t.romReads -= r.romReads, t.copyReads -= r.copyReads;
                    kept += KeptBytes(run);
                }
                recordings.pop_back();
            }
            uint16_t site, next;
            if (!on || !cpu.TakeEntry(site, next))
                continue;
            RoutineKey key = KeyOf(s, site, next);
            const auto found = known.find(key);
            const bool cut = found != known.end() && (found->second.steps > budget || found->second.steps > steps);
            if (found == known.end() || cut ||
                !cpu.Replays(found->second.stores, found->second.loops, found->second.reads, s.clobber)) {
                // Watched (a run that goes another way is kept in place of
                // the last), unless cut short: then it runs as far as it goes.
                if (!cut) {
                    recordings.push_back(
                        {std::move(key), budget, s.calls.size(), s.romReads, s.copyReads, cpu.CountsNow(), stores_.size()});
                    cpu.Open(*s.sp);
                }
                continue;
            }
            const RoutineRun& run = found->second;
            budget -= run.steps, steps -= run.steps;
            for (MachineStore t : run.told) {
                t.romReads += s.romReads, t.copyReads += s.copyReads;
                stores_.push_back(t);
            }
            const uint32_t clobber =
                cpu.Replay(run.stores, run.loops, run.reads, run.epochs, s.clobber, run.writesBesides, run.lost);
            // The state the run left, over this one: no copy made between.
            const uint32_t romReads = s.romReads + run.romReads, copyReads = s.copyReads + run.copyReads;
            const uint32_t exitClobber = run.epochs > 0 ? clobber : s.clobber;
            std::vector<MachineState> calls = std::move(s.calls);
            calls.pop_back();
            s = run.exit;
            s.calls = std::move(calls);
            s.romReads = romReads, s.copyReads = copyReads, s.clobber = exitClobber;
        }
        recordings.clear();
        cpu.CloseAll();
        onPath(stores_);
        if (!forks.Waiting() || budget == 0 || steps == 0)
            break;
        PathForks::Fork fork = forks.Take();
        ram_->Undo(fork.undo);
        stores_.resize(fork.stores);
        s = std::move(fork.state);
        s.resume = true;
        if (!forks.Waiting())
            ram_->ClearUndo();
    }
    return cpu.Lost();
}

} // namespace tovik
