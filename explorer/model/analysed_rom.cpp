// The export's first half (inputs, analysis, names) and its bank text, kept
// for a window that shows a few banks at a time.
#include "explorer/model/analysed_rom.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "source/asm_export.h"
#include "source/bank_text.h"
#include "analysis/code_analysis.h"
#include "hints/export_inputs.h"
#include "gb/rom_place.h"

namespace tovik::explorer {
namespace {

// Banks whose lines stay made: the one shown, the ones beside it, and one
// a jump came from.
constexpr size_t kKeptBanks = 4;

// The view's sink: each line of the writer with its place.
class ViewSink : public BankLineSink {
public:
    explicit ViewSink(BankLines& lines) : lines_(lines) {}

    void LinePlace(size_t lineStart, uint32_t offset) override { places_.push_back({lineStart, offset}); }

    // Cuts the text of one item into lines and adds it to the bank's text. Each line must end in a
    // newline, and the places must come in order of line start, because text and places are walked
    // once, side by side.
    void ItemDone(uint32_t item) override
    {
        size_t placed = 0;
        size_t at = 0;
        while (at < text_.size()) {
            const size_t end = text_.find('\n', at);
            uint32_t offset = item;
            while (placed < places_.size() && places_[placed].first < at)
                ++placed;
            // A line with a noted place stands for bytes; another takes the item's offset. With
            // "Main:" and its newline, 6 characters, and then an instruction noted at 6, the first
            // line has no bytes and the second has.
            const bool bytes = placed < places_.size() && places_[placed].first == at;
            if (bytes)
                offset = places_[placed].second;
            // The start counts from the beginning of the bank's text, so it is worked out before
            // this item's text is added below.
            ListingLine line{offset, item, 0, uint32_t(lines_.text.size() + at), uint32_t(end - at)};
            line.bytes = bytes;
            lines_.lines.push_back(line);
            at = end + 1;
        }
        lines_.text += text_;
        text_.clear();
        places_.clear();
    }

private:
    BankLines& lines_;
    std::vector<std::pair<size_t, uint32_t>> places_;
};

// Cancelling works by exception, at the points where this is called; with a null flag, as in a
// rename, it does nothing.
void Check(const std::atomic<bool>* cancel)
{
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw Cancelled();
}

} // namespace

std::unique_ptr<AnalysedRom> AnalysedRom::Analyse(const OpenRequest& request, const AnalysisProgress& progress,
                                                  const std::atomic<bool>& cancel)
{
    // The same options as tovik-dump --asm ROM (with --run when a run is kept).
    AsmExportOptions options;
    options.romPath = request.romPath;
    options.noSymbols = request.withoutSymbols;
    // The lambda holds its own share of the run, so the run lives as long as the options, and it
    // hands out a copy.
    if (request.run)
        options.runRom = [run = request.run](std::span<const uint8_t>) { return *run; };
    if (progress)
        progress(0, 0);
    ExportInputs inputs = ReadExportInputs(options);
    Check(&cancel);

    std::unique_ptr<AnalysedRom> analysed(new AnalysedRom);
    analysed->request_ = request;
    // The flag is not passed in, so a cancel during the analysis takes effect at the check after
    // it.
    analysed->map_ = AnalyzeRom(inputs.rom, inputs.hints, AnalysisOptions{});
    inputs.hints = {};
    Check(&cancel);
    // The ROM and the map must be in their members before NameAll, which builds the name table on
    // them.
    analysed->rom_ = std::move(inputs.rom);
    analysed->banks_ = BankCount(analysed->rom_.size());
    analysed->given_ = std::move(inputs.given);
    analysed->NameAll(progress, &cancel);
    return analysed;
}

// Starts afresh, since kept lines and labels hold the old names. Banks go in batches: 20 banks on
// 8 threads make 8, 8 and 4. In a batch each thread writes to its own Work, and the table changes
// once they have all ended.
void AnalysedRom::NameAll(const AnalysisProgress& progress, const std::atomic<bool>* cancel)
{
    kept_.clear();
    labels_.clear();
    names_ = std::make_unique<NameTable>(rom_, map_, given_);
    // The export's naming pass: a few banks at a time walked and gathered on
    // threads (Gather changes nothing), applied in bank order, noting each
    // label's sort on the way.
    struct Work {
        std::vector<MapItem> items;
        std::vector<NameNote> notes;
        std::vector<LabelEntry> labels;
    };
    // hardware_concurrency may answer 0, which the clamp turns into 1.
    const uint32_t threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<Work> work(threads);
    for (uint32_t first = 0; first < banks_; first += threads) {
        Check(cancel);
        const uint32_t count = std::min(threads, banks_ - first);
        std::vector<std::exception_ptr> failures(count);
        {
            // The inner scope joins the threads at its closing brace, before their results are
            // read.
            std::vector<std::jthread> pool;
            for (uint32_t i = 0; i < count; ++i) {
                pool.emplace_back([&, i] {
                    // An exception that left a thread would end the program, so it is stored by
                    // bank and thrown again by the caller's thread, the lowest bank's first.
                    try {
                        Work& w = work[i];
                        const BankSpan bank = BankSpanOf(first + i, rom_.size());
                        WalkBank(rom_, map_, bank, names_->Labels(), w.items);
                        w.notes.clear();
                        names_->Gather(bank, w.items, w.notes);
                        w.labels.clear();
                        for (const MapItem& item : w.items) {
                            if (!names_->Labels().Has(item.offset))
                                continue;
                            LabelSort sort = LabelSort::Data;
                            if (item.kind == ItemKind::Image)
                                sort = LabelSort::Picture;
                            else if (item.kind == ItemKind::Instruction)
                                sort = map_.label[item.offset] == LabelKind::Call ? LabelSort::Routine : LabelSort::Code;
                            w.labels.push_back({item.offset, sort});
                        }
                    } catch (...) {
                        failures[i] = std::current_exception();
                    }
                });
            }
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (failures[i])
                std::rethrow_exception(failures[i]);
            names_->Apply(BankSpanOf(first + i, rom_.size()), work[i].notes);
            labels_.insert(labels_.end(), work[i].labels.begin(), work[i].labels.end());
        }
        if (progress)
            progress(first + count, banks_);
    }
    // The RAM names go in after the last bank, so labels_ has them behind the ROM's labels.
    names_->Seal();
    for (const RamName* ram : names_->UsedRamNames())
        labels_.push_back({ram->address, LabelSort::Ram});
}

void AnalysedRom::Rename(std::vector<Symbol> given)
{
    // Stored first, because NameAll builds the new table from given_; the map is used as it is.
    given_ = std::move(given);
    NameAll({}, nullptr);
}

std::string AnalysedRom::LabelName(const LabelEntry& entry) const
{
    if (entry.sort != LabelSort::Ram)
        return LabelAt(entry.place);
    for (const RamName* ram : names_->UsedRamNames())
        if (ram->address == entry.place)
            return ram->name;
    return std::string();
}

std::string AnalysedRom::LabelAt(uint32_t offset) const
{
    // Label gets scratch to work with; copying its answer gives the caller a string that does not
    // depend on it.
    std::string scratch;
    return std::string(names_->Label(offset, scratch));
}

std::optional<LabelEntry> AnalysedRom::FindLabel(std::string_view name) const
{
    std::string scratch;
    // The first match wins, so a ROM label comes before a RAM name spelled the same. The
    // comparison is exact, case included.
    for (const LabelEntry& entry : labels_) {
        if (entry.sort == LabelSort::Ram) {
            if (LabelName(entry) == name)
                return entry;
        } else if (names_->Label(entry.place, scratch) == name) {
            return entry;
        }
    }
    return std::nullopt;
}

void AnalysedRom::SetPictureRows(std::function<uint16_t(const ImageBlock&)> rows)
{
    pictureRows_ = std::move(rows);
    // Picture rows are part of the kept lines, so those must be made again; references from Lines
    // end here.
    kept_.clear();
}

std::optional<ImageBlock> AnalysedRom::ImageAt(uint32_t offset, uint32_t length) const
{
    // As the export finds the block an image item was made from.
    const auto after = std::upper_bound(map_.images.begin(), map_.images.end(), offset,
                                        [](uint32_t at, const ImageBlock& b) { return at < b.offset; });
    // The block is the last one starting at or before `offset`: with blocks at 0x4000 and 0x5000,
    // 0x4800 gets the first. Its end is not tested, so the offset must be that of an image item.
    // The copy keeps the block's other fields and takes the item's own range.
    if (after == map_.images.begin())
        return std::nullopt;
    ImageBlock image = *std::prev(after);
    image.offset = offset;
    image.length = length;
    return image;
}

const BankLines& AnalysedRom::Lines(uint32_t bank)
{
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->bank == bank) {
            // Moves the list node itself to the front, without copying its text or lines.
            kept_.splice(kept_.begin(), kept_, it);
            return kept_.front();
        }
    }
    // The bank unused the longest is at the back. With 5, 4, 3, 2 kept, asking for 3 gives 3, 5,
    // 4, 2, and asking for 9 then drops 2.
    if (kept_.size() >= kKeptBanks)
        kept_.pop_back();
    kept_.emplace_front();
    BankLines& lines = kept_.front();
    lines.bank = bank;
    const BankSpan span = BankSpanOf(bank, rom_.size());
    std::vector<MapItem> items;
    WalkBank(rom_, map_, span, names_->Labels(), items);
    ViewSink sink(lines);
    FormatBankLines(rom_, span, items, *names_, BankTextOptions{}, sink);
    {
        // Each line learns its item's length, and pictures get rows below
        // their image's line.
        std::vector<ListingLine> withPictures;
        withPictures.reserve(lines.lines.size());
        auto item = items.begin();
        for (ListingLine line : lines.lines) {
            // The lines follow the order of the items, so each search goes on from the item found
            // last.
            item = std::lower_bound(item, items.end(), line.item,
                                    [](const MapItem& i, uint32_t at) { return i.offset < at; });
            if (item != items.end() && item->offset == line.item)
                line.itemLength = item->length;
            withPictures.push_back(line);
            // An image item may have a label line too; just its .incbin line gets the picture, so
            // the rows are not added twice.
            if (!pictureRows_ || item == items.end() || item->kind != ItemKind::Image || item->offset != line.item ||
                lines.TextOf(line).find(".incbin") == std::string_view::npos)
                continue;
            // The callback runs while this bank's entry is half made, so it must not call Lines or
            // SetPictureRows. The rows it asks for have length 0 and share the image line's offset
            // and item.
            if (const std::optional<ImageBlock> image = ImageAt(item->offset, item->length))
                for (uint16_t row = 0, rows = pictureRows_(*image); row < rows; ++row)
                    withPictures.push_back(
                        {line.offset, line.item, line.itemLength, line.start, 0, ListingLine::Picture, row});
        }
        lines.lines = std::move(withPictures);
    }
    if (lines.lines.empty())  // a bank always shows something
        lines.lines.push_back({span.start, span.start, 0, 0, 0});
    return lines;
}

} // namespace tovik::explorer
