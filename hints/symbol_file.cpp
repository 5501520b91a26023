// Symbol files: "BB:AAAA Name" lines read into names sdasgb can take, and
// written back in the form emulator debuggers (mGBA among them) load;
// "BB:AAAA .code:LEN" lines read into hints about code and data.
//
// Accepted lines, after an optional UTF-8 byte order mark at the start of the
// file, a final CR before LF, and everything from ";" on:
//   - nothing but spaces and tabs, or a single token: ignored;
//   - BANK:ADDRESS NAME, tokens separated by spaces or tabs, where BANK and
//     ADDRESS are 1 to 4 hexadecimal digits (either case, no prefix) and NAME
//     is a name IsAssemblerName accepts;
//   - BANK:ADDRESS .KIND:LEN, a range: KIND is code, data, text or image, LEN
//     its length in hexadecimal (1 or more digits, not zero, at most
//     FFFFFFFF), optionally followed by ":" and anything (".image:800:tiles").
//     A name cannot hold ":", so a second token that starts with "." and
//     holds one is always a range.
// Any other line is an error, and so is a name already given to another place.
// Every place that fits is kept as written: RAM and I/O addresses, bank 0
// above 0x3FFF (32 KiB ROMs linked as one bank), banks above 0 below 0x4000
// (MBC1 maps banks 0x20, 0x40, 0x60 there); which of them name a byte of the
// ROM is the export's business.
#include "hints/symbol_file.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "engine/hex.h"
#include "gb/rom_place.h"
#include "hints/whole_file.h"

namespace tovik {

SymbolFileError::SymbolFileError(const std::string& file, int line, const std::string& message)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + message), line_(line)
{
}

namespace {

// sdasgb keeps the first 255 characters of a longer name, so two long names
// with a common start would be one symbol.
constexpr size_t kMaxNameLength = 255;

// What an error message shows of a token at most.
constexpr size_t kShownLength = 60;

constexpr size_t kMaxHexDigits = 4;

// Symbols reserved up front at most, whatever the text's colons promise.
constexpr size_t kMaxReserved = size_t(1) << 20;

bool IsLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsNameStart(unsigned char c)
{
    return IsLetter(c) || c == '_' || c == '.' || c == '$';
}

// sdasgb takes any byte from 0x80 up inside a name (so UTF-8 letters work),
// though not as its first byte.
bool IsNameChar(unsigned char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c >= 0x80;
}

// Operand words sdasgb reads as registers or conditions, in any case.
constexpr std::string_view kOperandWords[] = {
    "a", "b", "c", "d", "e", "h", "l", "af", "bc", "de", "hl", "sp", "hli", "hld", "z", "nz", "nc",
};

bool IsOperandWord(std::string_view name)
{
    if (name.size() > 3)
        return false;
    char lower[3];
    for (size_t i = 0; i < name.size(); ++i)
        lower[i] = char(name[i] | 0x20);  // folds letters; no other name byte lands on one
    std::string_view folded(lower, name.size());
    return std::find(std::begin(kOperandWords), std::end(kOperandWords), folded) != std::end(kOperandWords);
}

// Names with a meaning of their own: "." is the location counter, "$$"
// starts a hexadecimal number, ".__." starts the assembler's own symbols
// (.__.ABS., .__.CPU., .__.H$L.), and the linker gives s__CODE and l__CODE
// the start and length of the _CODE area every object file has.
bool IsReservedName(std::string_view name)
{
    return name == "." || name.starts_with("$$") || name.starts_with(".__.") || name == "s__CODE" ||
           name == "l__CODE";
}

enum class NameProblem { None, Empty, TooLong, Start, Char, OperandWord, Reserved };

NameProblem CheckName(std::string_view name, size_t& badAt)
{
    if (name.empty())
        return NameProblem::Empty;
    if (name.size() > kMaxNameLength)
        return NameProblem::TooLong;
    if (!IsNameStart(static_cast<unsigned char>(name[0]))) {
        badAt = 0;
        return NameProblem::Start;
    }
    for (size_t i = 1; i < name.size(); ++i) {
        if (!IsNameChar(static_cast<unsigned char>(name[i]))) {
            badAt = i;
            return NameProblem::Char;
        }
    }
    if (IsOperandWord(name))
        return NameProblem::OperandWord;
    if (IsReservedName(name))
        return NameProblem::Reserved;
    return NameProblem::None;
}

// A token as an error message shows it: in quotes, control bytes as \xNN;
// a long one is cut short, the quotes closed and an ellipsis after them, so
// that the quotes hold only characters of the token.
std::string Quoted(std::string_view token)
{
    bool cut = token.size() > kShownLength;
    if (cut) {
        size_t end = kShownLength;
        while (end > 0 && (static_cast<unsigned char>(token[end]) & 0xC0) == 0x80)
            --end;  // never split a UTF-8 sequence
        token = token.substr(0, end);
    }
    std::string out = "\"";
    for (char ch : token) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            char escaped[4] = {'\\', 'x', 0, 0};
            WriteHexByte(escaped + 2, c);
            out.append(escaped, 4);
        } else {
            out += ch;
        }
    }
    out += cut ? "\"…" : "\"";
    return out;
}

