// Writes the source folder of a ROM in three passes over one reading of it:
// the analysis maps every byte (code, data and why, labels), naming gives
// each labelled place its name (given, then generated), and formatting
// writes each bank as an sdasgb file in an absolute area, with a symbol
// file and a Makefile.
#include "exporter/asm_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <span>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/cartridge_header.h"
#include "engine/errors.h"
#include "engine/hex.h"
#include "engine/instruction.h"
#include "engine/posix_file.h"
#include "exporter/asm_syntax.h"
#include "exporter/code_data_log.h"
#include "exporter/hardware_names.h"
#include "exporter/code_analysis.h"
#include "exporter/symbol_file.h"

namespace tovik {
namespace {

constexpr uint32_t kBankSize = kRomBankSize;
// The bank numbers of a symbol file take at most four hex digits.
constexpr uint64_t kMaxRomSize = uint64_t(0x10000) * kBankSize;
// Printable runs at least this long are written as .ascii.
constexpr uint32_t kTextMinimum = 8;
constexpr uint32_t kTextPerLine = 48;
constexpr size_t kDataPerLine = 16;
constexpr size_t kWordsPerLine = 8;
// Where --hex puts its comments.
constexpr size_t kHexColumn = 40;
// The equates of the RAM names the sources use.
constexpr std::string_view kRamIncludeFile = "ram.inc";
// Branch labels up to this long (all that sdasgb takes) are formatted in a
// buffer on the stack.
constexpr size_t kMaxLabelInLine = 300;

std::string BankFileStem(uint32_t bank)
{
    char name[32];
    std::snprintf(name, sizeof name, "bank_%03u", unsigned(bank));
    return name;
}

// Where a data block comes from, as its comment says it.
const char* DataComment(DataWhy why)
{
    switch (why) {
    case DataWhy::Unreached: return "dati non raggiunti dal programma";
    case DataWhy::Header: return "intestazione";
    case DataWhy::Undefined: return "codice operativo non definito";
    case DataWhy::Cut: return "istruzione troncata";
    case DataWhy::Stop: return "stop non seguito da 00: l'assembler scriverebbe 10 00";
    case DataWhy::Encoding: return "l'assembler codificherebbe l'istruzione in modo diverso";
    case DataWhy::HintData: return "dati secondo il file dei simboli o il registro dell'emulatore";
    case DataWhy::Text: return "testo";
    case DataWhy::PointerTable: return "tabella di indirizzi";
    case DataWhy::Fill: return "riempimento";
    }
    return "dati";
}

const char* AsmDataComment(DataReason reason)
{
    switch (reason) {
    case DataReason::Unsupported: return DataComment(DataWhy::Undefined);
    case DataReason::Stop: return DataComment(DataWhy::Stop);
    default: return DataComment(DataWhy::Encoding);
    }
}

bool IsTextByte(uint8_t b)
{
    return b >= 0x20 && b < 0x7F && b != '"' && b != '\\';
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

// One 16 KiB bank as the formatting pass sees it.
struct Bank {
    uint32_t index;
    uint32_t start;  // ROM offset of its first byte
    uint32_t end;    // ROM offset past its last byte
    uint16_t base;   // CPU address of its first byte
    bool last;

    uint16_t Pc(uint32_t offset) const { return uint16_t(base + (offset - start)); }
};

class Exporter {
public:
    explicit Exporter(const AsmExportOptions& options) : options_(options) {}

    void Run()
    {
        ReadRom();
        LoadSymbols();
        LoadCodeDataLog();
        AnalysisOptions analysis;
        analysis.linear = options_.linear;
        map_ = AnalyzeRom(rom_, hints_, analysis);
        PlaceGivenNames();
        PlaceGivenRamNames();

        OutputFolder folder(options_.outputDir);
        folder.Create();
        std::string body;
        for (uint32_t b = 0; b < bankCount_; ++b) {
            const Bank bank = BankAt(b);
            body.clear();
            foreign_.clear();
            WriteBody(bank, body);
            folder.Write(BankFileStem(b) + ".s", BankHead(bank), body);
        }
        // The ROM and its map are done with: the symbol file of a large ROM
        // is built without them.
        map_ = {};
        rom_ = {};
        const std::string stem = std::filesystem::path(options_.romPath).stem().string();
        folder.Write(std::string(kHardwareIncludeFile), HardwareInclude());
        folder.Write(std::string(kRamIncludeFile), RamInclude());
        folder.Write(stem + ".sym", SymbolFileText());
        folder.Write("Makefile", Makefile());
        folder.Commit();
    }

private:
    // --- Reading ------------------------------------------------------------

    void ReadRom()
    {
        File file = File::OpenForReading(options_.romPath);
        const uint64_t size = file.Size();
        if (size == 0)
            throw EInOutError(kReadPastEndCode);
        if (size > kMaxRomSize)
            throw std::runtime_error("la ROM supera 65536 banchi da 16 KiB: troppo grande per i sorgenti");
        rom_.resize(size_t(size));
        size_t done = 0;
        while (done < rom_.size()) {
            const size_t n = file.ReadAt(rom_.data() + done, rom_.size() - done, done);
            if (n == 0)
                throw EInOutError(kReadPastEndCode);  // the file shrank under us
            done += n;
        }
        file.Close();
        romSize_ = rom_.size();
        bankCount_ = uint32_t((romSize_ + kBankSize - 1) / kBankSize);
    }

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
        AddRangeHints(hints_, contents.ranges, rom_.size());
        for (const Symbol& s : given_)
            takenNames_.insert(s.name);
    }

    // An emulator's log and a run of the ROM add what they saw run and
    // read; the symbol file's ranges are added to the same flags. The log
    // is read first: a bad one fails before the run's wait.
    void LoadCodeDataLog()
    {
        if (!options_.codeDataLogPath.empty())
            AddHints(ReadCodeDataLog(options_.codeDataLogPath, rom_));
        if (options_.runRom)
            AddHints(options_.runRom(rom_));
    }

    void AddHints(const CodeHints& more)
    {
        if (hints_.Empty())
            hints_.flags.assign(rom_.size(), 0);
        for (size_t i = 0; i < rom_.size() && i < more.flags.size(); ++i)
            hints_.flags[i] |= more.flags[i];
    }

    // --- Names ----------------------------------------------------------------

    // The ROM offset a bank:address names, or UINT32_MAX outside the ROM.
    uint32_t OffsetOf(uint32_t bank, uint32_t address) const
    {
        if (bank >= bankCount_)
            return UINT32_MAX;
        const uint32_t base = bank == 0 ? 0 : 0x4000;
        if (address < base || address >= base + kBankSize)
            return UINT32_MAX;
        const uint64_t offset = uint64_t(bank) * kBankSize + (address - base);
        return offset < rom_.size() ? uint32_t(offset) : UINT32_MAX;
    }

    // The first name given to a place of the ROM becomes its label (the
    // reader refuses a name given to two places), where a line starts there.
    void PlaceGivenNames()
    {
        for (uint32_t i = 0; i < given_.size(); ++i) {
            const uint32_t offset = OffsetOf(given_[i].bank, given_[i].address);
            if (offset == UINT32_MAX || map_.role[offset] == ByteRole::Inside || IsHeader(offset))
                continue;
            names_.emplace(offset, i);
        }
    }

    static bool IsHeader(uint32_t offset) { return offset >= kHeaderStart && offset < kHeaderEnd; }

    bool HasLabel(uint32_t offset) const
    {
        return map_.label[offset] != LabelKind::None || (!names_.empty() && names_.count(offset));
    }

    // The label at `offset`: its given name, or one made of the kind of
    // reference that leads there and the place (call_01_4A12). Empty where
    // no label goes.
    std::string_view LabelAt(uint32_t offset, std::string& scratch) const
    {
        if (!names_.empty()) {
            if (auto it = names_.find(offset); it != names_.end())
                return given_[it->second].name;
        }
        return MadeName(offset, map_.label[offset], scratch);
    }

    // The name made for a place labelled `kind`, clear of the given names.
    std::string_view MadeName(uint32_t offset, LabelKind kind, std::string& scratch) const
    {
        if (kind == LabelKind::None)
            return {};
        static constexpr std::string_view kPrefixes[] = {"", "data_", "jr_", "jp_", "call_"};
        const uint32_t bank = offset / kBankSize;
        scratch.assign(kPrefixes[size_t(kind)]);
        AppendHexDigits(scratch, bank, bank < 0x100 ? 2 : 4);
        scratch += '_';
        AppendHexDigits(scratch, CpuAddressOf(offset), 4);
        while (!takenNames_.empty() && takenNames_.count(scratch))
            scratch += '_';
        return scratch;
    }

    // The name a branch or table entry of `bank` at `from` gives `target`,
    // or empty. A place of another bank is named through an equate at the
    // top of the file.
    std::string_view TargetName(const Bank& bank, uint32_t from, uint16_t target, std::string& scratch)
    {
        uint32_t place = UINT32_MAX;
        if (target < 0x4000) {
            place = target;
        } else if (target < 0x8000) {
            if (bank.index != 0) {
                place = bank.start + (target - 0x4000);
            } else if (auto it = map_.operandBank.find(from); it != map_.operandBank.end()) {
                place = OffsetOf(it->second, target);
            }
        }
        if (place >= rom_.size() || !HasLabel(place))
            return {};
        const std::string_view name = LabelAt(place, scratch);
        if (!name.empty() && place / kBankSize != bank.index)
            foreign_.insert(place);
        return name;
    }

    // The name an operand takes: a branch target's label; for an address,
    // the hardware register, the RAM variable, or the label of the code or
    // data there. Empty where the number stays.
    std::string_view OperandName(const Bank& bank, uint32_t offset, NamedOperand operand)
    {
        const uint16_t a = operand.address;
        switch (operand.role) {
        case OperandRole::None: return {};
        case OperandRole::Target: return TargetName(bank, offset, a, targetScratch_);
        default: break;
        }
        if (a < 0x8000) {
            // Writes into ROM space reach the cartridge's registers.
            if (operand.role == OperandRole::Write ||
                (operand.role == OperandRole::Immediate && (a == 0x2000 || a == 0x3000)))
                return HardwareName(a);
            return TargetName(bank, offset, a, targetScratch_);
        }
        if (a >= 0xFF00) {
            const std::string_view hardware = HardwareName(a);
            if (!hardware.empty())
                return hardware;
        }
        return RamName(a);
    }

    // --- RAM names ------------------------------------------------------------------

    // The region a RAM address names itself after, or empty where addresses
    // stay numbers (echo RAM, OAM, I/O).
    static std::string_view RamPrefix(uint16_t a)
    {
        if (a >= 0x8000 && a < 0xA000)
            return "vram_";
        if (a >= 0xA000 && a < 0xC000)
            return "sram_";
        if (a >= 0xC000 && a < 0xE000)
            return "wram_";
        if (a >= 0xFF80 && a < 0xFFFF)
            return "hram_";
        return {};
    }

    // The user's names for RAM, where they do not clash with a register's.
    void PlaceGivenRamNames()
    {
        ramIndex_.assign(0x10000, -1);
        std::unordered_set<std::string_view> hardware;
        for (uint32_t a : {0x0000u, 0x2000u, 0x3000u, 0x4000u})
            hardware.insert(HardwareName(uint16_t(a)));
        for (uint32_t a = 0xFF00; a <= 0xFFFF; ++a)
            hardware.insert(HardwareName(uint16_t(a)));
        for (const Symbol& s : given_) {
            if (RamPrefix(s.address).empty() || ramIndex_[s.address] >= 0 || hardware.count(s.name))
                continue;
            ramIndex_[s.address] = int32_t(ramNames_.size());
            ramNames_.push_back({s.address, s.name, true, false});
        }
    }

    std::string_view RamName(uint16_t a)
    {
        const std::string_view prefix = RamPrefix(a);
        if (prefix.empty())
            return {};
        if (ramIndex_[a] < 0) {
            std::string name(prefix);
            AppendHexDigits(name, a, 4);
            while (takenNames_.count(name))
                name += '_';
            ramIndex_[a] = int32_t(ramNames_.size());
            ramNames_.push_back({a, std::move(name), false, false});
        }
        RamVariable& v = ramNames_[size_t(ramIndex_[a])];
        v.used = true;
        return v.name;
    }

    // ram.inc: every RAM name the sources use.
    std::string RamInclude() const
    {
        std::string text = "; ram.inc: i nomi degli indirizzi di RAM usati dai sorgenti\n";
        std::vector<const RamVariable*> used;
        for (const RamVariable& v : ramNames_)
            if (v.used)
                used.push_back(&v);
        std::sort(used.begin(), used.end(), [](auto* x, auto* y) { return x->address < y->address; });
        for (const RamVariable* v : used) {
            text += v->name;
            text += " = ";
            AppendHexNumber(text, v->address, 4);
            text += '\n';
        }
        return text;
    }

    // --- Formatting ----------------------------------------------------------------

    Bank BankAt(uint32_t b) const
    {
        const uint32_t start = b * kBankSize;
        return {b, start, uint32_t(std::min<uint64_t>(romSize_, uint64_t(start) + kBankSize)),
                uint16_t(b == 0 ? 0x0000 : 0x4000), b + 1 == bankCount_};
    }

    void WriteBody(const Bank& bank, std::string& body)
    {
        std::string scratch;
        for (uint32_t offset = bank.start; offset < bank.end;) {
            if (bank.index == 0 && offset == kHeaderStart) {
                offset = WriteHeader(bank, body);
                continue;
            }
            // Routines stand apart: a blank line before each label and
            // after each jump or return that does not come back.
            const bool labelled = HasLabel(offset);
            if ((labelled || afterTransfer_) && !body.empty() && !body.ends_with("\n\n"))
                body += '\n';
            afterTransfer_ = false;
            if (labelled) {
                const std::string_view label = LabelAt(offset, scratch);
                body += label;
                body += ":\n";
                if (!names_.count(offset))
                    made_.push_back({offset, map_.label[offset]});
            }
            if (map_.role[offset] == ByteRole::Start) {
                offset = WriteInstruction(bank, offset, body);
                continue;
            }
            uint32_t end = offset + 1;
            while (end < bank.end && map_.role[end] == ByteRole::Data && map_.why[end] == map_.why[offset] &&
                   !HasLabel(end) && !(bank.index == 0 && end == kHeaderStart))
                ++end;
            WriteData(bank, offset, end, body);
            offset = end;
        }
    }

    uint32_t InstructionEnd(const Bank& bank, uint32_t offset) const
    {
        uint32_t end = offset + 1;
        while (end < bank.end && map_.role[end] == ByteRole::Inside)
            ++end;
        return end;
    }

    uint32_t WriteInstruction(const Bank& bank, uint32_t offset, std::string& body)
    {
        const uint32_t end = InstructionEnd(bank, offset);
        const uint8_t* p = &rom_[offset];
        const uint16_t pc = bank.Pc(offset);
        const Instruction ins = DecodeAt(p, end - offset, pc);
        afterTransfer_ = !ins.conditional && (ins.flow == Flow::Jump || ins.flow == Flow::Return || ins.flow == Flow::JumpHl);
        const std::string_view name = OperandName(bank, offset, NameableOperandOf(p, end - offset, pc));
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
        const AsmInstruction instruction = FormatAsmLine(line + 1, p, end - offset, pc, name, &size);
        if (instruction.reason == DataReason::None && uint32_t(instruction.length) == end - offset) {
            const size_t lineStart = body.size();
            body.append(line, size + 1);
            EndLine(body, lineStart, offset, end - offset, nullptr);
        } else {
            AppendBytes(body, p, end - offset, offset, AsmDataComment(instruction.reason));
        }
        return end;
    }

    // A data block: no label inside it, one reason throughout.
    void WriteData(const Bank& bank, uint32_t offset, uint32_t end, std::string& body)
    {
        const DataWhy why = map_.why[offset];
        if (why == DataWhy::PointerTable) {
            WriteWords(bank, offset, end, body);
            return;
        }
        const char* comment = why == DataWhy::Cut ? CutComment(bank, end) : DataComment(why);
        bool first = true;
        while (offset < end) {
            const uint32_t run = RunLength(offset, end);
            if (run >= kRunMinimum) {
                const std::string why = std::string(first ? comment : "riempimento") + ": " + std::to_string(run) +
                                        " byte uguali";
                size_t lineStart = body.size();
                body += "\t.rept ";
                body += std::to_string(run);
                EndLine(body, lineStart, offset, 0, why.c_str());
                lineStart = body.size();
                body += "\t.db ";
                AppendHexNumber(body, rom_[offset], 2);
                EndLine(body, lineStart, offset, 1, nullptr, run);
                body += "\t.endm\n";
                offset += run;
                first = false;
                continue;
            }
            const uint32_t text = TextLength(offset, end);
            if (text >= kTextMinimum) {
                const uint32_t n = std::min(text, kTextPerLine);
                const size_t lineStart = body.size();
                body += "\t.ascii \"";
                body.append(reinterpret_cast<const char*>(&rom_[offset]), n);
                body += '"';
                EndLine(body, lineStart, offset, n, first ? comment : nullptr);
                offset += n;
                first = false;
                continue;
            }
            uint32_t n = 1;
            while (n < kDataPerLine && offset + n < end && RunLength(offset + n, end, kRunMinimum) < kRunMinimum &&
                   TextLength(offset + n, end) < kTextMinimum)
                ++n;
            AppendBytes(body, &rom_[offset], n, offset, first ? comment : nullptr);
            offset += n;
            first = false;
        }
    }

    uint32_t RunLength(uint32_t offset, uint32_t end, uint32_t cap = UINT32_MAX) const
    {
        uint32_t n = 1;
        while (offset + n < end && n < cap && rom_[offset + n] == rom_[offset])
            ++n;
        return n;
    }

    uint32_t TextLength(uint32_t offset, uint32_t end) const
    {
        uint32_t n = 0;
        while (offset + n < end && IsTextByte(rom_[offset + n]) && n < kTextPerLine)
            ++n;
        return n;
    }

    // Entries of a table of addresses, each named where its place has a label.
    void WriteWords(const Bank& bank, uint32_t offset, uint32_t end, std::string& body)
    {
        std::string scratch;
        bool first = true;
        while (offset + 1 < end) {
            const size_t lineStart = body.size();
            const uint32_t lineOffset = offset;
            body += "\t.dw ";
            for (size_t i = 0; i < kWordsPerLine && offset + 1 < end; ++i, offset += 2) {
                if (i > 0)
                    body += ", ";
                const uint16_t word = uint16_t(rom_[offset] | rom_[offset + 1] << 8);
                const std::string_view name = TargetName(bank, offset, word, scratch);
                if (name.empty())
                    AppendHexNumber(body, word, 4);
                else
                    body += name;
            }
            EndLine(body, lineStart, lineOffset, offset - lineOffset, first ? DataComment(DataWhy::PointerTable) : nullptr);
            first = false;
        }
        if (offset < end)
            AppendBytes(body, &rom_[offset], end - offset, offset, nullptr);
    }

    const char* CutComment(const Bank& bank, uint32_t end) const
    {
        if (bank.index == 0 && end == kHeaderStart)
            return "istruzione troncata dall'intestazione della cartuccia";
        if (end == bank.end && bank.last)
            return "istruzione troncata dalla fine del file";
        if (end == bank.end)
            return "istruzione troncata dalla fine del banco";
        return "istruzione troncata";
    }

    // "0x01C5AF: " then the text: where in the ROM file a block starts.
    void AppendOffsetComment(std::string& out, uint32_t offset, std::string_view text) const
    {
        AppendHexNumber(out, offset, rom_.size() > 0x1000000 ? 8 : 6);
        out += ": ";
        out += text;
    }

    // Ends the line that starts at `lineStart` and stands for `count` bytes
    // from `offset` (`repeat` times, for a .rept): with --hex a comment at
    // kHexColumn gives its bank:address and bytes, then `why` if any;
    // without, `why` follows the offset of the ROM file.
    void EndLine(std::string& out, size_t lineStart, uint32_t offset, uint32_t count, const char* why,
                 uint32_t repeat = 1) const
    {
        if (!options_.hexComments) {
            if (why) {
                out += "\t; ";
                AppendOffsetComment(out, offset, why);
            }
            out += '\n';
            return;
        }
        size_t column = 0;
        for (size_t i = lineStart; i < out.size(); ++i)
            column = out[i] == '\t' ? (column / 8 + 1) * 8 : column + 1;
        out.append(column < kHexColumn ? kHexColumn - column : 1, ' ');
        out += "; ";
        const uint32_t bank = offset / kBankSize;
        AppendHexDigits(out, bank, bank < 0x100 ? 2 : 4);
        out += ':';
        AppendHexDigits(out, CpuAddressOf(offset), 4);
        for (uint32_t i = 0; i < count; ++i) {
            out += ' ';
            AppendHexDigits(out, rom_[offset + i], 2);
        }
        if (repeat > 1)
            out += " x" + std::to_string(repeat);
        if (why) {
            out += "  ";
            out += why;
        }
        out += '\n';
    }

    // One `.db` line for `count` bytes (at most kDataPerLine more per line),
    // the comment on the first when given.
    void AppendBytes(std::string& out, const uint8_t* bytes, size_t count, uint32_t offset, const char* comment) const
    {
        for (size_t i = 0; i < count; i += kDataPerLine) {
            char line[6 * kDataPerLine + 8];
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
                WriteHexByte(p, bytes[j]);
                p += 2;
            }
            const size_t lineStart = out.size();
            out.append(line, size_t(p - line));
            const uint32_t n = uint32_t(std::min(count - i, kDataPerLine));
            EndLine(out, lineStart, offset + uint32_t(i), n, i == 0 ? comment : nullptr);
        }
    }

