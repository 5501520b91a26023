// The Makefile, ram.inc and the names of the folder's files.
#include "source/build_files.h"

#include "engine/hex.h"
#include "gb/rom_place.h"
#include "source/map_items.h"
#include "source/tile_image.h"

namespace tovik {

// Builds the text that surrounds the banks' sources: file stems, area names, the RAM equates and
// the Makefile. Everything is returned as a string and no state is kept. The Makefile takes its
// target names from the same stem and image helpers that name the files elsewhere, so the names
// used on both sides must change together.
std::string BankFileStem(uint32_t bank)
{
    std::string name = "bank_";
    AppendBankOfFile(name, bank);
    return name;
}

std::string AreaName(uint32_t bank)
{
    std::string name = "BANK_";
    AppendBankOfFile(name, bank);
    return name;
}

// Keeps the order of `used` and drops no duplicates, so order and uniqueness are up to the caller;
// an empty list leaves just the heading line.
std::string RamInclude(const std::vector<const RamName*>& used)
{
    std::string text = "; " + std::string(kRamIncludeFile) + ": i nomi degli indirizzi di RAM usati dai sorgenti\n";
    for (const RamName* v : used) {
        text += v->name;
        text += " = ";
        AppendHexNumber(text, v->address, 4);
        text += '\n';
    }
    return text;
}

ImageBlock ImageOfItem(const MapItem& item)
{
    ImageBlock block;
    block.offset = item.offset;
    block.length = item.length;
    block.onePlane = item.onePlane;
    return block;
}

std::string ImagePictureFile(const MapItem& item) { return ImageBaseName(ImageOfItem(item)) + ".png"; }

std::string ImageBytesFile(const MapItem& item)
{
    const ImageBlock block = ImageOfItem(item);
    return ImageBaseName(block) + std::string(TileExtension(block));
}

std::string Makefile(uint64_t romSize, const std::vector<ImageBlock>& images)
{
    const std::string rebuilt(kRebuiltRom);
    // Rounded up, so a short last bank still gets its own targets.
    const uint32_t banks = BankCount(romSize);
    std::string text =
        "# Ricostruisce la ROM da questi sorgenti con sdasgb, sdldgb e makebin\n"
        "# (pacchetto sdcc): \"make -j\" crea " + rebuilt + " assemblando i banchi in parallelo;\n"
        "# \"make check ROM=FILE\" lo confronta con la ROM originale.\n"
        "AS = sdasgb\nLD = sdldgb\nMAKEBIN = makebin\n\n"
        "BANKS =";
    for (uint32_t b = 0; b < banks; ++b) {
        // True at bank 0 too, so the list starts on a continued line and then breaks every eight
        // names.
        text += (b % 8 == 0) ? " \\\n\t" : " ";
        text += BankFileStem(b) + ".bin";
    }
    text += "\n\n.DELETE_ON_ERROR:\n.SECONDARY:\n\n";
    // `cat` joins the files in the order of BANKS, which is therefore the banks' order in the ROM.
    text += rebuilt + ": $(BANKS)\n\tcat $(BANKS) > $@\n\n";
    // The source must stay the first prerequisite, since `$<` hands just that one to the
    // assembler.
    text += "%.rel: %" + std::string(kSourceExtension) + " " + std::string(kHardwareIncludeFile) + " " +
            std::string(kRamIncludeFile) + "\n\t$(AS) -o $@ $<\n\n";
    text += "%.ihx: %.rel\n\t$(LD) -i $@ $< > /dev/null\n\n";
    // These lines have no recipe: they add prerequisites to the `%.rel` rule, so that the
    // `.incbin` files exist before assembly.
    if (!images.empty()) {
        // Each bank's images, then how each one's bytes are made.
        for (const ImageBlock& image : images)
            text += BankFileStem(image.offset / kRomBankSize) + ".rel: " + ImageBaseName(image) +
                    std::string(TileExtension(image)) + "\n";
        text += '\n';
        for (const ImageBlock& image : images)
            text += ImageMakeRule(image);
        text += '\n';
    }
    // Each bank is linked alone at its CPU address; makebin cuts its bytes
    // out of the 64 KiB address space (-o skips what lies before it).
    for (uint32_t b = 0; b < banks; ++b) {
        const BankSpan bank = BankSpanOf(b, romSize);
        const uint32_t size = bank.end - bank.start;
        const std::string stem = BankFileStem(b);
        text += stem + ".bin: " + stem + ".ihx\n\t$(MAKEBIN) ";
        // `-s` counts from address 0, so it takes the bank's end, not its size: a full bank at
        // 0x4000 gets `-o 16384 -s 32768`, leaving 16384 bytes.
        if (BankBase(b) == 0)
            text += "-s " + std::to_string(size);
        else
            text += "-o " + std::to_string(BankBase(b)) + " -s " + std::to_string(BankBase(b) + size);
        text += " $< $@\n";
    }
    // The silent `cmp` decides; the second prints the first difference and the recipe fails.
    // `clean` removes the built tile bytes but leaves the .png pictures, which are sources.
    text +=
        "\n# Se ROM è un percorso relativo, è inteso rispetto alla cartella da cui si esegue make -C.\n"
        "ROMPATH = $(if $(filter /%,$(ROM)),$(ROM),$(if $(PWD),$(PWD)/$(ROM),$(ROM)))\n\n"
        "check: " + rebuilt + "\n"
        "\t@test -n \"$(ROM)\" || { echo 'Uso: make check ROM=FILE' >&2; exit 2; }\n"
        "\t@if cmp -s " + rebuilt + " \"$(ROMPATH)\"; then echo \"" + rebuilt + " \xC3\xA8 identico a $(ROM)\"; else \\\n"
        "\t\tcmp " + rebuilt + " \"$(ROMPATH)\" >&2; echo \"" + rebuilt + " NON \xC3\xA8 identico a $(ROM)\" >&2; exit 1; fi\n\n"
        "clean:\n\trm -f *.rel *.ihx *.bin " + rebuilt + (images.empty() ? "" : " " + std::string(kImageFolder) + "/*.?bpp") + "\n\n"
        ".PHONY: check clean\n";
    return text;
}

} // namespace tovik
