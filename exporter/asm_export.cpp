// Writes the source folder of a ROM: every 16 KiB bank as an sdasgb file in
// an absolute area, labels at branch targets, a symbol file and a Makefile.
#include "exporter/asm_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/decoder.h"
#include "engine/io_error.h"
#include "engine/posix_file.h"
#include "exporter/asm_syntax.h"
#include "exporter/symbol_file.h"

namespace tovik {
namespace {

constexpr uint32_t kBankSize = 0x4000;
constexpr uint32_t kHeaderStart = 0x104;
constexpr uint32_t kHeaderEnd = 0x150;
// Runs of one byte value at least this long are padding, written as one .rept.
constexpr uint32_t kRunMinimum = 32;
constexpr size_t kDataPerLine = 8;

struct HeaderField {
    uint32_t start;
    uint32_t end;
    const char* name;
};

constexpr HeaderField kHeaderFields[] = {
    {0x104, 0x134, "logo Nintendo"},
    {0x134, 0x143, "titolo"},
    {0x143, 0x144, "indicatore CGB"},
    {0x144, 0x146, "codice del nuovo licenziatario"},
    {0x146, 0x147, "indicatore SGB"},
    {0x147, 0x148, "tipo di cartuccia"},
    {0x148, 0x149, "dimensione della ROM"},
    {0x149, 0x14A, "dimensione della RAM"},
    {0x14A, 0x14B, "destinazione"},
    {0x14B, 0x14C, "codice del vecchio licenziatario"},
    {0x14C, 0x14D, "versione"},
    {0x14D, 0x14E, "checksum dell'intestazione"},
    {0x14E, 0x150, "checksum globale"},
};

enum class PieceKind : uint8_t { Code, Header, Run };

struct Piece {
    PieceKind kind;
    uint32_t length;  // bytes it stands for
    uint32_t limit;   // Code: bytes available before the bank end or the header
};

// One bank of the ROM in memory, and the way it is cut into lines. Both
// sweeps over a bank go through Next, so they agree on every line start.
struct Bank {
    uint32_t index = 0;
    uint32_t size = 0;  // 16 KiB, or less for the last bank
    uint16_t base = 0;  // CPU address of its first byte
    bool last = false;
    uint8_t bytes[kBankSize];

    Piece Next(uint32_t offset) const
    {
        if (index == 0 && offset >= kHeaderStart && offset < kHeaderEnd) {
            for (const HeaderField& field : kHeaderFields) {
                if (offset < field.end)
                    return {PieceKind::Header, std::min(field.end, size) - offset, 0};
            }
        }
        const uint32_t limit = (index == 0 && offset < kHeaderStart) ? std::min(size, kHeaderStart) : size;
        const uint8_t* p = bytes + offset;
        const uint32_t available = limit - offset;
        if (available >= kRunMinimum && p[1] == p[0]) {
            uint32_t run = 2;
            while (run < available && p[run] == p[0])
                ++run;
            if (run >= kRunMinimum)
                return {PieceKind::Run, run, available};
        }
        uint32_t length = uint32_t(InstructionLength(p[0]));
        if (p[0] == 0x10 && available >= 2 && p[1] == 0x00)
            length = 2;  // stop is written as 10 00
        return {PieceKind::Code, std::min(length, available), available};
    }
};

// Label kinds at a place, in order of precedence for the generated name.
enum : uint8_t { kNoLabel = 0, kJr = 1, kJp = 2, kCall = 3, kKindMask = 3, kLineStart = 4 };

uint8_t LabelKind(BranchKind kind)
{
    switch (kind) {
    case BranchKind::Jr: return kJr;
    case BranchKind::Jp: return kJp;
    case BranchKind::Call: return kCall;
    default: return kNoLabel;
    }
}

void AppendHex(std::string& out, uint32_t value, int digits)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kDigits[(value >> shift) & 15];
}

void AppendBankNumber(std::string& out, uint32_t bank)
{
    AppendHex(out, bank, bank < 0x100 ? 2 : 4);
}

void AppendByte(std::string& out, uint8_t value)
{
    out += "0x";
    AppendHex(out, value, 2);
}

std::string BankFileStem(uint32_t bank)
{
    char name[32];
    std::snprintf(name, sizeof name, "bank_%03u", unsigned(bank));
    return name;
}

// `.db` lines for `count` bytes, the comment on the first.
void AppendData(std::string& out, const uint8_t* bytes, size_t count, std::string_view comment)
{
    for (size_t i = 0; i < count; i += kDataPerLine) {
        out += "\t.db ";
        for (size_t j = i; j < std::min(count, i + kDataPerLine); ++j) {
            if (j > i)
                out += ", ";
            AppendByte(out, bytes[j]);
        }
        if (i == 0 && !comment.empty()) {
            out += "\t; ";
            out += comment;
        }
        out += '\n';
    }
}

// A file in the output folder, written under a temporary name. Commit()
// renames every one of them at the end; until then the folder shows none.
class OutputFolder {
public:
    explicit OutputFolder(std::string dir) : dir_(std::move(dir)) {}
    ~OutputFolder()
    {
        for (const auto& [temporary, final] : files_)
            ::unlink(temporary.c_str());
        if (created_)
            ::rmdir(dir_.c_str());  // only succeeds when nothing is left in it
    }

