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
// then guesses from addresses handed to routines that keep them. Tiles the
// program copies into video RAM beat a guess: where a copy covers a
// routine only guessed, the analysis runs again with those bytes closed to
// code. Once the images are placed, data that repeats their tiles joins
// them, and then the tiles a run saw where no picture is.
#include "analysis/code_analysis.h"

#include <algorithm>

#include "analysis/cpu/path_machine.h"
#include "analysis/graphics/image_blocks.h"
#include "analysis/graphics/tile_copies.h"
#include "analysis/graphics/tile_repeats.h"
#include "analysis/graphics/tile_tables.h"
#include "analysis/trace/linear_sweep.h"
#include "analysis/trace/tracer.h"
#include "engine/cartridge_header.h"

namespace tovik {
namespace {

// A fresh map: every byte data, none reached. `dense`: the caller writes
// on nearly every page of all three arrays, so the zeros are written now:
// each page then faults once, where a page first read as zero faults again
// when written.
RomMap UnreachedMap(size_t size, bool dense = false)
{
    RomMap map;
    map.size = uint32_t(size);
    if (dense) {
        map.role.resize(size, ByteRole::Data);
        map.why.resize(size, DataWhy::Unreached);
        map.label.resize(size, LabelKind::None);
    } else {
        map.role.resize(size);  // all data, unreached, unlabelled
        map.why.resize(size);
        map.label.resize(size);
    }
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

// The program's paths, the copies they make into RAM, what is known to run
// and the guesses, with data the hints mark kept as data. `guessed` gets
// the starts of the routines taken by a guess, sorted; `known`, when
// given, the roles before any guess (a copy of them: a loop over the
// bytes costs more).
RomMap Traced(std::span<const uint8_t> rom, const CodeHints& hints, std::vector<uint32_t>& guessed,
              std::vector<ByteRole>* known = nullptr)
{
    RomMap map = UnreachedMap(rom.size());
    for (uint32_t offset = kHeaderStart; offset < kHeaderEnd && offset < map.size; ++offset)
        map.why[offset] = DataWhy::Header;
    Tracer tracer(rom, hints, map);
    tracer.FollowEntryPoints();
    tracer.FollowRstVectors();
    tracer.FollowCopiesCalledFromRam();
    // What is known to run, once the program's own paths, which know the
    // registers and the bank on the way, have taken what they reach.
    tracer.FollowHintedStarts();
    tracer.FollowCopiesCalledFromRam();
    if (known)
        known->assign(map.role.begin(), map.role.end());
    tracer.GuessToFixedPoint();
    tracer.ApplyLabels();
    MarkHintedData(hints, map);
    guessed = tracer.Guessed();
    std::sort(guessed.begin(), guessed.end());
    return map;
}

// Copies into video RAM that hold the first instruction of a routine taken
// by a guess: the copy, made by code the program runs, says those bytes
// are tiles. Not one that also holds code the program's own paths reach
// (`known`): that copy's source was misread, and code wins.
std::vector<ImageBlock> CopiesOverGuesses(const std::vector<uint32_t>& guessed, const std::vector<ByteRole>& known,
                                          const std::vector<ImageBlock>& copies)
{
    std::vector<ImageBlock> over;
    for (const ImageBlock& b : copies) {
        const auto first = std::lower_bound(guessed.begin(), guessed.end(), b.offset);
        if (first == guessed.end() || *first >= b.End())
            continue;
        const auto from = known.begin() + b.offset, to = known.begin() + std::min<size_t>(b.End(), known.size());
        if (std::none_of(from, to, [](ByteRole role) { return role != ByteRole::Data; }))
            over.push_back(b);
    }
    return over;
}

} // namespace

RomMap AnalyzeRom(std::span<const uint8_t> rom, const CodeHints& hints, const AnalysisOptions& options)
{
    if (options.linear) {
        // Only the images the user asked for: the sweep follows no code.
        RomMap map = UnreachedMap(rom.size(), true);  // the sweep writes all over it
        SweepLinearly(rom, map);
        FreeHintedImages(rom, hints, map);
        PlaceImages(map, hints, {});
        return map;
    }
    static const CodeHints kNone;
    const CodeHints& known = hints.flags.size() == rom.size() ? hints : kNone;
    std::vector<uint32_t> guessed;
    std::vector<ByteRole> pathCode;
    RomMap map = Traced(rom, known, guessed, &pathCode);
    TileSearchRecord search;
    std::vector<bool> ran;  // what the path machine ran: code, whatever says tiles
    std::vector<ImageBlock> copies = FindTileCopies(rom, map, &search, &ran);
    if (const std::vector<ImageBlock> over = CopiesOverGuesses(guessed, pathCode, copies); !over.empty()) {
        // Once more with the tiles closed to code. They were no one's data
        // hint: their reason is what the known hints give, or none.
        CodeHints closed = known;
        closed.flags.resize(rom.size(), 0);
        std::vector<uint32_t> added;
        for (const ImageBlock& b : over)
            for (uint32_t i = b.offset; i < b.End(); ++i)
                if (!(closed.flags[i] & kHintData)) {
                    closed.flags[i] |= kHintData;
                    added.push_back(i);
                }
        // The search again, run only where the roles it read changed.
        RomMap retraced = Traced(rom, closed, guessed);
        MarkChangedRoles(map, retraced, search);
        map = std::move(retraced);
        for (uint32_t offset : added)
            if (map.IsData(offset) && map.why[offset] == DataWhy::HintData)
                map.why[offset] = DataWhy::Unreached;
        MarkHintedData(known, map);
        // What ran where roles changed is run again, or not.
        constexpr uint32_t kPiece = 1u << PieceWatch::kBits;
        for (uint32_t piece = 0; piece < search.changed.size(); ++piece)
            if (search.changed[piece] && piece * kPiece < map.size)
                std::fill_n(ran.begin() + piece * kPiece, std::min(kPiece, map.size - piece * kPiece), false);
        copies = FindTileCopies(rom, map, &search, &ran);
    }
    CutAtCode(copies, ran);
    // Blocks of the data's tables join the copies the code makes, each
    // whole or not at all: one that meets code is no block of tiles.
    std::vector<ImageBlock> tables = FindTileTables(rom);
    CutAtCode(tables, ran, true);
    for (const ImageBlock& b : tables)
        if (WhollyFree(map, b))
            copies.push_back(b);
    PlaceImages(map, known, std::move(copies));
    // Then the data that repeats their tiles.
    std::vector<ImageBlock> repeats = FindRepeatedTiles(rom, map);
    CutAtCode(repeats, ran);
    AddImages(map, repeats);
    // Last the tiles a run saw, which only add.
    AddSeenTiles(map, known);
    KeepNotesThatHold(map);
    return map;
}

} // namespace tovik
