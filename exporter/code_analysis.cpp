// Telling code from data by following the program. Code is found in
// segments: straight-line runs from a place control reaches to the
// instruction that ends them (a return, an unconditional jump, or a call,
// after which the fall-through is a segment of its own). A segment is
// decoded first and committed to the map only when it is clean, so a path
// that runs into an undefined opcode, the header or data the user marked
// leaves its bytes as data. Work is taken most trusted first: entry points
// and branch targets, then jump tables and copies of code run from RAM,
// then the rst vectors, then what the user or a run says ran (after the
// program's own paths, which know the registers and the bank on the way),
// then guesses from addresses handed to routines that keep them.
#include "exporter/code_analysis.h"

#include <algorithm>

#include "engine/cartridge_header.h"
#include "exporter/image_blocks.h"
#include "exporter/linear_sweep.h"
#include "exporter/tile_copies.h"
#include "exporter/tracer.h"

namespace tovik {
namespace {

// A fresh map: every byte data, none reached.
RomMap UnreachedMap(size_t size)
{
    RomMap map;
    map.size = uint32_t(size);
    map.role.assign(size, ByteRole::Data);
    map.why.assign(size, DataWhy::Unreached);
    map.label.assign(size, LabelKind::None);
    return map;
}

// Data the user or the log marked, or a run read, keeps that reason; text
// may be written as text.
void MarkHintedData(const CodeHints& hints, RomMap& map)
{
    if (hints.Empty())
        return;
    for (uint32_t offset = 0; offset < map.size; ++offset) {
        const uint8_t flags = hints.flags[offset];
        if (map.role[offset] != ByteRole::Data || !(flags & (kHintData | kHintRead)) ||
            (offset >= kHeaderStart && offset < kHeaderEnd))
            continue;
        map.why[offset] = (flags & kHintText)   ? DataWhy::Text
                          : (flags & kHintData) ? DataWhy::HintData
                                                : DataWhy::ReadInRun;
    }
}

// Notes on bytes that a later pass made something else are dropped.
void KeepNotesThatHold(RomMap& map)
{
    std::sort(map.uncalled.begin(), map.uncalled.end());
    map.uncalled.erase(std::unique(map.uncalled.begin(), map.uncalled.end()), map.uncalled.end());
    std::erase_if(map.uncalled, [&](uint32_t offset) { return !map.IsStart(offset); });
    std::erase_if(map.argumentTarget, [&](const auto& entry) { return map.why[entry.first] != DataWhy::Argument; });
}

} // namespace

RomMap AnalyzeRom(std::span<const uint8_t> rom, const CodeHints& hints, const AnalysisOptions& options)
{
    RomMap map = UnreachedMap(rom.size());
    if (options.linear) {
        // Only the images the user asked for: the sweep follows no code.
        SweepLinearly(rom, map);
        FreeHintedImages(rom, hints, map);
        PlaceImages(map, hints, {});
        return map;
    }
    for (uint32_t offset = kHeaderStart; offset < kHeaderEnd && offset < map.size; ++offset)
        map.why[offset] = DataWhy::Header;
    static const CodeHints kNone;
    const CodeHints& known = hints.flags.size() == rom.size() ? hints : kNone;

    Tracer tracer(rom, known, map);
    tracer.FollowEntryPoints();
    tracer.FollowRstVectors();
    tracer.FollowCopiesCalledFromRam();
    // What is known to run, once the program's own paths, which know the
    // registers and the bank on the way, have taken what they reach.
    tracer.FollowHintedStarts();
    tracer.FollowCopiesCalledFromRam();
    tracer.GuessToFixedPoint();
    tracer.ApplyLabels();
    MarkHintedData(known, map);

    PlaceImages(map, known, FindTileCopies(rom, map));
    KeepNotesThatHold(map);
    return map;
}

} // namespace tovik
