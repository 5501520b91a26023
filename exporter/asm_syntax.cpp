// SM83 instructions written in the syntax of sdasgb (SDCC's Game Boy
// assembler), table-driven so that a whole ROM formats in tens of ns per line.
#include "exporter/asm_syntax.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "engine/decoder.h"
#include "engine/hex.h"

namespace tovik {
namespace {

// What stands between a row's text before and its text after.
enum class Operand : uint8_t {
    None,
    Imm8,       // #0xNN
    Imm16,      // #0xNNNN
    Address,    // 0xNNNN, inside the parentheses of the row's text
    High,       // 0xFFNN: ldh takes the full high-page address
    Offset,     // signed decimal, #-128 to #127 (add sp, ldhl sp)
    Relative,   // jr: .+N / .-N from the instruction's own address, or the label
    Target,     // jp/call: 0xNNNN or the label
    Cb,         // the instruction after the 0xCB prefix
    Stop,       // stop: two bytes, 10 00, whatever the listing says
    Undefined,  // an opcode the CPU does not define
};

struct RowText {
    std::string_view before;
    Operand operand = Operand::None;
    std::string_view after;
};

constexpr RowText N(std::string_view text) { return {text, Operand::None, {}}; }
constexpr RowText Op(std::string_view before, Operand operand, std::string_view after = {})
{
    return {before, operand, after};
}
constexpr RowText kUndefined{{}, Operand::Undefined, {}};

using enum Operand;

// Opcodes 0x00 to 0x3F.
constexpr std::array<RowText, 64> kLowRows = {
    /* 00 */ N("nop"), Op("ld bc,", Imm16), N("ld (bc),a"), N("inc bc"),
    /* 04 */ N("inc b"), N("dec b"), Op("ld b,", Imm8), N("rlca"),
    /* 08 */ Op("ld (", Address, "),sp"), N("add hl,bc"), N("ld a,(bc)"), N("dec bc"),
    /* 0C */ N("inc c"), N("dec c"), Op("ld c,", Imm8), N("rrca"),
    /* 10 */ Op("stop", Stop), Op("ld de,", Imm16), N("ld (de),a"), N("inc de"),
    /* 14 */ N("inc d"), N("dec d"), Op("ld d,", Imm8), N("rla"),
    /* 18 */ Op("jr ", Relative), N("add hl,de"), N("ld a,(de)"), N("dec de"),
    /* 1C */ N("inc e"), N("dec e"), Op("ld e,", Imm8), N("rra"),
    /* 20 */ Op("jr nz,", Relative), Op("ld hl,", Imm16), N("ld (hl+),a"), N("inc hl"),
    /* 24 */ N("inc h"), N("dec h"), Op("ld h,", Imm8), N("daa"),
    /* 28 */ Op("jr z,", Relative), N("add hl,hl"), N("ld a,(hl+)"), N("dec hl"),
    /* 2C */ N("inc l"), N("dec l"), Op("ld l,", Imm8), N("cpl"),
    /* 30 */ Op("jr nc,", Relative), Op("ld sp,", Imm16), N("ld (hl-),a"), N("inc sp"),
    /* 34 */ N("inc (hl)"), N("dec (hl)"), Op("ld (hl),", Imm8), N("scf"),
    /* 38 */ Op("jr c,", Relative), N("add hl,sp"), N("ld a,(hl-)"), N("dec sp"),
    /* 3C */ N("inc a"), N("dec a"), Op("ld a,", Imm8), N("ccf"),
};

// Opcodes 0xC0 to 0xFF.
constexpr std::array<RowText, 64> kHighRows = {
    /* C0 */ N("ret nz"), N("pop bc"), Op("jp nz,", Target), Op("jp ", Target),
    /* C4 */ Op("call nz,", Target), N("push bc"), Op("add a,", Imm8), N("rst 0x00"),
    /* C8 */ N("ret z"), N("ret"), Op("jp z,", Target), Op("", Cb),
    /* CC */ Op("call z,", Target), Op("call ", Target), Op("adc a,", Imm8), N("rst 0x08"),
    /* D0 */ N("ret nc"), N("pop de"), Op("jp nc,", Target), kUndefined,
    /* D4 */ Op("call nc,", Target), N("push de"), Op("sub a,", Imm8), N("rst 0x10"),
    /* D8 */ N("ret c"), N("reti"), Op("jp c,", Target), kUndefined,
    /* DC */ Op("call c,", Target), kUndefined, Op("sbc a,", Imm8), N("rst 0x18"),
    /* E0 */ Op("ldh (", High, "),a"), N("pop hl"), N("ldh (c),a"), kUndefined,
    /* E4 */ kUndefined, N("push hl"), Op("and a,", Imm8), N("rst 0x20"),
    /* E8 */ Op("add sp,", Offset), N("jp (hl)"), Op("ld (", Address, "),a"), kUndefined,
    /* EC */ kUndefined, kUndefined, Op("xor a,", Imm8), N("rst 0x28"),
    /* F0 */ Op("ldh a,(", High, ")"), N("pop af"), N("ldh a,(c)"), N("di"),
    /* F4 */ kUndefined, N("push af"), Op("or a,", Imm8), N("rst 0x30"),
    /* F8 */ Op("ldhl sp,", Offset), N("ld sp,hl"), Op("ld a,(", Address, ")"), N("ei"),
    /* FC */ kUndefined, kUndefined, Op("cp a,", Imm8), N("rst 0x38"),
};

// Register operands in encoding order: b c d e h l (hl) a.
constexpr std::array<std::string_view, 8> kRegisters = {"b", "c", "d", "e", "h", "l", "(hl)", "a"};

constexpr std::string_view Concat(char* buffer, std::initializer_list<std::string_view> parts)
{
    size_t size = 0;
    for (std::string_view part : parts)
        for (char c : part) buffer[size++] = c;
    return {buffer, size};
}

// Every row becomes: its text before, up to two pieces of operand text
// looked up by kind and by one of the instruction's bytes, its text after.
// All parts are copied whole and the pointer moves by their size, so a line
// is written without a branch on the operand.
enum class Piece : uint8_t {
    Empty,
    Hex,       // NN
    Offset,    // #-128 to #127
    Relative,  // . or .+N / .-N
    Cb,        // rlc b ... set 7,a
    Count,
};

constexpr size_t kPieceRoom = 16;

struct PieceText {
    char text[kPieceRoom - 1] = {};
    uint8_t size = 0;
};

constexpr size_t kBeforeRoom = 16;
constexpr size_t kAfterRoom = 8;

struct Row {
    char before[kBeforeRoom] = {};
    char after[kAfterRoom] = {};
    uint8_t beforeSize = 0;
    uint8_t afterSize = 0;
    uint8_t labelBeforeSize = 0;  // the text before a label: no 0x of a number
    Piece first = Piece::Empty;
    uint8_t firstByte = 0;        // index of the byte that picks the piece; 0 for none
    Piece second = Piece::Empty;
    uint8_t secondByte = 0;
    uint8_t length = 1;           // bytes that the assembler writes for this line
    Operand operand = Operand::Undefined;
    BranchKind branch = BranchKind::None;
};

struct TextBuilder {
    char* text;
    uint8_t* size;
    size_t room;

