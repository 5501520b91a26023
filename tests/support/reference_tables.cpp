// Loads the fixture tables and builds expected texts and listings from them.
#include "tests/support/reference_tables.h"

#include <fstream>
#include <stdexcept>

#include "tests/support/hex_text.h"

namespace tovik::test {

namespace {

std::string FixturePath(const char* name)
{
    return std::string(TOVIK_FIXTURE_DIR) + "/" + name;
}

// Being noreturn, this can stand as the last branch of a check: the callers go on below it as if
// the cell were good.
[[noreturn]] void Malformed(const std::string& file, int line, const std::string& why)
{
    throw std::runtime_error(file + ":" + std::to_string(line) + ": " + why);
}

// The cells of a row "| a | b | c |", trimmed of the one space on each side
// of the bars. Quoted texts keep every space of their own.
std::vector<std::string> Cells(const std::string& row, const std::string& file, int line)
{
    // Four characters is the shortest row, "|  |", with one empty cell. In "| |" both bar tests
    // would match the same space, and the last cell's length, 3 - 2 - 2, would wrap below zero.
    if (row.size() < 4 || row.compare(0, 2, "| ") != 0 || row.compare(row.size() - 2, 2, " |") != 0)
        Malformed(file, line, "not a table row");
    std::vector<std::string> cells;
    size_t start = 2;
    bool quoted = false;
    // Splits at " | " outside quotes only, so a quoted text may hold a bar. In `| 00 | 1 |` the
    // match at 4 gives the cell "00" and moves `start` to 7; `i += 2` and the loop's own step
    // bring `i` there too. The closing " |" has no space after it and so never matches; the last
    // cell is cut off after the loop.
    for (size_t i = start; i + 2 <= row.size(); ++i) {
        if (row[i] == '"')
            quoted = !quoted;
        if (!quoted && row.compare(i, 3, " | ") == 0) {
            cells.push_back(row.substr(start, i - start));
            start = i + 3;
            i += 2;
        }
    }
    if (quoted)
        Malformed(file, line, "unclosed quote");
    cells.push_back(row.substr(start, row.size() - 2 - start));
    return cells;
}

// Table rows of a fixture file; lines starting with # are comments.
std::vector<std::pair<int, std::vector<std::string>>> Rows(const char* name)
{
    const std::string file = FixturePath(name);
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("cannot open fixture " + file);
    std::vector<std::pair<int, std::vector<std::string>>> rows;
    std::string text;
    // The count steps in the loop header, so skipped blank and comment lines count too and an
    // error names the line as an editor shows it.
    for (int line = 1; std::getline(in, text); ++line) {
        if (text.empty() || text[0] == '#')
            continue;
        rows.emplace_back(line, Cells(text, file, line));
    }
    return rows;
}

// A quoted text without its quotes.
std::string Unquote(const std::string& cell, const std::string& file, int line)
{
    // The size test keeps a lone quote from passing as both the opening and the closing one; the
    // search from 1 rejects any quote between the two.
    if (cell.size() < 2 || cell.front() != '"' || cell.back() != '"' ||
        cell.find('"', 1) != cell.size() - 1)
        Malformed(file, line, "expected one quoted text, got " + cell);
    return cell.substr(1, cell.size() - 2);
}

// Rows keyed by a two-digit hex value must come in order 00..FF.
void ExpectIndex(const std::string& cell, int index, const std::string& file, int line)
{
    if (cell != Hex(unsigned(index), 2))
        Malformed(file, line, "expected row " + Hex(unsigned(index), 2) + ", got " + cell);
}

// Reads pieces joined by " + ", each a quoted literal or an operand word. `"ld a," + byte` gives
// the literal `ld a,`, then a Byte piece: the literal ends at 7, the joiner at 10, the word at 14,
// the end of the text.
std::vector<RowPiece> Pieces(const std::string& text, const std::string& file, int line)
{
    std::vector<RowPiece> pieces;
    size_t at = 0;
    while (true) {
        // `at` may equal the size here, for an empty cell or after a trailing " + ". The string
        // then yields its terminating null, the word comes out empty, and the row is rejected as
        // an unknown operand word.
        if (text[at] == '"') {
            size_t close = text.find('"', at + 1);
            if (close == std::string::npos)
                Malformed(file, line, "unclosed quote");
            pieces.push_back({RowPiece::Literal, text.substr(at + 1, close - at - 1)});
            at = close + 1;
        } else {
            size_t end = text.find(' ', at);
            std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (word == "byte")
                pieces.push_back({RowPiece::Byte, ""});
            else if (word == "word")
                pieces.push_back({RowPiece::Word, ""});
            else if (word == "cb")
                pieces.push_back({RowPiece::Cb, ""});
            else
                Malformed(file, line, "unknown operand word " + word);
            at += word.size();
        }
        if (at == text.size())
            return pieces;
        if (text.compare(at, 3, " + ") != 0)
            Malformed(file, line, "expected \" + \" at " + text.substr(at));
        at += 3;
    }
}

} // namespace

const std::array<ReferenceRow, 256>& ReferenceBaseTable()
{
    // Loaded on the first call and kept for the rest of the run. If loading throws, the static
    // stays uninitialized and the next call tries again, so each test that needs the table reports
    // the bad fixture.
    static const std::array<ReferenceRow, 256> table = [] {
        const std::string file = FixturePath("base_opcodes.txt");
        const auto rows = Rows("base_opcodes.txt");
        if (rows.size() != 256)
            throw std::runtime_error(file + ": " + std::to_string(rows.size()) + " rows, not 256");
        std::array<ReferenceRow, 256> t;
        for (int i = 0; i < 256; ++i) {
            const auto& [line, cells] = rows[size_t(i)];
            if (cells.size() != 3)
                Malformed(file, line, "expected 3 cells");
            ExpectIndex(cells[0], i, file, line);
            // The lengths 1 to 3 are a rule ExpectedListing rests on: it steps by this value, and
            // a 0 would keep it at the same offset for ever. The single digit also makes the
            // conversion below valid.
            if (cells[1] != "1" && cells[1] != "2" && cells[1] != "3")
                Malformed(file, line, "length " + cells[1]);
            t[size_t(i)] = {cells[1][0] - '0', Pieces(cells[2], file, line)};
        }
        return t;
    }();
    return table;
}

const std::array<std::string, 256>& ReferenceCbTable()
{
    static const std::array<std::string, 256> table = [] {
        const std::string file = FixturePath("cb_mnemonics.txt");
        const auto rows = Rows("cb_mnemonics.txt");
        if (rows.size() != 256)
            throw std::runtime_error(file + ": " + std::to_string(rows.size()) + " rows, not 256");
        std::array<std::string, 256> t;
        for (int i = 0; i < 256; ++i) {
            const auto& [line, cells] = rows[size_t(i)];
            if (cells.size() != 2)
                Malformed(file, line, "expected 2 cells");
            ExpectIndex(cells[0], i, file, line);
            t[size_t(i)] = Unquote(cells[1], file, line);
        }
        return t;
    }();
    return table;
}

const std::map<std::string, std::string>& ReferenceErrorTexts()
{
    static const std::map<std::string, std::string> table = [] {
        const std::string file = FixturePath("io_errors.txt");
        std::map<std::string, std::string> t;
        for (const auto& [line, cells] : Rows("io_errors.txt")) {
            if (cells.size() != 2)
                Malformed(file, line, "expected 2 cells");
            // emplace leaves an existing entry alone and reports false, which is how a repeated
            // code is caught instead of being silently dropped.
            if (!t.emplace(cells[0], Unquote(cells[1], file, line)).second)
                Malformed(file, line, "code " + cells[0] + " twice");
        }
        // Checked at load time because ReferenceErrorText falls back on this row for every code
        // that is not listed.
        if (!t.count("other"))
            throw std::runtime_error(file + ": no row for the other codes");
        return t;
    }();
    return table;
}

std::string ReferenceErrorText(int code)
{
    const auto& table = ReferenceErrorTexts();
    auto it = table.find(std::to_string(code));
    if (it != table.end())
        return it->second;
    // A copy, so that filling in the number leaves the shared pattern as it was. With a pattern
    // "error %d", code 7 gives "error 7".
    std::string text = table.at("other");
    const size_t hole = text.find("%d");
    return text.replace(hole, 2, std::to_string(code));
}

std::string ReferenceText(uint8_t opcode, uint8_t b1, uint8_t b2)
{
    // The bytes column holds only as many bytes as the row's length, in ROM order. No spacing is
    // added after it, so the aligning spaces have to come from the row's literals.
    const ReferenceRow& row = ReferenceBaseTable()[opcode];
    std::string text = Hex(opcode, 2);
    if (row.length >= 2)
        text += Hex(b1, 2);
    if (row.length == 3)
        text += Hex(b2, 2);
    for (const RowPiece& piece : row.pieces) {
        switch (piece.kind) {
        case RowPiece::Literal: text += piece.literal; break;
        case RowPiece::Byte: text += Hex(b1, 2); break;
        // Operand words are stored low byte first: the bytes C3 50 01 show as C35001 in the bytes
        // column, but the word reads 0150.
        case RowPiece::Word: text += Hex(b2, 2) + Hex(b1, 2); break;
        case RowPiece::Cb: text += ReferenceCbTable()[b1]; break;
        }
    }
    return text;
}

std::string ExpectedListing(const std::vector<uint8_t>& rom)
{
    // The entry word takes up 0x102 and 0x103, so a shorter ROM has no complete one.
    if (rom.size() < 0x104)
        return {};
    const uint64_t size = rom.size();
    auto at = [&](uint64_t offset) -> uint8_t { return offset < size ? rom[offset] : 0; };
    const uint64_t entry = rom[0x102] | uint32_t(rom[0x103]) << 8;
    std::string listing;
    // Without this test an entry past the end would wrap the subtraction and ask for a huge
    // reservation. The loop below then does not run and the listing stays empty.
    if (entry < size)
        listing.reserve(size_t(size - entry) * 12);  // about a line per 1.5 bytes
    // A straight sweep that follows no jumps: a three-byte instruction at 0x0150 puts the next
    // line at 0x0153. The last instruction may run past the end; `at` supplies 00 for its lacking
    // bytes, and the step ends the loop.
    for (uint64_t p = entry; p < size;) {
        listing += Hex(uint32_t(p), 8);
        listing += "  ";
        listing += ReferenceText(at(p), at(p + 1), at(p + 2));
        listing += "\r\n";
        p += uint64_t(ReferenceBaseTable()[at(p)].length);
    }
    return listing;
}

} // namespace tovik::test