std::string NameMessage(NameProblem problem, std::string_view name, size_t badAt)
{
    switch (problem) {
    case NameProblem::None:
    case NameProblem::Empty:
        break;
    case NameProblem::TooLong:
        return "nome troppo lungo per l'assembler (" + std::to_string(name.size()) +
               " caratteri, al massimo " + std::to_string(kMaxNameLength) + "): " + Quoted(name);
    case NameProblem::Start:
        return "un nome deve cominciare con una lettera, \"_\", \".\" o \"$\": " + Quoted(name);
    case NameProblem::Char:
        return "carattere non ammesso nel nome (" + Quoted(name.substr(badAt, 1)) + "): " + Quoted(name);
    case NameProblem::OperandWord:
        return "nome riservato a un registro o a una condizione: " + Quoted(name);
    case NameProblem::Reserved:
        return "nome riservato all'assembler: " + Quoted(name);
    }
    return "nome mancante";
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// 1 to 4 hexadecimal digits, either case.
bool ParseHex(std::string_view digits, uint32_t& value)
{
    if (digits.empty() || digits.size() > kMaxHexDigits)
        return false;
    value = 0;
    for (char c : digits) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            return false;
        value = value << 4 | uint32_t(digit);
    }
    return true;
}

constexpr struct {
    std::string_view keyword;
    RangeKind kind;
} kRangeKeywords[] = {
    {".code", RangeKind::Code},
    {".data", RangeKind::Data},
    {".text", RangeKind::Text},
    {".image", RangeKind::Image},
};

// The hint flags each RangeKind puts on every byte of its range.
constexpr uint8_t kRangeFlags[] = {
    kHintCode,
    kHintData,
    kHintData | kHintText,
    kHintData | kHintImage,
};

bool IsRangeToken(std::string_view token)
{
    return token.starts_with('.') && token.find(':') != std::string_view::npos;
}

// LEN of a range: hexadecimal digits, either case, any number of them as
// long as the value fits 32 bits.
bool ParseLength(std::string_view digits, uint32_t& value)
{
    if (digits.empty())
        return false;
    uint64_t total = 0;
    for (char c : digits) {
        uint32_t digit = 0;
        if (!ParseHex(std::string_view(&c, 1), digit))
            return false;
        total = total << 4 | digit;
        if (total > UINT32_MAX)
            return false;
    }
    value = uint32_t(total);
    return true;
}

