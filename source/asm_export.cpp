// The export as passes over one reading of the ROM: read the inputs, analyse
// them into the map, walk each bank's map into items and name everything,
// then write each bank's text, its pictures and the folder's other files.
#include "source/asm_export.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include "analysis/code_analysis.h"
#include "hints/export_inputs.h"
#include "source/bank_text.h"
#include "source/build_files.h"
#include "source/map_items.h"
#include "source/name_table.h"
#include "source/output_folder.h"
#include "source/tile_image.h"

namespace tovik {
namespace {

// What the passes make of one bank, away from the thread that uses it.
struct BankWork {
    std::vector<MapItem> items;
    std::vector<NameNote> notes;
    std::string body;
    std::vector<ImageBlock> images;
    std::vector<std::vector<uint8_t>> pictures;  // one PNG per image
};

// A worker for every sixteen banks, as far as the machine has cores: each
// holds a few banks' buffers, which only a large ROM's time repays.
uint32_t WorkerCount(uint32_t banks) { return std::clamp(std::min(std::thread::hardware_concurrency(), banks / 16), 1u, 16u); }

// Runs `make(bank, work)` for every bank on worker threads and `use(bank,
// work)` on the calling thread in bank order, so that what comes out is as
// if one thread did both; at most `slots.size()` banks are made ahead of
// their use, which bounds the memory. Walking and formatting a bank reads
// only what is already settled (the map, sealed names), so banks are made
// apart. The slots outlive a pass: the next one finds their buffers grown
// to a bank's size, not handed back to the system and faulted in again.
template <class Make, class Use>
void InBankOrder(uint32_t banks, std::vector<BankWork>& slots, Make make, Use use)
{
    const uint32_t threads = WorkerCount(banks);
    const uint32_t window = uint32_t(slots.size());
    std::vector<bool> ready(window, false);
    std::mutex mutex;
    std::condition_variable changed;
    uint32_t next = 0;  // the next bank to make
    uint32_t used = 0;  // banks used so far
    bool stop = false;
    std::exception_ptr failure;
    auto fail = [&] {
        const std::lock_guard lock(mutex);
        if (!failure)
            failure = std::current_exception();
        stop = true;
    };
    auto worker = [&] {
        for (;;) {
            uint32_t bank;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || next >= banks || next < used + window; });
                if (stop || next >= banks)
                    return;
                bank = next++;
            }
            try {
                make(bank, slots[bank % window]);
            } catch (...) {
                fail();
                changed.notify_all();
                return;
            }
            {
                const std::lock_guard lock(mutex);
                ready[bank % window] = true;
            }
            changed.notify_all();
        }
    };
    {
        std::vector<std::jthread> pool;
        for (uint32_t i = 0; i < threads; ++i)
            pool.emplace_back(worker);
        for (uint32_t bank = 0; bank < banks; ++bank) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || ready[bank % window]; });
                if (stop)
                    break;
            }
            try {
                use(bank, slots[bank % window]);
            } catch (...) {
                fail();
                break;
            }
            {
                const std::lock_guard lock(mutex);
                ready[bank % window] = false;
                ++used;
            }
            changed.notify_all();
        }
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
    }  // the workers end here
    if (failure)
        std::rethrow_exception(failure);
}

// The picture of each image among a bank's items, in the palette the map
// found for it.
void MakePictures(std::span<const uint8_t> rom, const RomMap& map, BankWork& work)
{
    work.images.clear();
    work.pictures.clear();
    for (const MapItem& item : work.items) {
        if (item.kind != ItemKind::Image)
            continue;
        const auto after = std::upper_bound(map.images.begin(), map.images.end(), item.offset,
                                            [](uint32_t at, const ImageBlock& b) { return at < b.offset; });
        ImageBlock image = *std::prev(after);  // the walk made the item from it
        image.offset = item.offset;
        image.length = item.length;
        work.pictures.push_back(TilesToPng(rom.subspan(item.offset, item.length), image));
        work.images.push_back(image);
    }
}

} // namespace