    // The header, field by field, cut by the end of the file. Returns the
    // offset after it.
    uint32_t WriteHeader(const Bank& bank, std::string& body) const
    {
        body += "; intestazione della cartuccia (0x0104-0x014F)\n";
        for (const HeaderField& field : kHeaderFields) {
            if (field.start >= bank.end)
                break;
            const uint32_t length = std::min(field.end, bank.end) - field.start;
            const uint8_t* p = &rom_[field.start];
            std::string comment = "intestazione, ";
            comment += field.name;
            if (field.start == kTitleOffset) {
                std::string title;
                for (uint32_t i = 0; i < length && p[i] != 0; ++i)
                    title += IsTextByte(p[i]) ? char(p[i]) : '?';
                comment += " \"" + title + "\"";
            }
            AppendBytes(body, p, length, field.start, comment.c_str());
        }
        return std::min(kHeaderEnd, bank.end);
    }

    std::string BankHead(const Bank& bank)
    {
        std::string head = "; ";
        head += BankFileStem(bank.index);
        head += ".s: banco ";
        head += std::to_string(bank.index);
        head += " della ROM, ";
        head += std::to_string(bank.end - bank.start);
        head += " byte a partire da ";
        AppendHexNumber(head, bank.base, 4);
        head += "\n\t.include \"";
        head += kHardwareIncludeFile;
        head += "\"\n\t.include \"";
        head += kRamIncludeFile;
        head += "\"\n\t.area BANK_";
        head += BankFileStem(bank.index).substr(5);
        head += " (ABS)\n\t.org ";
        AppendHexNumber(head, bank.base, 4);
        head += '\n';
        if (!foreign_.empty())
            head += "; etichette di altri banchi usate qui\n";
        std::string scratch;
        for (uint32_t place : foreign_) {
            head += LabelAt(place, scratch);
            head += " = ";
            AppendHexNumber(head, CpuAddressOf(place), 4);
            head += '\n';
        }
        head += '\n';
        return head;
    }

