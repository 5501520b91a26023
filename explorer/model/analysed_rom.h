// A ROM as the explorer holds it: analysed once, named, and turned into the
// export's lines one bank at a time, when they are looked at. No toolkit.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hints/code_hints.h"
#include "source/map_items.h"
#include "source/name_table.h"
#include "analysis/map/rom_map.h"

namespace tovik::explorer {

// What a ROM is opened with: the export's own inputs.
struct OpenRequest {
    std::string romPath;
    // The .sym beside the ROM is left out (it cannot be read): the names
    // and marks it holds are not used.
    bool withoutSymbols = false;
    // What a run of the game saw, as --run hands it to the analysis; null: no run.
    std::shared_ptr<const CodeHints> run;
};

// The analysis was cancelled.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "annullato"; }
};

// Called with the steps done and of how many; `total` 0 while the analysis
// itself runs, which cannot tell how far it is.
using AnalysisProgress = std::function<void(uint32_t done, uint32_t total)>;

// One line of the listing.
struct ListingLine {
    enum Kind : uint8_t {
        Text,     // a line of the export
        Picture,  // a row of the picture under an image's line
    };
    uint32_t offset;  // the ROM byte it stands for (or the item's, for labels and comments)
    uint32_t item;    // the offset of the item it belongs to
    uint32_t itemLength = 0;  // the bytes of that item
    uint32_t start;   // in the bank's text
    uint32_t length;
    Kind kind = Text;
    uint16_t row = 0;     // Picture: which row of the picture
    bool bytes = false;   // the line stands for bytes: an instruction or data, not a label or comment
};

struct BankLines {
    uint32_t bank = 0;
    std::string text;
    std::vector<ListingLine> lines;

    std::string_view TextOf(const ListingLine& line) const { return std::string_view(text).substr(line.start, line.length); }
};

// What a label is, for the labels' list.
enum class LabelSort : uint8_t { Routine, Code, Data, Picture, Ram };

struct LabelEntry {
    uint32_t place;  // ROM offset; for RAM the address
    LabelSort sort;
};

class AnalysedRom {
public:
    // Reads the ROM and its .sym as tovik-dump --asm does, analyses and
    // names it. Throws what the export throws for its inputs (EInOutError,
    // SymbolFileError, ...), and Cancelled once `cancel` is set.
    static std::unique_ptr<AnalysedRom> Analyse(const OpenRequest& request, const AnalysisProgress& progress,
                                                const std::atomic<bool>& cancel);

    // The names point into the map and the ROM: an analysed ROM stays where it is.
    AnalysedRom(const AnalysedRom&) = delete;
    AnalysedRom& operator=(const AnalysedRom&) = delete;

    std::span<const uint8_t> Rom() const { return rom_; }
    uint32_t Banks() const { return banks_; }
    const RomMap& Map() const { return map_; }
    const NameTable& Names() const { return *names_; }
    const std::vector<Symbol>& Given() const { return given_; }
    const OpenRequest& Request() const { return request_; }

    // The lines of `bank`, made when asked for; only the last few banks'
    // lines are kept. The reference stays valid until the next call.
    const BankLines& Lines(uint32_t bank);
    // The number of picture rows below an image's line; none by default.
    void SetPictureRows(std::function<uint16_t(const ImageBlock&)> rows);
    // The image whose line stands at item `offset`, as the export draws it.
    std::optional<ImageBlock> ImageAt(uint32_t offset, uint32_t length) const;

    // Every label of the ROM and the RAM names in use, in ROM order then by address.
    const std::vector<LabelEntry>& Labels() const { return labels_; }
    std::string LabelName(const LabelEntry& entry) const;
    // The ROM place of a label or RAM name, by name.
    std::optional<LabelEntry> FindLabel(std::string_view name) const;
    // The label at `offset`, or empty.
    std::string LabelAt(uint32_t offset) const;

    // Names again with `given` (the .sym's names after a rename): no new
    // analysis. Lines made before are dropped.
    void Rename(std::vector<Symbol> given);

private:
    AnalysedRom() = default;
    void NameAll(const AnalysisProgress& progress, const std::atomic<bool>* cancel);

    OpenRequest request_;
    std::vector<uint8_t> rom_;
    uint32_t banks_ = 0;
    RomMap map_;
    std::vector<Symbol> given_;
    std::unique_ptr<NameTable> names_;
    std::vector<LabelEntry> labels_;
    std::function<uint16_t(const ImageBlock&)> pictureRows_;
    std::list<BankLines> kept_;  // the most recently asked for first
};

} // namespace tovik::explorer