ExportSummary ExportAsm(const AsmExportOptions& options)
{
    // The folder first: one the export must not write into is refused before
    // the analysis (and a run in mGBA) takes its time.
    OutputFolder folder(options.outputDir, options.force);
    folder.Create();
    ExportInputs inputs = ReadExportInputs(options);
    const std::span<const uint8_t> rom = inputs.rom;
    AnalysisOptions analysis;
    analysis.linear = options.linear;
    RomMap map = AnalyzeRom(rom, inputs.hints, analysis);
    inputs.hints = {};

    // Names come first, from every bank: a label's comment lists who refers
    // to it from anywhere in the ROM. Items of all banks at once would take
    // more memory than the ROM and its map together, so each pass walks the
    // map again, a few banks at a time on worker threads (InBankOrder).
    NameTable names(rom, map, std::move(inputs.given));
    const uint32_t banks = BankCount(rom.size());
    std::vector<BankWork> slots(2 * WorkerCount(banks));
    InBankOrder(
        banks, slots,
        [&](uint32_t b, BankWork& work) {
            const BankSpan bank = BankSpanOf(b, rom.size());
            WalkBank(rom, map, bank, names.Labels(), work.items);
            names.Gather(bank, work.items, work.notes);
        },
        [&](uint32_t b, BankWork& work) { names.Apply(BankSpanOf(b, rom.size()), work.notes); });
    // The symbols need only the labels and RAM names the naming pass has
    // settled, not the references that Seal orders: they are gathered while
    // the references are sorted and the banks written.
    std::vector<Symbol> symbols;
    std::exception_ptr symbolsFailed;
    std::jthread symbolsGatherer([&] {
        try {
            symbols = names.Symbols();
        } catch (...) {
            symbolsFailed = std::current_exception();
        }
    });
    names.Seal();

    BankTextOptions text;
    text.hexComments = options.hexComments;
    std::vector<ImageBlock> images;
    std::once_flag imageFolder;
    InBankOrder(
        banks, slots,
        [&](uint32_t b, BankWork& work) {
            const BankSpan bank = BankSpanOf(b, rom.size());
            WalkBank(rom, map, bank, names.Labels(), work.items);
            work.body.clear();
            FormatBankBody(rom, bank, work.items, names, text, work.body);
            folder.Write(BankFileStem(b) + std::string(kSourceExtension), BankHead(bank, names), work.body);
            MakePictures(rom, map, work);
            if (!work.images.empty())
                std::call_once(imageFolder, [&] { folder.CreateSubfolder(std::string(kImageFolder)); });
            for (size_t i = 0; i < work.images.size(); ++i) {
                const std::vector<uint8_t>& png = work.pictures[i];
                folder.Write(ImageBaseName(work.images[i]) + ".png",
                             std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
            }
        },
        // The Makefile lists the images in ROM order.
        [&](uint32_t, BankWork& work) { images.insert(images.end(), work.images.begin(), work.images.end()); });
    slots = {};
    symbolsGatherer.join();
    if (symbolsFailed)
        std::rethrow_exception(symbolsFailed);
    const std::string stem = std::filesystem::path(options.romPath).stem().string();
    folder.Write(std::string(kHardwareIncludeFile), HardwareInclude());
    folder.Write(std::string(kRamIncludeFile), RamInclude(names.UsedRamNames()));
    folder.Write(std::string(kMakefile), Makefile(rom.size(), images));
    // The symbol file of a large ROM is formatted without the ROM, its map
    // and the references, which the text of the banks needed.
    names.DropReferences();
    map = {};
    inputs.rom = {};
    folder.Write(stem + ".sym", FormatSymbolFile(std::move(symbols)));
    if (!images.empty())
        folder.Write(std::string(kConverterName), ConverterScript());
    folder.Commit();
    return {banks, uint32_t(images.size())};
}

} // namespace tovik
