// Formatting one bank: every decision was taken by the analysis, the items
// and the names; this file only writes them.
#include "source/bank_text.h"

#include <algorithm>
#include <cstring>

#include "engine/cartridge_header.h"
#include "engine/hex.h"
#include "gb/rom_place.h"
#include "source/build_files.h"
#include "source/tile_image.h"

namespace tovik {
namespace {

// Where --hex puts its comments.
constexpr size_t kHexColumn = 40;
// Labels up to this long (all that sdasgb takes) are written in a buffer on
// the stack.
constexpr size_t kMaxLabelInLine = 300;
// Referrers named above a label; the rest are counted.
constexpr size_t kShownReferrers = 4;

// Why a data block is data, as its comment says it.
const char* DataComment(DataWhy why)
{
    switch (why) {
    case DataWhy::Unreached: return "dati non raggiunti dal programma";
    case DataWhy::Header: return "intestazione";
    case DataWhy::Undefined: return "codice operativo non definito";
    case DataWhy::Cut: return "istruzione troncata";
    case DataWhy::Stop: return "stop non seguito da 00: l'assembler scriverebbe 10 00";
    case DataWhy::HintData: return "dati secondo il file dei simboli o il file CDL";
    case DataWhy::ReadInRun: return "dati letti durante l'esecuzione della ROM";
    case DataWhy::Text: return "testo";
    case DataWhy::Argument: return "argomenti della chiamata, letti dalla routine chiamata";
    case DataWhy::PointerTable: return "tabella di indirizzi";
    case DataWhy::Fill: return "riempimento";
    case DataWhy::Image: return "immagine";
    }
    return "dati";
}

constexpr const char* kReferencedData = "dati usati dal programma";
constexpr const char* kUncalled = "; nessuna chiamata trovata: routine mai chiamata dal codice analizzato\n";

class BankWriter {
public:
    BankWriter(std::span<const uint8_t> rom, const BankSpan& bank, const NameTable& names,
               const BankTextOptions& options, BankLineSink& sink)
        : rom_(rom), bank_(bank), names_(names), options_(options), sink_(sink), out_(sink.Text())
    {
    }

    void Write(std::span<const MapItem> items)
    {
        for (const MapItem& item : items) {
            const bool labelled = names_.Labels().Has(item.offset);
            // Routines stand apart: a blank line before each label and
            // after each jump or return that does not come back.
            if ((labelled || afterTransfer_) && wrote_ && !endsBlank_)
                out_ += '\n';
            afterTransfer_ = false;
            if (item.kind == ItemKind::HeaderField && item.blockStart)
                out_ += "; intestazione della cartuccia (0x0104-0x014F)\n";
            if (labelled)
                LabelLines(item);
            switch (item.kind) {
            case ItemKind::Instruction: InstructionLine(item); break;
            case ItemKind::Bytes: Bytes(item.offset, item.length, BlockComment(item)); break;
            case ItemKind::Text: TextLine(item); break;
            case ItemKind::Run: RunLines(item); break;
            case ItemKind::Words: WordsLine(item); break;
            case ItemKind::HeaderField: HeaderFieldLines(item); break;
            case ItemKind::Image: ImageLine(item); break;
            }
            // What the blank line above asks of the text so far, kept
            // here: a sink may take the text away.
            wrote_ = wrote_ || !out_.empty();
            const size_t n = out_.size();  // ends_with, without a call for each item
            endsBlank_ = n >= 2 && out_[n - 1] == '\n' && out_[n - 2] == '\n';
            sink_.ItemDone(item.offset);
        }
    }

private:
    // "; riferimenti: Main (chiamata), jr_00_0200 (salto) +3", then the label.
    void LabelLines(const MapItem& item)
    {
        ReferenceLine(item.offset, item.uncalled);
        out_ += names_.Label(item.offset, scratch_);
        out_ += ":\n";
    }

    void ReferenceLine(uint32_t offset, bool uncalled)
    {
        const std::span<const Reference> refs = names_.ReferencesTo(offset);
        if (refs.empty() && uncalled)
            out_ += kUncalled;
        if (!refs.empty()) {
            out_ += "; riferimenti: ";
            for (size_t i = 0; i < refs.size() && i < kShownReferrers; ++i) {
                if (i > 0)
                    out_ += ", ";
                AppendReferrer(refs[i]);
            }
            if (refs.size() > kShownReferrers)
                out_ += " +" + std::to_string(refs.size() - kShownReferrers);
            out_ += '\n';
        }
    }

    void AppendReferrer(const Reference& ref)
    {
        if (ref.within != kNoPlace) {
            out_ += names_.Label(ref.within, scratch_);
        } else {
            AppendPlace(out_, RomPlace::At(ref.from));
        }
        out_ += " (";
        out_ += RefKindWord(ref.kind);
        out_ += ')';
    }