    void Create()
    {
        if (::mkdir(dir_.c_str(), 0777) == 0) {
            created_ = true;
            return;
        }
        const int err = errno;
        struct stat st;
        if (err == EEXIST && ::stat(dir_.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                return;
            RaiseInOutError(ENOTDIR, dir_.c_str());
        }
        RaiseInOutError(err, dir_.c_str());
    }

    void Write(const std::string& name, std::string_view head, std::string_view body = {})
    {
        const std::string final = dir_ + "/" + name;
        const std::string temporary = dir_ + "/." + name + ".tmp-" + std::to_string(::getpid());
        files_.emplace_back(temporary, final);
        File file = File::CreateForWriting(temporary);
        file.WriteAll(head.data(), head.size());
        file.WriteAll(body.data(), body.size());
        file.Close();
    }

    void Commit()
    {
        for (const auto& [temporary, final] : files_) {
            if (::rename(temporary.c_str(), final.c_str()) != 0)
                RaiseInOutError(errno, final.c_str());
        }
        files_.clear();
        created_ = false;
    }

private:
    std::string dir_;
    std::vector<std::pair<std::string, std::string>> files_;
    bool created_ = false;
};

class Exporter {
public:
    explicit Exporter(const AsmExportOptions& options) : options_(options) {}

    void Run()
    {
        rom_ = File::OpenForReading(options_.romPath);
        romSize_ = rom_.Size();
        if (romSize_ == 0)
            throw EInOutError(kReadPastEndCode);
        bankCount_ = uint32_t((romSize_ + kBankSize - 1) / kBankSize);
        LoadSymbols();
        FindBankZeroLabels();

        OutputFolder folder(options_.outputDir);
        folder.Create();
        for (uint32_t b = 0; b < bankCount_; ++b)
            WriteBank(folder, b);
        rom_.Close();
        const std::string stem = std::filesystem::path(options_.romPath).stem().string();
        folder.Write(stem + ".sym", FormatSymbolFile(std::move(exported_)));
        folder.Write("Makefile", Makefile());
        folder.Commit();
    }

private:
    static uint32_t Place(uint32_t bank, uint32_t address) { return bank << 16 | address; }

    void LoadSymbols()
    {
        std::string path = options_.symbolPath;
        if (!options_.symbolPathGiven) {
            std::filesystem::path beside = options_.romPath;
            beside.replace_extension(".sym");
            path = beside.string();
            struct stat st;
            if (::stat(path.c_str(), &st) != 0 && errno == ENOENT)
                return;
        }
        given_ = ReadSymbolFile(path);
        // The first name at a place becomes its label; a name already taken
        // by another place keeps only its line in the exported file.
        std::unordered_map<std::string_view, uint32_t> owner;
        for (uint32_t i = 0; i < given_.size(); ++i) {
            const Symbol& s = given_[i];
            const uint32_t place = Place(s.bank, s.address);
            auto [it, fresh] = owner.emplace(s.name, place);
            if (!fresh && it->second != place)
                continue;
            if (InRom(s.bank, s.address))
                names_.emplace(place, i);
        }
        for (const auto& [name, place] : owner)
            takenNames_.emplace(name);
        exported_ = given_;
    }

