// The run from one start: its paths one after the other over one RAM, each handed on as it ends.
#include "analysis/cpu/path_machine.h"

#include "analysis/cpu/machine_ram.h"
#include "analysis/cpu/path_forks.h"
#include "analysis/cpu/path_interpreter.h"

namespace tovik {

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
    for (;;) {
        cpu.Walk(s, budget, steps);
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
