// The export as passes over one reading of the ROM: read the inputs, analyse
// them into the map, walk each bank's map into items and name everything,
// then write each bank's text, its pictures and the folder's other files.
#include "source/asm_export.h"

#include <algorithm>
#include <filesystem>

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

// The picture of each image among a bank's items, in the palette the map
// found for it; `images` collects them for the Makefile.
void WritePictures(std::span<const uint8_t> rom, const RomMap& map, std::span<const MapItem> items,
                   OutputFolder& folder, std::vector<ImageBlock>& images)
{
    for (const MapItem& item : items) {
        if (item.kind != ItemKind::Image)
            continue;
        if (images.empty())
            folder.CreateSubfolder(std::string(kImageFolder));
        const auto after = std::upper_bound(map.images.begin(), map.images.end(), item.offset,
                                            [](uint32_t at, const ImageBlock& b) { return at < b.offset; });
        ImageBlock image = *std::prev(after);  // the walk made the item from it
        image.offset = item.offset;
        image.length = item.length;
        const std::vector<uint8_t> png = TilesToPng(rom.subspan(item.offset, item.length), image);
        folder.Write(ImagePictureFile(item), std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
        images.push_back(image);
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
    // map again, one bank at a time.
    NameTable names(rom, map, std::move(inputs.given));
    const uint32_t banks = BankCount(rom.size());
    std::vector<MapItem> items;
    for (uint32_t b = 0; b < banks; ++b) {
        const BankSpan bank = BankSpanOf(b, rom.size());
        WalkBank(rom, map, bank, names.Labels(), items);
        names.Collect(bank, items);
    }
    names.Seal();

    BankTextOptions text;
    text.hexComments = options.hexComments;
    std::string body;
    std::vector<ImageBlock> images;
    for (uint32_t b = 0; b < banks; ++b) {
        const BankSpan bank = BankSpanOf(b, rom.size());
        WalkBank(rom, map, bank, names.Labels(), items);
        body.clear();
        FormatBankBody(rom, bank, items, names, text, body);
        folder.Write(BankFileStem(b) + std::string(kSourceExtension), BankHead(bank, names), body);
        WritePictures(rom, map, items, folder, images);
    }
    const std::string stem = std::filesystem::path(options.romPath).stem().string();
    folder.Write(std::string(kHardwareIncludeFile), HardwareInclude());
    folder.Write(std::string(kRamIncludeFile), RamInclude(names.UsedRamNames()));
    folder.Write(std::string(kMakefile), Makefile(rom.size(), images));
    // The symbol file of a large ROM is formatted without the ROM, its map
    // and the references, which the text of the banks needed.
    names.DropReferences();
    std::vector<Symbol> symbols = names.Symbols();
    map = {};
    inputs.rom = {};
    folder.Write(stem + ".sym", FormatSymbolFile(std::move(symbols)));
    if (!images.empty())
        folder.Write(std::string(kConverterName), ConverterScript());
    folder.Commit();
    return {banks, uint32_t(images.size())};
}

} // namespace tovik