    bool InRom(uint32_t bank, uint32_t address) const
    {
        if (bank >= bankCount_)
            return false;
        const uint32_t base = bank == 0 ? 0 : 0x4000;
        if (address < base || address >= base + kBankSize)
            return false;
        return uint64_t(bank) * kBankSize + (address - base) < romSize_;
    }

    void Load(uint32_t b, Bank& bank)
    {
        bank.index = b;
        bank.base = b == 0 ? 0x0000 : 0x4000;
        const uint64_t start = uint64_t(b) * kBankSize;
        bank.size = uint32_t(std::min<uint64_t>(kBankSize, romSize_ - start));
        bank.last = b + 1 == bankCount_;
        size_t done = 0;
        while (done < bank.size) {
            size_t n = rom_.ReadAt(bank.bytes + done, bank.size - done, start + done);
            if (n == 0)
                throw EInOutError(kReadPastEndCode);  // the file shrank under us
            done += n;
        }
    }

    // Marks the line starts of `bank` in `own` and the branch targets that
    // land in it: a place of bank 0 (`zero`) from any bank, or one of the
    // bank itself. Either may be null.
    static void Sweep(const Bank& bank, std::vector<uint8_t>* own, std::vector<uint8_t>* zero)
    {
        for (uint32_t offset = 0; offset < bank.size;) {
            const Piece piece = bank.Next(offset);
            if (own)
                (*own)[offset] |= kLineStart;
            if (piece.kind == PieceKind::Code) {
                const BranchTarget target =
                    BranchTargetOf(bank.bytes + offset, piece.limit, uint16_t(bank.base + offset));
                if (target.kind != BranchKind::None) {
                    if (target.address < 0x4000) {
                        if (zero)
                            Raise((*zero)[target.address], LabelKind(target.kind));
                    } else if (own && bank.index != 0 && target.address < 0x8000) {
                        Raise((*own)[target.address - 0x4000], LabelKind(target.kind));
                    }
                }
            }
            offset += piece.length;
        }
    }

    static void Raise(uint8_t& mark, uint8_t kind)
    {
        if ((mark & kKindMask) < kind)
            mark = uint8_t((mark & ~kKindMask) | kind);
    }

    // Bank 0's labels come first: every bank may branch into it.
    void FindBankZeroLabels()
    {
        zeroMarks_.assign(kBankSize, 0);
        Bank& bank = *buffer_;
        for (uint32_t b = 0; b < bankCount_; ++b) {
            Load(b, bank);
            Sweep(bank, b == 0 ? &zeroMarks_ : nullptr, &zeroMarks_);
        }
        zeroNames_.resize(kBankSize);
        NameLabels(0, zeroMarks_, zeroNames_);
    }

    // The label of each place of `bank`, or empty: a given name at a line
    // start, or a generated one at a branch target that starts a line.
    void NameLabels(uint32_t bank, const std::vector<uint8_t>& marks, std::vector<std::string>& names)
    {
        const uint32_t base = bank == 0 ? 0 : 0x4000;
        for (uint32_t offset = 0; offset < kBankSize; ++offset) {
            std::string& name = names[offset];
            name.clear();
            const uint8_t mark = marks[offset];
            if (!(mark & kLineStart))
                continue;
            if (!names_.empty()) {
                auto it = names_.find(Place(bank, base + offset));
                if (it != names_.end()) {
                    name = given_[it->second].name;
                    continue;
                }
            }
            const uint8_t kind = mark & kKindMask;
            if (kind == kNoLabel)
                continue;
            name = kind == kCall ? "call_" : kind == kJp ? "jp_" : "jr_";
            AppendBankNumber(name, bank);
            name += '_';
            AppendHex(name, base + offset, 4);
            while (!takenNames_.empty() && takenNames_.count(name))
                name += '_';
            exported_.push_back({bank, uint16_t(base + offset), name});
        }
    }

