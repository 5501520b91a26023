// The run from one start: its paths one after the other over one RAM, each handed on as it ends.
#include "analysis/cpu/path_machine.h"

#include "analysis/cpu/machine_ram.h"
#include "analysis/cpu/path_forks.h"
#include "analysis/cpu/path_interpreter.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace tovik {
namespace {

// A routine entered at the deepest level of calls runs its own calls
// unseen, so what it does depends on its entry state alone, as long as it
// stores nothing that stays, reads no RAM but its return address, and
// neither forks nor watches for loops. Calls inside each other to such
// routines, each as deep as the limit allows, grow as a power of the depth:
// each one met again is replayed, its instructions counted as if run.
struct DeepestRun {
    MachineState exit;  // without calls, reads counted from zero
    uint32_t steps = 0;
    uint32_t romReads = 0;
    PathInterpreter::Counts counts;
};

// What a run at the deepest level depends on: the entry state (RAM apart)
// and the call that led there.
std::string DeepestKey(const MachineState& s, uint16_t site, uint16_t next)
{
    std::string key;
    key.reserve(96);
    auto put = [&](const auto& v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    for (const MachineByte& b : s.r)
        put(b.known), put(b.io), put(b.value), put(b.origin), put(b.derived);
    put(s.f.z), put(s.f.n), put(s.f.h), put(s.f.c), put(s.f.io);
    put(s.sp.has_value()), put(s.sp.value_or(0)), put(s.pc), put(s.bank), put(s.bankMode), put(s.videoBank);
    put(s.resume), put(site), put(next);
    return key;
}

} // namespace

PathMachine::PathMachine(std::span<const uint8_t> rom, const RomMap& map, StoreFilter keep)
    : rom_(rom), map_(map), keep_(keep), banks_(BankController::Of(rom)), ram_(std::make_unique<MachineRam>())
{
}

PathMachine::~PathMachine() = default;

void PathMachine::WatchPieces(std::vector<uint32_t>* pieces)
{
    if (pieces && watch_.last.empty())
        watch_.last.assign((rom_.size() >> PieceWatch::kBits) + 1, 0);
    watch_.pieces = pieces;
    ++watch_.watch;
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
    for (uint8_t r : {B, C, D, E, H, L, A})
        s.r[r] = cpu.Guess(0x20000u + r);
    s.pc = CpuAddressOf(start);
    s.bank = start >= kRomBankSize ? int32_t(start / kRomBankSize) : -1;
    uint32_t budget = limits.steps;
    std::unordered_map<std::string, DeepestRun> deepest;
    // The run at the deepest level being recorded: its key, and where it began.
    struct Recording {
        std::string key;
        uint32_t budget;
        uint32_t romReads;
        PathInterpreter::Counts counts;
    };
    std::optional<Recording> recording;
    for (;;) {
        while (budget > 0 && steps > 0) {
            --budget, --steps;
            ++interpreted_;
            const bool on = cpu.Step(s);
            if (!on) {
                if (s.calls.empty())
                    break;
                cpu.GiveUp(s);
            }
            if (recording && s.calls.size() < limits.depth) {
                if (cpu.Pure() && s.calls.size() + 1 == limits.depth) {
                    const PathInterpreter::Counts now = cpu.CountsNow();
                    DeepestRun& run = deepest[std::move(recording->key)];
                    run.exit = s;
                    run.exit.calls.clear();
                    run.steps = recording->budget - budget;
                    run.romReads = s.romReads - recording->romReads;
                    run.counts = {now.writes - recording->counts.writes, now.lost - recording->counts.lost,
                                  now.epochs - recording->counts.epochs};
                }
                recording.reset();
                cpu.EndPure();
            }
            uint16_t site, next;
            if (!on || !cpu.TakeDeepestEntry(site, next))
                continue;
            std::string key = DeepestKey(s, site, next);
            const auto known = deepest.find(key);
            if (known == deepest.end()) {
                recording = Recording{std::move(key), budget, s.romReads, cpu.CountsNow()};
                cpu.BeginPure(*s.sp);
                continue;
            }
            const DeepestRun& run = known->second;
            if (run.steps > budget || run.steps > steps)
                continue;  // cut short: run as far as it goes
            budget -= run.steps, steps -= run.steps;
            MachineState exit = run.exit;
            s.calls.pop_back();
            exit.calls = std::move(s.calls);
            exit.romReads = s.romReads + run.romReads;
            exit.copyReads = s.copyReads;
            exit.clobber = s.clobber;
            for (uint32_t k = 0; k < run.counts.epochs; ++k)
                exit.clobber = ram_->NewEpoch();
            cpu.AddCounts(run.counts);
            s = std::move(exit);
        }
        recording.reset();
        cpu.EndPure();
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