// ".KIND:LEN[:anything]" into `range`'s kind and length; the message of what
// is wrong, or "" when nothing is.
std::string ParseRange(std::string_view token, SymbolRange& range)
{
    const size_t colon = token.find(':');
    const std::string_view keyword = token.substr(0, colon);
    const auto known = std::find_if(std::begin(kRangeKeywords), std::end(kRangeKeywords),
                                    [&](const auto& k) { return k.keyword == keyword; });
    if (known == std::end(kRangeKeywords))
        return "tipo di intervallo sconosciuto (attesi .code, .data, .text o .image): " + Quoted(token);
    range.kind = known->kind;

    std::string_view length = token.substr(colon + 1);
    const size_t more = length.find(':');
    range.onePlane = range.kind == RangeKind::Image && more != std::string_view::npos && length.substr(more + 1) == "1bpp";
    length = length.substr(0, more);
    if (!ParseLength(length, range.length))
        return "lunghezza non valida (da 1 a FFFFFFFF in esadecimale): " + Quoted(token);
    if (range.length == 0)
        return "un intervallo non può avere lunghezza zero: " + Quoted(token);
    return {};
}


// The names seen so far, for telling a name given to two places: an open
// addressing table of indices into the symbols, grown by doubling. Each slot
// keeps its name's hash, so that neither probing nor growing reads the names
// (scattered over the heap) except on a likely match.
class NameIndex {
public:
    explicit NameIndex(const std::vector<Symbol>& symbols) : symbols_(symbols) {}

    // The index of the first symbol called `name`, or -1 after noting that
    // symbols_[newIndex] is the first.
    long FindOrAdd(std::string_view name, size_t newIndex)
    {
        if ((count_ + 1) * 2 > slots_.size())
            Grow();
        auto hash = uint32_t(std::hash<std::string_view>{}(name));
        size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.index == 0) {
                slot = {uint32_t(newIndex + 1), hash};
                ++count_;
                return -1;
            }
            if (slot.hash == hash && symbols_[slot.index - 1].name == name)
                return long(slot.index - 1);
        }
    }

private:
    struct Slot {
        uint32_t index;  // 0: empty, otherwise index + 1
        uint32_t hash;   // of the name; its low bits pick the slot
    };

    void Grow()
    {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{0, 0});
        size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.index == 0)
                continue;
            size_t i = slot.hash & mask;
            while (slots_[i].index != 0)
                i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    const std::vector<Symbol>& symbols_;
    std::vector<Slot> slots_;
    size_t count_ = 0;
};

} // namespace

bool IsAssemblerName(std::string_view name)
{
    size_t badAt = 0;
    return CheckName(name, badAt) == NameProblem::None;
}