    const char* CutReason(const Bank& bank, uint32_t offset, const Piece& piece) const
    {
        if (bank.index == 0 && offset + piece.limit == kHeaderStart)
            return "istruzione tagliata dall'intestazione della cartuccia";
        if (bank.last)
            return "istruzione tagliata dalla fine del file";
        return "istruzione tagliata dalla fine del banco";
    }

    static const char* DataComment(DataReason reason)
    {
        switch (reason) {
        case DataReason::Unsupported: return "codice operativo non definito";
        case DataReason::Stop: return "stop non seguito da 00: l'assembler scriverebbe 10 00";
        case DataReason::Encoding: return "l'assembler la codificherebbe in modo diverso";
        default: return "dati";
        }
    }

    void WriteBank(OutputFolder& folder, uint32_t b)
    {
        Bank& bank = *buffer_;
        Load(b, bank);
        if (b != 0) {
            ownMarks_.assign(kBankSize, 0);
            Sweep(bank, &ownMarks_, nullptr);
            ownNames_.resize(kBankSize);
            NameLabels(b, ownMarks_, ownNames_);
        }
        const std::vector<std::string>& labels = b == 0 ? zeroNames_ : ownNames_;
        std::vector<bool> usedZero;
        if (b != 0)
            usedZero.assign(kBankSize, false);

        std::string body;
        body.reserve(bank.size * 6);
        for (uint32_t offset = 0; offset < bank.size;) {
            const Piece piece = bank.Next(offset);
            const uint16_t pc = uint16_t(bank.base + offset);
            const std::string& label = labels[offset];
            if (!label.empty()) {
                body += label;
                body += ":\n";
            }
            const uint8_t* p = bank.bytes + offset;
            switch (piece.kind) {
            case PieceKind::Header:
                WriteHeaderField(body, p, offset, piece.length);
                break;
            case PieceKind::Run:
                body += "\t.rept ";
                body += std::to_string(piece.length);
                body += "\t; riempimento: ";
                body += std::to_string(piece.length);
                body += " byte uguali\n\t.db ";
                AppendByte(body, p[0]);
                body += "\n\t.endm\n";
                break;
            case PieceKind::Code: {
                std::string_view name;
                const BranchTarget target = BranchTargetOf(p, piece.limit, pc);
                if (target.kind != BranchKind::None)
                    name = TargetName(b, target.address, usedZero);
                const size_t before = body.size();
                body += '\t';
                const AsmInstruction instruction = FormatAsmInstruction(p, piece.limit, pc, name, body);
                if (instruction.reason == DataReason::None && uint32_t(instruction.length) == piece.length) {
                    body += '\n';
                } else {
                    body.resize(before);
                    const char* why = piece.length < uint32_t(InstructionLength(p[0])) ? CutReason(bank, offset, piece)
                                                                                        : DataComment(instruction.reason);
                    AppendData(body, p, piece.length, why);
                }
                break;
            }
            }
            offset += piece.length;
        }

        std::string head = "; ";
        head += BankFileStem(b);
        head += ".s: banco ";
        head += std::to_string(b);
        head += " della ROM, ";
        head += std::to_string(bank.size);
        head += " byte all'indirizzo ";
        AppendByte(head, uint8_t(bank.base >> 8));
        AppendHex(head, bank.base & 0xFF, 2);
        head += "\n\t.area BANK_";
        head += BankFileStem(b).substr(5);
        head += " (ABS)\n\t.org ";
        AppendByte(head, uint8_t(bank.base >> 8));
        AppendHex(head, bank.base & 0xFF, 2);
        head += '\n';
        bool first = true;
        for (uint32_t a = 0; a < usedZero.size(); ++a) {
            if (!usedZero[a])
                continue;
            if (first)
                head += "; etichette del banco 0 usate qui\n";
            first = false;
            head += zeroNames_[a];
            head += " = 0x";
            AppendHex(head, a, 4);
            head += '\n';
        }
        head += '\n';
        folder.Write(BankFileStem(b) + ".s", head, body);
    }

