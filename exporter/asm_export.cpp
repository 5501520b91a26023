// Writes the source folder of a ROM: every 16 KiB bank as an sdasgb file in
// an absolute area, labels at branch targets, a symbol file and a Makefile.
#include "exporter/asm_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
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
// Branch labels up to this long (all that sdasgb takes) are formatted in a
// buffer on the stack.
constexpr size_t kMaxLabelInLine = 300;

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

constexpr char kHexDigits[] = "0123456789ABCDEF";

char* PutHex(char* p, uint32_t value, int digits)
{
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        *p++ = kHexDigits[(value >> shift) & 15];
    return p;
}

void AppendHex(std::string& out, uint32_t value, int digits)
{
    char text[8];
    out.append(text, size_t(PutHex(text, value, digits) - text));
}

void AppendByte(std::string& out, uint8_t value)
{
    const char text[4] = {'0', 'x', kHexDigits[value >> 4], kHexDigits[value & 15]};
    out.append(text, 4);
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
        char line[8 * kDataPerLine + 8];
        char* p = line;
        std::memcpy(p, "\t.db ", 5);
        p += 5;
        for (size_t j = i; j < std::min(count, i + kDataPerLine); ++j) {
            if (j > i) {
                *p++ = ',';
                *p++ = ' ';
            }
            *p++ = '0';
            *p++ = 'x';
            p = PutHex(p, bytes[j], 2);
        }
        out.append(line, size_t(p - line));
        if (i == 0 && !comment.empty()) {
            out.append("\t; ", 3);
            out.append(comment);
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

    // The file `name` of the folder, open for writing under its temporary name.
    File Open(const std::string& name)
    {
        const std::string final = dir_ + "/" + name;
        const std::string temporary = dir_ + "/." + name + ".tmp-" + std::to_string(::getpid());
        {
            std::lock_guard<std::mutex> lock(lock_);
            files_.emplace_back(temporary, final);
        }
        return File::CreateForWriting(temporary);
    }

    void Write(const std::string& name, std::string_view head, std::string_view body = {})
    {
        File file = Open(name);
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
    std::mutex lock_;  // banks are written by several threads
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
        FindLabels();

        OutputFolder folder(options_.outputDir);
        folder.Create();
        const std::string stem = std::filesystem::path(options_.romPath).stem().string();
        WriteBanks(folder);
        rom_.Close();
        File symbols = folder.Open(stem + ".sym");
        for (uint32_t b = 0; b < bankCount_; ++b)
            WriteSymbols(symbols, b);
        // Names given for banks past the end of the ROM keep their lines.
        while (!givenByBank_.empty())
            WriteSymbols(symbols, givenByBank_.begin()->first);
        symbols.Close();
        folder.Write("Makefile", Makefile());
        folder.Commit();
    }

private:
    // What one writer of bank files works with.
    struct Worker {
        std::unique_ptr<Bank> bank = std::make_unique<Bank>();
        std::vector<uint8_t> ownMarks;
        std::vector<uint8_t> usedZero;  // bank 0 labels named by the bank being written
        std::vector<uint8_t> zeroMarks;  // what the banks swept so far say of bank 0
        std::vector<uint32_t> targets;
        std::string body;
        std::string labelScratch;
        std::string targetScratch;
    };

    // Banks are swept and written by a few threads at once (one for small
    // ROMs), each taking the next bank still to do with a Worker of its own;
    // `finish` takes each worker in turn at the end. The first failure stops
    // them all.
    template <class Each, class Finish>
    void ForEachBank(Each each, Finish finish)
    {
        const unsigned threads =
            std::min<unsigned>({std::max(1u, std::thread::hardware_concurrency()), 4u, bankCount_ / 4 + 1});
        std::atomic<uint32_t> next{0};
        std::atomic<bool> failed{false};
        std::exception_ptr failure;
        std::mutex lock;
        auto work = [&] {
            try {
                Worker worker;
                for (uint32_t b = next++; b < bankCount_ && !failed; b = next++)
                    each(worker, b);
                std::lock_guard<std::mutex> hold(lock);
                finish(worker);
            } catch (...) {
                std::lock_guard<std::mutex> hold(lock);
                if (!failure)
                    failure = std::current_exception();
                failed = true;
            }
        };
        std::vector<std::thread> helpers;
        for (unsigned i = 1; i < threads; ++i) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // fewer threads do the same work
            }
        }
        work();
        for (std::thread& helper : helpers)
            helper.join();
        if (failure)
            std::rethrow_exception(failure);
    }

    void WriteBanks(OutputFolder& folder)
    {
        generatedByBank_.assign(bankCount_, {});
        ForEachBank([&](Worker& worker, uint32_t b) { WriteBank(folder, worker, b); }, [](Worker&) {});
    }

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
        SymbolFileContents contents = ReadSymbolFile(path);
        given_ = std::move(contents.names);
        givenRanges_ = std::move(contents.ranges);
        // The first name at a place of the ROM becomes its label (the reader
        // refuses a name given to two places); made names keep clear of all.
        for (uint32_t i = 0; i < given_.size(); ++i) {
            const Symbol& s = given_[i];
            if (InRom(s.bank, s.address))
                names_.emplace(Place(s.bank, s.address), i);
            takenNames_.insert(s.name);
            givenByBank_[s.bank].push_back(s);
        }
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

    void Load(uint32_t b, Bank& bank) const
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
    static void Sweep(const Bank& bank, std::vector<uint8_t>* own, std::vector<uint8_t>* zero,
                      std::vector<uint32_t>* ownTargets = nullptr)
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
                        if (ownTargets)
                            ownTargets->push_back(target.address - 0x4000u);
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

    // One sweep over the ROM before anything is written: bank 0's labels,
    // which every bank may name, and for each other bank the places of its
    // own labels.
    void FindLabels()
    {
        zeroMarks_.assign(kBankSize, 0);
        bankLabels_.assign(bankCount_, {});
        ForEachBank([&](Worker& worker, uint32_t b) { SweepBank(worker, b); },
                    [&](Worker& worker) {
                        // Line starts come from bank 0 alone; the strongest kind wins.
                        for (uint32_t a = 0; a < worker.zeroMarks.size(); ++a) {
                            const uint8_t mark = worker.zeroMarks[a];
                            zeroMarks_[a] |= mark & kLineStart;
                            Raise(zeroMarks_[a], mark & kKindMask);
                        }
                    });
    }

    void SweepBank(Worker& worker, uint32_t b)
    {
        Bank& bank = *worker.bank;
        Load(b, bank);
        if (worker.zeroMarks.empty())
            worker.zeroMarks.assign(kBankSize, 0);
        if (b == 0) {
            Sweep(bank, &worker.zeroMarks, &worker.zeroMarks);
            return;
        }
        worker.ownMarks.assign(kBankSize, 0);
        std::vector<uint32_t>& targets = worker.targets;
        targets.clear();
        Sweep(bank, &worker.ownMarks, &worker.zeroMarks, &targets);
        if (!names_.empty()) {
            for (auto it = names_.lower_bound(Place(b, 0)); it != names_.end() && it->first >> 16 == b; ++it)
                targets.push_back(uint16_t(it->first & 0xFFFF) - 0x4000);
        }
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
        for (uint32_t offset : targets) {
            const uint8_t mark = worker.ownMarks[offset];
            if (mark & kLineStart)
                bankLabels_[b].push_back(offset | uint32_t(mark) << 16);
        }
    }

    // The label at a line start of `bank`: a given name, or one made of the
    // kind of branch that leads there and the place (call_01_4A12). Empty
    // where no label goes.
    std::string_view LabelAt(uint32_t bank, uint32_t offset, uint8_t mark, std::string& scratch) const
    {
        if (!(mark & kLineStart))
            return {};
        const uint32_t address = (bank == 0 ? 0 : 0x4000) + offset;
        if (!names_.empty()) {
            auto it = names_.find(Place(bank, address));
            if (it != names_.end())
                return given_[it->second].name;
        }
        const uint8_t kind = mark & kKindMask;
        if (kind == kNoLabel)
            return {};
        // Written in place: this runs for every branch.
        char text[24];
        char* p = text;
        const std::string_view prefix = kind == kCall ? "call_" : kind == kJp ? "jp_" : "jr_";
        std::memcpy(p, prefix.data(), prefix.size());
        p = PutHex(p + prefix.size(), bank, bank < 0x100 ? 2 : 4);
        *p++ = '_';
        p = PutHex(p, address, 4);
        scratch.assign(text, size_t(p - text));
        while (!takenNames_.empty() && takenNames_.count(scratch))
            scratch += '_';
        return scratch;
    }

    bool HasGivenName(uint32_t bank, uint32_t address) const
    {
        return !names_.empty() && names_.count(Place(bank, address));
    }

    // The symbol file's lines of bank `b`: the names given for it, then the
    // labels made in it. The file is sorted by bank first, so the banks'
    // pieces follow one another.
    void WriteSymbols(File& file, uint32_t b)
    {
        std::vector<Symbol> symbols;
        if (auto it = givenByBank_.find(b); it != givenByBank_.end()) {
            symbols = std::move(it->second);
            givenByBank_.erase(it);
        }
        std::vector<Generated>& generated = generatedByBank_[b];
        symbols.reserve(symbols.size() + generated.size());
        std::string name;
        for (const Generated& g : generated) {
            const uint32_t offset = g.address - (g.bank == 0 ? 0 : 0x4000);
            symbols.push_back({g.bank, g.address, std::string(LabelAt(g.bank, offset, g.mark, name))});
        }
        generated = {};
        if (symbols.empty())
            return;
        const std::string text = FormatSymbolFile(std::move(symbols));
        file.WriteAll(text.data(), text.size());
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

    void WriteBank(OutputFolder& folder, Worker& worker, uint32_t b)
    {
        Bank& bank = *worker.bank;
        Load(b, bank);
        if (b != 0) {
            worker.ownMarks.assign(kBankSize, 0);
            for (uint32_t entry : bankLabels_[b])
                worker.ownMarks[entry & 0xFFFF] = uint8_t(entry >> 16);
            bankLabels_[b] = {};
        }
        const std::vector<uint8_t>& marks = b == 0 ? zeroMarks_ : worker.ownMarks;
        worker.usedZero.assign(kBankSize, 0);
        std::vector<Generated>& generated = generatedByBank_[b];

        std::string& body = worker.body;
        body.clear();
        for (uint32_t offset = 0; offset < bank.size;) {
            const Piece piece = bank.Next(offset);
            const uint16_t pc = uint16_t(bank.base + offset);
            const uint8_t mark = marks[offset];
            if (mark & kKindMask || (mark & kLineStart && !names_.empty())) {
                const std::string_view label = LabelAt(b, offset, mark, worker.labelScratch);
                if (!label.empty()) {
                    body += label;
                    body += ":\n";
                    if (!HasGivenName(b, pc))
                        generated.push_back({b, pc, mark});
                }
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
                    name = TargetName(worker, b, target.address);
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
                const AsmInstruction instruction = FormatAsmLine(line + 1, p, piece.limit, pc, name, &size);
                if (instruction.reason == DataReason::None && uint32_t(instruction.length) == piece.length) {
                    line[1 + size] = '\n';
                    body.append(line, size + 2);
                } else {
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
        for (uint32_t a = 0; b != 0 && a < kBankSize; ++a) {
            if (!worker.usedZero[a])
                continue;
            if (first)
                head += "; etichette del banco 0 usate qui\n";
            first = false;
            head += LabelAt(0, a, zeroMarks_[a], worker.labelScratch);
            head += " = 0x";
            AppendHex(head, a, 4);
            head += '\n';
        }
        head += '\n';
        folder.Write(BankFileStem(b) + ".s", head, body);
    }

    // The label that a branch of bank `b` to `address` names, or empty.
    std::string_view TargetName(Worker& worker, uint32_t b, uint16_t address) const
    {
        if (address < 0x4000) {
            const std::string_view name = LabelAt(0, address, zeroMarks_[address], worker.targetScratch);
            if (b != 0 && !name.empty())
                worker.usedZero[address] = 1;
            return name;
        }
        if (b != 0 && address < 0x8000)
            return LabelAt(b, address - 0x4000, worker.ownMarks[address - 0x4000], worker.targetScratch);
        return {};
    }

    // A header field (pieces start at field starts), cut by the end of the file.
    static void WriteHeaderField(std::string& out, const uint8_t* p, uint32_t offset, uint32_t length)
    {
        for (const HeaderField& field : kHeaderFields) {
            if (offset != field.start)
                continue;
            std::string comment = "intestazione, ";
            comment += field.name;
            if (field.start == 0x134) {
                std::string title;
                for (uint32_t i = 0; i < length && p[i] != 0; ++i)
                    title += (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"') ? char(p[i]) : '?';
                comment += " \"" + title + "\"";
            }
            if (offset == kHeaderStart)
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
    std::vector<Symbol> given_;
    std::vector<SymbolRange> givenRanges_;  // the symbol file's code and data ranges, hints for the analysis
    std::map<uint32_t, uint32_t> names_;  // place -> index in given_, for places in the ROM
    std::unordered_set<std::string> takenNames_;
    struct Generated {
        uint32_t bank;
        uint16_t address;
        uint8_t mark;
    };
    std::vector<std::vector<Generated>> generatedByBank_;  // labels made, per bank
    std::map<uint32_t, std::vector<Symbol>> givenByBank_;  // not written yet
    std::vector<uint8_t> zeroMarks_;
    std::vector<std::vector<uint32_t>> bankLabels_;  // offset | mark << 16, per bank

};

} // namespace

void ExportAsm(const AsmExportOptions& options)
{
    Exporter(options).Run();
}

} // namespace tovik