    void InstructionLine(const MapItem& item)
    {
        const Instruction& ins = item.ins;
        afterTransfer_ = !ins.conditional && (ins.flow == Flow::Jump || ins.flow == Flow::Return || ins.flow == Flow::JumpHl);
        const std::string_view name = names_.OperandName(bank_, item, scratch_);
        // The whole line in a buffer of its own, then one append.
        char stackLine[2 + kAsmLineRoom + kMaxLabelInLine];
        std::string longLine;
        char* line = stackLine;
        if (name.size() > kMaxLabelInLine) {
            longLine.resize(2 + kAsmLineRoom + name.size());
            line = longLine.data();
        }
        line[0] = '\t';
        size_t size = 0;
        FormatAsmLine(line + 1, &rom_[item.offset], item.length, bank_.Pc(item.offset), name, &size);
        const size_t lineStart = out_.size();
        out_.append(line, size + 1);
        EndLine(lineStart, item.offset, item.length, nullptr);
    }

    // The comment of a data block's first line; later lines have none.
    const char* BlockComment(const MapItem& item) const
    {
        if (!item.blockStart)
            return nullptr;
        if (item.why == DataWhy::Cut)
            return CutComment(item);
        if (item.why == DataWhy::Unreached && !names_.ReferencesTo(item.offset).empty())
            return kReferencedData;
        return DataComment(item.why);
    }

    const char* CutComment(const MapItem& item) const
    {
        const uint32_t end = item.offset + item.length;
        if (bank_.index == 0 && end == kHeaderStart)
            return "istruzione interrotta dall'intestazione della cartuccia";
        if (end == bank_.end && bank_.last)
            return "istruzione incompleta a fine file";
        if (end == bank_.end)
            return "istruzione incompleta a fine banco";
        return DataComment(DataWhy::Cut);
    }

    void TextLine(const MapItem& item)
    {
        const size_t lineStart = out_.size();
        out_ += "\t.ascii \"";
        out_.append(reinterpret_cast<const char*>(&rom_[item.offset]), item.length);
        out_ += '"';
        EndLine(lineStart, item.offset, item.length, BlockComment(item));
    }

    void RunLines(const MapItem& item)
    {
        const char* comment = BlockComment(item);
        const std::string why =
            std::string(comment ? comment : DataComment(DataWhy::Fill)) + ": " + std::to_string(item.length) + " byte uguali";
        size_t lineStart = out_.size();
        out_ += "\t.rept ";
        out_ += std::to_string(item.length);
        EndLine(lineStart, item.offset, 0, why.c_str());
        lineStart = out_.size();
        out_ += "\t.db ";
        AppendHexNumber(out_, rom_[item.offset], 2);
        EndLine(lineStart, item.offset, 1, nullptr, item.length);
        out_ += "\t.endm\n";
    }

    // Entries of a table of addresses, each named where its place has a label.
    void WordsLine(const MapItem& item)
    {
        const size_t lineStart = out_.size();
        out_ += "\t.dw ";
        for (uint32_t at = item.offset; at < item.offset + item.length; at += 2) {
            if (at > item.offset)
                out_ += ", ";
            const std::string_view name = names_.EntryName(bank_, item, at, scratch_);
            if (name.empty())
                AppendHexNumber(out_, uint16_t(rom_[at] | rom_[at + 1] << 8), 4);
            else
                out_ += name;
        }
        EndLine(lineStart, item.offset, item.length, BlockComment(item));
    }

    // The tiles' bytes, which make builds from their picture.
    void ImageLine(const MapItem& item)
    {
        const size_t lineStart = out_.size();
        out_ += "\t.incbin \"";
        out_ += ImageBytesFile(item);
        out_ += '"';
        const char* comment = BlockComment(item);
        const std::string why = std::string(comment ? comment : DataComment(DataWhy::Image)) + ": " +
                                std::to_string(item.length) + " byte, " + ImagePictureFile(item);
        EndLine(lineStart, item.offset, 0, why.c_str());
        InnerLabels(item);
    }

    // Labels inside a picture, as equates relative to its label:
    // "data_03_4100 = data_03_40E6 + 0x1A", each with its referrers.
    void InnerLabels(const MapItem& item)
    {
        for (uint32_t at = item.offset + 1; at < item.offset + item.length; ++at) {
            if (!names_.Labels().Has(at))
                continue;
            ReferenceLine(at, false);
            out_ += names_.Label(at, scratch_);
            out_ += " = ";
            out_ += names_.Label(item.offset, scratch_);
            out_ += " + ";
            AppendHexNumber(out_, at - item.offset, at - item.offset > 0xFF ? 4 : 2);
            out_ += '\n';
        }
    }

    // One header field, its name and (for the title) its text in the
    // comment; the header's own comment comes above its first label.
    void HeaderFieldLines(const MapItem& item)
    {
        const HeaderField& field = kHeaderFields[item.field];
        const uint8_t* p = &rom_[item.offset];
        std::string comment = "intestazione, ";
        comment += field.name;
        if (field.start == kTitleOffset) {
            std::string title;
            for (uint32_t i = 0; i < item.length && p[i] != 0; ++i)
                title += IsTextByte(p[i]) ? char(p[i]) : '?';
            comment += " \"" + title + "\"";
        }
        Bytes(item.offset, item.length, comment.c_str());
    }