    // Given names, all of them and as given, then the labels made here.
    std::string SymbolFileText()
    {
        std::vector<Symbol> symbols = given_;
        symbols.reserve(symbols.size() + made_.size());
        std::string scratch;
        for (const MadeLabel& m : made_)
            symbols.push_back({m.offset / kBankSize, CpuAddressOf(m.offset), std::string(MadeName(m.offset, m.kind, scratch))});
        made_ = {};
        // RAM names made here, as the linker of the field writes them: WRAM
        // 0xD000-0xDFFF in bank 1, the rest of RAM in bank 0.
        for (const RamVariable& v : ramNames_)
            if (v.used && !v.given)
                symbols.push_back({v.address >= 0xD000 && v.address < 0xE000 ? 1u : 0u, v.address, v.name});
        return FormatSymbolFile(std::move(symbols));
    }

    std::string Makefile() const
    {
        std::string text =
            "# Ricostruisce la ROM da questi sorgenti con sdasgb, sdldgb e makebin\n"
            "# (pacchetto sdcc): make -> rebuilt.gb; make check ROM=FILE la confronta con l'originale.\n"
            "AS = sdasgb\nLD = sdldgb\nMAKEBIN = makebin\n\n"
            "BANKS =";
        for (uint32_t b = 0; b < bankCount_; ++b) {
            text += (b % 8 == 0) ? " \\\n\t" : " ";
            text += BankFileStem(b) + ".bin";
        }
        text +=
            "\n\n.DELETE_ON_ERROR:\n.SECONDARY:\n\n"
            "rebuilt.gb: $(BANKS)\n\tcat $(BANKS) > $@\n\n"
            "%.rel: %.s hardware.inc ram.inc\n\t$(AS) -o $@ $<\n\n"
            "%.ihx: %.rel\n\t$(LD) -i $@ $< > /dev/null\n\n";
        // Each bank is linked alone at its CPU address; makebin cuts its
        // bytes out of the 64 KiB address space (-o skips what lies before).
        for (uint32_t b = 0; b < bankCount_; ++b) {
            const Bank bank = BankAt(b);
            const std::string stem = BankFileStem(b);
            text += stem + ".bin: " + stem + ".ihx\n\t$(MAKEBIN) ";
            if (b == 0)
                text += "-s " + std::to_string(bank.end - bank.start);
            else
                text += "-o 16384 -s " + std::to_string(kBankSize + (bank.end - bank.start));
            text += " $< $@\n";
        }
        text +=
            "\n# Se ROM è un percorso relativo, si riferisce alla cartella da cui si lancia make -C.\n"
            "ROMPATH = $(if $(filter /%,$(ROM)),$(ROM),$(if $(PWD),$(PWD)/$(ROM),$(ROM)))\n\n"
            "check: rebuilt.gb\n"
            "\t@test -n \"$(ROM)\" || { echo 'Uso: make check ROM=FILE' >&2; exit 2; }\n"
            "\tcmp rebuilt.gb \"$(ROMPATH)\"\n\n"
            "clean:\n\trm -f *.rel *.ihx *.bin rebuilt.gb\n\n"
            ".PHONY: check clean\n";
        return text;
    }

    const AsmExportOptions& options_;
    std::vector<uint8_t> rom_;
    uint64_t romSize_ = 0;
    uint32_t bankCount_ = 0;
    CodeHints hints_;
    RomMap map_;
    std::vector<Symbol> given_;
    std::unordered_map<uint32_t, uint32_t> names_;  // ROM offset -> index in given_
    std::unordered_set<std::string> takenNames_;
    struct MadeLabel {
        uint32_t offset;
        LabelKind kind;
    };
    std::vector<MadeLabel> made_;  // labels made, in the order written
    std::set<uint32_t> foreign_;     // places of other banks the bank being written names
    std::string targetScratch_;
    bool afterTransfer_ = false;  // the last line was a jump or return that does not come back
    struct RamVariable {
        uint16_t address;
        std::string name;
        bool given;
        bool used;
    };
    std::vector<RamVariable> ramNames_;
    std::vector<int32_t> ramIndex_;  // address -> index in ramNames_, or -1
};

} // namespace

void ExportAsm(const AsmExportOptions& options)
{
    Exporter(options).Run();
}

} // namespace tovik