    // The label that a branch of bank `b` to `address` names, or empty.
    std::string_view TargetName(uint32_t b, uint16_t address, std::vector<bool>& usedZero)
    {
        if (address < 0x4000) {
            if (b != 0 && !zeroNames_[address].empty())
                usedZero[address] = true;
            return zeroNames_[address];
        }
        if (b != 0 && address < 0x8000)
            return ownNames_[address - 0x4000];
        return {};
    }

    void WriteHeaderField(std::string& out, const uint8_t* p, uint32_t offset, uint32_t length)
    {
        for (const HeaderField& field : kHeaderFields) {
            if (offset != field.start && !(offset > field.start && offset < field.end))
                continue;
            std::string comment = "intestazione, ";
            comment += field.name;
            if (field.start == 0x134) {
                std::string title;
                for (uint32_t i = 0; i < length && p[i] != 0; ++i)
                    title += (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"') ? char(p[i]) : '?';
                comment += " \"" + title + "\"";
            }
            if (offset == 0x104 && kHeaderStart == offset && length)
                out += "; intestazione della cartuccia (0x0104-0x014F)\n";
            AppendData(out, p, length, comment);
            return;
        }
    }

    std::string Makefile() const
    {
        std::string text =
            "# Ricostruisce la ROM da questi sorgenti con sdasgb, sdldgb e makebin\n"
            "# (pacchetto sdcc): make -> rebuilt.gb; make check ROM=file -> confronto.\n"
            "AS = sdasgb\nLD = sdldgb\nMAKEBIN = makebin\n\n"
            "BANKS =";
        for (uint32_t b = 0; b < bankCount_; ++b) {
            text += (b % 8 == 0) ? " \\\n\t" : " ";
            text += BankFileStem(b) + ".bin";
        }
        text +=
            "\n\n.DELETE_ON_ERROR:\n.SECONDARY:\n\n"
            "rebuilt.gb: $(BANKS)\n\tcat $(BANKS) > $@\n\n"
            "%.rel: %.s\n\t$(AS) -o $@ $<\n\n"
            "%.ihx: %.rel\n\t$(LD) -i $@ $< > /dev/null\n\n";
        // Each bank is linked alone at its CPU address; makebin cuts its
        // bytes out of the 64 KiB address space (-o skips what lies before).
        for (uint32_t b = 0; b < bankCount_; ++b) {
            const uint64_t size = std::min<uint64_t>(kBankSize, romSize_ - uint64_t(b) * kBankSize);
            const std::string stem = BankFileStem(b);
            text += stem + ".bin: " + stem + ".ihx\n\t$(MAKEBIN) ";
            if (b == 0)
                text += "-s " + std::to_string(size);
            else
                text += "-o 16384 -s " + std::to_string(kBankSize + size);
            text += " $< $@\n";
        }
        text +=
            "\n# ROM relativo alla cartella da cui si lancia make -C.\n"
            "ROMPATH = $(if $(filter /%,$(ROM)),$(ROM),$(if $(PWD),$(PWD)/$(ROM),$(ROM)))\n\n"
            "check: rebuilt.gb\n"
            "\t@test -n \"$(ROM)\" || { echo 'Uso: make check ROM=file' >&2; exit 2; }\n"
            "\tcmp rebuilt.gb \"$(ROMPATH)\"\n\n"
            "clean:\n\trm -f *.rel *.ihx *.bin rebuilt.gb\n\n"
            ".PHONY: check clean\n";
        return text;
    }

    const AsmExportOptions& options_;
    File rom_;
    uint64_t romSize_ = 0;
    uint32_t bankCount_ = 0;
    std::unique_ptr<Bank> buffer_ = std::make_unique<Bank>();
    std::vector<Symbol> given_;
    std::unordered_map<uint32_t, uint32_t> names_;  // place -> index in given_
    std::unordered_set<std::string> takenNames_;
    std::vector<Symbol> exported_;
    std::vector<uint8_t> zeroMarks_;
    std::vector<std::string> zeroNames_;
    std::vector<uint8_t> ownMarks_;
    std::vector<std::string> ownNames_;
};

} // namespace

void ExportAsm(const AsmExportOptions& options)
{
    Exporter(options).Run();
}

} // namespace tovik