    // `.db` lines for `count` bytes, kBytesPerLine a line, the comment on the first.
    void Bytes(uint32_t offset, uint32_t count, const char* comment)
    {
        for (uint32_t i = 0; i < count; i += kBytesPerLine) {
            char line[6 * kBytesPerLine + 8];
            char* p = line;
            std::memcpy(p, "\t.db ", 5);
            p += 5;
            const uint32_t n = std::min(count - i, kBytesPerLine);
            const uint8_t* bytes = &rom_[offset + i];
            std::memcpy(p, "0x", 2);
            WriteHexByte(p + 2, bytes[0]);
            p += 4;
            for (uint32_t j = 1; j < n; ++j, p += 6) {
                std::memcpy(p, ", 0x", 4);
                WriteHexByte(p + 4, bytes[j]);
            }
            const size_t lineStart = out_.size();
            out_.append(line, size_t(p - line));
            EndLine(lineStart, offset + i, n, i == 0 ? comment : nullptr);
        }
    }

    // Ends the line that starts at `lineStart` and stands for `count` bytes
    // from `offset` (`repeat` times, for a .rept): with --hex a comment at
    // kHexColumn gives its bank:address and bytes, then `why` if any;
    // without, `why` follows the ROM file offset ("0x01C5AF: ...").
    void EndLine(size_t lineStart, uint32_t offset, uint32_t count, const char* why, uint32_t repeat = 1)
    {
        sink_.LinePlace(lineStart, offset);
        if (!options_.hexComments) {
            if (why) {
                out_ += "\t; ";
                AppendHexNumber(out_, offset, rom_.size() > 0x1000000 ? 8 : 6);
                out_ += ": ";
                out_ += why;
            }
            out_ += '\n';
            return;
        }
        size_t column = 0;
        for (size_t i = lineStart; i < out_.size(); ++i)
            column = out_[i] == '\t' ? (column / 8 + 1) * 8 : column + 1;
        out_.append(column < kHexColumn ? kHexColumn - column : 1, ' ');
        out_ += "; ";
        AppendPlace(out_, RomPlace::At(offset));
        for (uint32_t i = 0; i < count; ++i) {
            out_ += ' ';
            AppendHexDigits(out_, rom_[offset + i], 2);
        }
        if (repeat > 1)
            out_ += " x" + std::to_string(repeat);
        if (why) {
            out_ += "  ";
            out_ += why;
        }
        out_ += '\n';
    }

    std::span<const uint8_t> rom_;
    const BankSpan& bank_;
    const NameTable& names_;
    const BankTextOptions& options_;
    BankLineSink& sink_;
    std::string& out_;
    std::string scratch_;
    bool afterTransfer_ = false;  // the last line was a jump or return that does not come back
    bool wrote_ = false;          // some line was written
    bool endsBlank_ = false;      // the text written so far ends with a blank line
};

// The file's sink: the body is the text, which stays where it is.
class BodySink : public BankLineSink {
public:
    explicit BodySink(std::string& body) : body_(body) { text_.swap(body_); }
    ~BodySink() override { body_.swap(text_); }

private:
    std::string& body_;
};

} // namespace

void FormatBankLines(std::span<const uint8_t> rom, const BankSpan& bank, std::span<const MapItem> items,
                     const NameTable& names, const BankTextOptions& options, BankLineSink& sink)
{
    BankWriter(rom, bank, names, options, sink).Write(items);
}

void FormatBankBody(std::span<const uint8_t> rom, const BankSpan& bank, std::span<const MapItem> items,
                    const NameTable& names, const BankTextOptions& options, std::string& body)
{
    BodySink sink(body);
    FormatBankLines(rom, bank, items, names, options, sink);
}

std::string BankHead(const BankSpan& bank, const NameTable& names)
{
    const std::string stem = BankFileStem(bank.index);
    std::string head = "; " + stem + std::string(kSourceExtension) + ": banco 0x";
    AppendBank(head, bank.index);
    head += " della ROM, " + std::to_string(bank.end - bank.start) + " byte a partire da ";
    AppendHexNumber(head, BankBase(bank.index), 4);
    head += "\n\t.include \"";
    head += kHardwareIncludeFile;
    head += "\"\n\t.include \"";
    head += kRamIncludeFile;
    head += "\"\n\t.area ";
    head += AreaName(bank.index);
    head += " (ABS)\n\t.org ";
    AppendHexNumber(head, BankBase(bank.index), 4);
    head += '\n';
    const std::set<uint32_t>& foreign = names.ForeignLabels(bank.index);
    if (!foreign.empty())
        head += "; etichette di altri banchi usate qui\n";
    std::string scratch;
    for (uint32_t place : foreign) {
        head += names.Label(place, scratch);
        head += " = ";
        AppendHexNumber(head, CpuAddressOf(place), 4);
        head += '\n';
    }
    head += '\n';
    return head;
}

} // namespace tovik