SymbolFileContents ParseSymbolFile(std::string_view text, const std::string& fileName)
{
    SymbolFileContents contents;
    std::vector<Symbol>& symbols = contents.names;
    std::vector<int> lineOf;  // for naming the line of an earlier definition
    // Every name comes after a colon: room for that many up front (within
    // reason) spares growing the vectors step by step.
    size_t expected = std::min(size_t(std::count(text.begin(), text.end(), ':')), kMaxReserved);
    symbols.reserve(expected);
    lineOf.reserve(expected);
    NameIndex index(symbols);

    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());

    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const char* newline = static_cast<const char*>(std::memchr(text.data(), '\n', text.size()));
        size_t length = newline ? size_t(newline - text.data()) : text.size();
        std::string_view line = text.substr(0, length);
        text.remove_prefix(newline ? length + 1 : length);

        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (size_t comment = line.find(';'); comment != std::string_view::npos)
            line = line.substr(0, comment);

        std::string_view tokens[3];
        int tokenCount = 0;
        for (size_t i = 0; i < line.size() && tokenCount < 3;) {
            if (IsBlank(line[i])) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < line.size() && !IsBlank(line[end]))
                ++end;
            tokens[tokenCount++] = line.substr(i, end - i);
            i = end;
        }
        if (tokenCount < 2)
            continue;

        auto fail = [&](const std::string& message) { throw SymbolFileError(fileName, lineNumber, message); };
        const bool isRange = IsRangeToken(tokens[1]);
        if (tokenCount > 2)
            fail((isRange ? "testo in più dopo l'intervallo: " : "testo in più dopo il nome: ") + Quoted(tokens[2]));

        std::string_view place = tokens[0];
        size_t colon = place.find(':');
        if (colon == std::string_view::npos)
            fail("atteso banco:indirizzo in esadecimale prima del nome, trovato " + Quoted(place));
        uint32_t bank = 0;
        uint32_t address = 0;
        if (!ParseHex(place.substr(0, colon), bank))
            fail("banco non valido (da 1 a 4 cifre esadecimali): " + Quoted(place));
        if (!ParseHex(place.substr(colon + 1), address))
            fail("indirizzo non valido (da 1 a 4 cifre esadecimali): " + Quoted(place));

        if (isRange) {
            SymbolRange range{bank, uint16_t(address), 0, RangeKind::Code};
            if (std::string problem = ParseRange(tokens[1], range); !problem.empty())
                fail(problem);
            contents.ranges.push_back(range);
            continue;
        }

        std::string_view name = tokens[1];
        size_t badAt = 0;
        if (NameProblem problem = CheckName(name, badAt); problem != NameProblem::None)
            fail(NameMessage(problem, name, badAt));

        long earlier = index.FindOrAdd(name, symbols.size());
        if (earlier >= 0) {
            const Symbol& first = symbols[size_t(earlier)];
            if (first.bank != bank || first.address != address)
                fail("il nome " + Quoted(name) + " è già assegnato a un altro indirizzo (riga " +
                     std::to_string(lineOf[size_t(earlier)]) + ")");
        }
        symbols.push_back({bank, uint16_t(address), std::string(name)});
        lineOf.push_back(lineNumber);
    }
    return contents;
}

SymbolFileContents ReadSymbolFile(const std::string& path)
{
    return ParseSymbolFile(ReadWholeFile(path), path);
}

void AddRangeHints(CodeHints& hints, const std::vector<SymbolRange>& ranges, uint64_t romSize)
{
    if (hints.flags.empty())
        hints.flags.assign(size_t(romSize), 0);
    const uint64_t end = std::min<uint64_t>(romSize, hints.flags.size());
    for (const SymbolRange& range : ranges) {
        const uint64_t start = RomPlace{range.bank, range.address}.Offset();
        if (start >= end)
            continue;
        const uint64_t stop = std::min<uint64_t>(end, start + range.length);
        const uint8_t flags = kRangeFlags[size_t(range.kind)];
        for (uint64_t i = start; i < stop; ++i)
            hints.flags[size_t(i)] |= flags;
        if (range.kind == RangeKind::Code)
            hints.flags[size_t(start)] |= kHintStart;
        if (range.kind == RangeKind::Image) {
            hints.flags[size_t(start)] |= kHintImageStart;
            if (range.onePlane)
                for (uint64_t i = uint64_t(start); i < stop; ++i)
                    hints.flags[size_t(i)] |= kHintOnePlane;
        }
    }
}

std::string FormatSymbolFile(std::vector<Symbol> symbols)
{
    // The places and indices are sorted, not the symbols and their names:
    // (place, index) pairs in order are the stable order of the places.
    std::vector<std::pair<uint64_t, uint32_t>> order(symbols.size());
    size_t size = 0;
    for (size_t i = 0; i < symbols.size(); ++i) {
        const Symbol& s = symbols[i];
        order[i] = {uint64_t(s.bank) << 16 | s.address, uint32_t(i)};
        size += size_t(BankDigits(s.bank)) + 7 + s.name.size();  // ":AAAA " and LF
    }
    if (!std::is_sorted(order.begin(), order.end()))
        std::sort(order.begin(), order.end());

    std::string out;
    out.reserve(size);
    for (const auto& [place, i] : order) {
        const Symbol& s = symbols[i];
        AppendPlace(out, {s.bank, s.address});
        out += ' ';
        out += s.name;
        out += '\n';
    }
    return out;
}

} // namespace tovik
