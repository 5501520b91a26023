// The tracer's steps around code copied to RAM: noting a copy a path makes, tracing the places in RAM code goes to.
#include "analysis/trace/tracer.h"

#include "gb/memory_map.h"

namespace tovik {
namespace {

// A copy from a bank not known is looked for in at most this many banks.
constexpr uint32_t kMaxCopyBanks = 64;

} // namespace

// A path with a ROM address and a RAM address in two register pairs at a
// call or at the end of a loop may copy from one to the other.
void Tracer::NoteCopy(const Segment& seg, bool atCall)
{
    if (seg.origin.IsCopy())
        return;
    const RegisterState& r = seg.state.regs;
    const auto hl = r.Pair(kHL), de = r.Pair(kDE), bc = r.Pair(kBC);
    std::optional<uint16_t> high;
    if (r.reg[C].IsKnown() && r.reg[C].v >= 0x80)
        high = HighPage(r.reg[C].v);
    const std::pair<std::optional<uint16_t>, std::optional<uint16_t>> candidates[] = {
        {hl, de}, {de, hl}, {hl, bc}, {hl, high}};
    const uint16_t pc = seg.pc;
    // A call with the length in BC (the pair not otherwise used) copies that
    // many bytes; at the end of a loop the length is not known.
    const uint32_t length = atCall && bc ? *bc : 0;
    for (const auto& [source, target] : candidates) {
        if (!source || !target || *source >= kRomSpaceEnd || !IsWorkRam(*target))
            continue;
        const uint32_t copied = target == bc ? 0 : length;
        const int32_t bank = banks_.Resolve(*source, seg.origin.ViewBank(pc), seg.state.selected);
        if (bank >= 0) {
            NoteCopyFrom(OffsetOf(uint32_t(bank), *source), *target, copied);
            continue;
        }
        // From a bank not known: a program that runs each of its banks the
        // same way (test suites do); any bank may be the source.
        for (uint32_t b = 1; b < banks_.BankCount() && b <= kMaxCopyBanks; ++b)
            if (InRom(OffsetOf(b, *source)))
                NoteCopyFrom(OffsetOf(b, *source), *target, copied);
    }
}

// A copy from ROM `offset`: of bytes not found to be code.
void Tracer::NoteCopyFrom(uint32_t offset, uint16_t target, uint32_t length)
{
    if (map_.role[offset] == ByteRole::Data)
        ramCopies_.NoteCopy(offset, target, length);
}

// Places in RAM that code calls or jumps to, inside a copy seen: more of
// the copy to trace.
void Tracer::FollowCopiesCalledFromRam()
{
    for (size_t round = 0; round < 4; ++round) {
        const std::vector<RamEntry> entries = ramCopies_.TakeNewEntries();
        if (entries.empty())
            return;
        for (const RamEntry& entry : entries) {
            PathState state;
            state.selected = entry.selected;
            work_.Push(kTableLevel, CodeTask(entry.copy, entry.address, Trust::Copied, state));
        }
        Drain();
    }
}

// Code seen run in RAM is traced where it ran, in a copy of its ROM bytes.
void Tracer::SeedRamCodeFromHints()
{
    for (const auto& [copy, address] : ramCopies_.NoteRanCode(hints_.ramCode, rom_.size()))
        work_.Push(kHintLevel, CodeTask(copy, address, Trust::Certain, {}));
}

} // namespace tovik