    constexpr void Add(std::string_view part)
    {
        for (char c : part) {
            if (*size >= room) throw "row text too long";
            text[(*size)++] = c;
        }
    }
};

constexpr Row MakeRow(const RowText& t)
{
    Row row;
    row.operand = t.operand;
    TextBuilder before{row.before, &row.beforeSize, kBeforeRoom};
    TextBuilder after{row.after, &row.afterSize, kAfterRoom};
    before.Add(t.before);
    after.Add(t.after);
    switch (t.operand) {
    case Imm8:
        before.Add("#0x");
        row.first = Piece::Hex, row.firstByte = 1;
        break;
    case High:
        before.Add("0xFF");
        row.first = Piece::Hex, row.firstByte = 1;
        break;
    case Offset:
        row.first = Piece::Offset, row.firstByte = 1;
        break;
    case Relative:
        row.first = Piece::Relative, row.firstByte = 1;
        row.branch = BranchKind::Jr;
        break;
    case Cb:
        row.first = Piece::Cb, row.firstByte = 1;
        break;
    case Imm16:
        before.Add("#0x");
        row.first = Piece::Hex, row.firstByte = 2;
        row.second = Piece::Hex, row.secondByte = 1;
        break;
    case Address:
    case Target:
        before.Add("0x");
        row.first = Piece::Hex, row.firstByte = 2;
        row.second = Piece::Hex, row.secondByte = 1;
        break;
    default:
        break;
    }
    row.labelBeforeSize = row.beforeSize;
    if (t.operand == Target) {
        row.labelBeforeSize = static_cast<uint8_t>(row.beforeSize - 2);
        row.branch = t.before.starts_with("call") ? BranchKind::Call : BranchKind::Jp;
    }
    row.length = static_cast<uint8_t>(1 + (row.firstByte > 0) + (row.secondByte > 0));
    if (t.operand == Stop) row.length = 2;
    return row;
}

// 0x40-0x7F: ld d,s (0x76 is halt); 0x80-0xBF: the eight ALU operations on a.
constexpr std::array<Row, 256> BuildRows()
{
    constexpr std::array<std::string_view, 8> alu = {"add a,", "adc a,", "sub a,", "sbc a,",
                                                     "and a,", "xor a,", "or a,", "cp a,"};
    std::array<Row, 256> rows{};
    for (int op = 0; op < 64; ++op) {
        rows[op] = MakeRow(kLowRows[op]);
        rows[0xC0 + op] = MakeRow(kHighRows[op]);
    }
    char buffer[16] = {};
    for (int op = 0x40; op < 0xC0; ++op) {
        std::string_view source = kRegisters[op & 7];
        std::string_view text = op == 0x76 ? Concat(buffer, {"halt"})
                                : op < 0x80 ? Concat(buffer, {"ld ", kRegisters[(op >> 3) & 7], ",", source})
                                            : Concat(buffer, {alu[(op >> 3) & 7], source});
        rows[op] = MakeRow(N(text));
    }
    return rows;
}

constexpr std::array<Row, 256> kRows = BuildRows();
static_assert(kRows.size() == 256);
static_assert(kBeforeRoom + 2 * kPieceRoom + kAfterRoom <= kAsmLineRoom);

constexpr std::string_view Decimal(char* buffer, int value)
{
    size_t size = 0;
    if (value < 0) {
        buffer[size++] = '-';
        value = -value;
    }
    if (value >= 100) buffer[size++] = static_cast<char>('0' + value / 100);
    if (value >= 10) buffer[size++] = static_cast<char>('0' + value / 10 % 10);
    buffer[size++] = static_cast<char>('0' + value % 10);
    return {buffer, size};
}

constexpr std::string_view PieceOf(char* buffer, Piece piece, uint8_t b)
{
    constexpr std::array<std::string_view, 8> shifts = {"rlc ", "rrc ", "rl ", "rr ",
                                                        "sla ", "sra ", "swap ", "srl "};
    constexpr std::array<std::string_view, 4> groups = {"", "bit ", "res ", "set "};
    constexpr std::array<std::string_view, 8> bits = {"0,", "1,", "2,", "3,", "4,", "5,", "6,", "7,"};
    char number[8] = {};
    const auto e = static_cast<int8_t>(b);
    switch (piece) {
    case Piece::Hex:
        return Concat(buffer, {std::string_view(&kHexDigits[b >> 4], 1), std::string_view(&kHexDigits[b & 15], 1)});
    case Piece::Offset:
        return Concat(buffer, {"#", Decimal(number, e)});
    case Piece::Relative:
        // The target is .+2+e; written against `.` it gives back e wherever the
        // bank sits, even where the address wraps past 0xFFFF or 0x0000.
        if (e == -2) return Concat(buffer, {"."});
        return Concat(buffer, {e + 2 > 0 ? ".+" : ".", Decimal(number, e + 2)});
    case Piece::Cb:
        if (b < 0x40) return Concat(buffer, {shifts[b >> 3], kRegisters[b & 7]});
        return Concat(buffer, {groups[b >> 6], bits[(b >> 3) & 7], kRegisters[b & 7]});
    default:
        return {};
    }
}

using PieceTable = std::array<std::array<PieceText, 256>, static_cast<size_t>(Piece::Count)>;

constexpr PieceTable BuildPieces()
{
    PieceTable pieces{};
    for (size_t piece = 0; piece < pieces.size(); ++piece)
        for (int b = 0; b < 256; ++b) {
            char buffer[kPieceRoom] = {};
            PieceText& entry = pieces[piece][b];
            TextBuilder builder{entry.text, &entry.size, sizeof entry.text};
            builder.Add(PieceOf(buffer, static_cast<Piece>(piece), static_cast<uint8_t>(b)));
        }
    return pieces;
}

constexpr PieceTable kPieces = BuildPieces();

// How the sweep treats each opcode: the listing's length, and the reason the
// bytes are data whatever follows them (None, Unsupported, Encoding), or
// Stop for the one opcode that depends on its next byte.
struct Sweep {
    uint8_t listingLength;
    DataReason reason;
};

const std::array<Sweep, 256>& SweepTable()
{
    static const std::array<Sweep, 256> table = [] {
        std::array<Sweep, 256> sweep{};
        for (int op = 0; op < 256; ++op) {
            const Row& row = kRows[op];
            const int length = InstructionLength(static_cast<uint8_t>(op));
            DataReason reason = DataReason::None;
            if (row.operand == Undefined)
                reason = DataReason::Unsupported;
            else if (row.operand == Stop)
                reason = DataReason::Stop;
            else if (length != row.length)
                reason = DataReason::Encoding;
            sweep[op] = {static_cast<uint8_t>(length), reason};
        }
        return sweep;
    }();
    return table;
}

static_assert(sizeof(PieceText) == kPieceRoom);

inline char* Put(char* p, const PieceText& piece)
{
    std::memcpy(p, &piece, sizeof piece);  // the whole entry: a fixed-size copy
    return p + piece.size;
}

} // namespace

AsmInstruction FormatAsmLine(char* out, const uint8_t* bytes, size_t available, uint16_t pc,
                             std::string_view label, size_t* size)
{
    (void)pc;  // jr is written relative to `.`, so the text is the same wherever the bank sits
    *size = 0;
    const uint8_t opcode = bytes[0];
    const Sweep sweep = SweepTable()[opcode];
    const Row& row = kRows[opcode];
    if (sweep.reason != DataReason::None) [[unlikely]] {
        if (sweep.reason != DataReason::Stop) return {0, sweep.reason};
        // sdasgb takes no operand for stop and always writes 10 00.
        if (available < 2 || bytes[1] != 0x00) return {0, DataReason::Stop};
        std::memcpy(out, row.before, kBeforeRoom);
        *size = row.beforeSize;
        return {2, DataReason::None};
    }
    if (available < sweep.listingLength) [[unlikely]]
        return {0, DataReason::Cut};
    char* p = out;
    std::memcpy(p, row.before, kBeforeRoom);
    if (row.branch != BranchKind::None && !label.empty()) {
        p += row.labelBeforeSize;
        std::memcpy(p, label.data(), label.size());
        *size = row.labelBeforeSize + label.size();
        return {row.length, DataReason::None};
    }
    p += row.beforeSize;
    p = Put(p, kPieces[static_cast<size_t>(row.first)][bytes[row.firstByte]]);
    p = Put(p, kPieces[static_cast<size_t>(row.second)][bytes[row.secondByte]]);
    std::memcpy(p, row.after, kAfterRoom);
    p += row.afterSize;
    *size = static_cast<size_t>(p - out);
    return {row.length, DataReason::None};
}

AsmInstruction FormatAsmInstruction(const uint8_t* bytes, size_t available, uint16_t pc,
                                    std::string_view label, std::string& out)
{
    char line[kAsmLineRoom];
    size_t size = 0;
    const AsmInstruction ins = FormatAsmLine(line, bytes, available, pc, {}, &size);
    if (ins.reason != DataReason::None) return ins;
    if (!label.empty() && kRows[bytes[0]].branch != BranchKind::None) {
        const Row& row = kRows[bytes[0]];
        out.append(row.before, row.labelBeforeSize);
        out.append(label);
    } else {
        out.append(line, size);
    }
    return ins;
}

BranchTarget BranchTargetOf(const uint8_t* bytes, size_t available, uint16_t pc)
{
    const Row& row = kRows[bytes[0]];
    if (row.branch == BranchKind::None || available < row.length) return {BranchKind::None, 0};
    if (row.branch == BranchKind::Jr)
        return {BranchKind::Jr, static_cast<uint16_t>(pc + 2 + static_cast<int8_t>(bytes[1]))};
    return {row.branch, static_cast<uint16_t>(bytes[1] | bytes[2] << 8)};
}

} // namespace tovik
