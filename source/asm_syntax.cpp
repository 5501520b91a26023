// SM83 instructions written in the syntax of sdasgb (SDCC's Game Boy
// assembler), table-driven so that a whole ROM formats in tens of ns per line.
#include "source/asm_syntax.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "engine/hex.h"
#include "engine/instruction.h"
#include "gb/memory_map.h"

namespace tovik {
namespace {

// What stands between a row's text before and its text after.
enum class Operand : uint8_t {
    None,
    Imm8,       // #0xNN
    Imm16,      // #0xNNNN
    Load,       // 0xNNNN read, inside the parentheses of the row's text
    Store,      // 0xNNNN written, inside the parentheses of the row's text
    HighLoad,   // 0xFFNN read: ldh takes the full high-page address
    HighStore,  // 0xFFNN written
    Offset,     // signed decimal, #-128 to #127 (add sp, ldhl sp)
    Relative,   // jr: .+N / .-N from the instruction's own address
    Target,     // jp/call: 0xNNNN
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
    /* 08 */ Op("ld (", Store, "),sp"), N("add hl,bc"), N("ld a,(bc)"), N("dec bc"),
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
    /* E0 */ Op("ldh (", HighStore, "),a"), N("pop hl"), N("ldh (c),a"), kUndefined,
    /* E4 */ kUndefined, N("push hl"), Op("and a,", Imm8), N("rst 0x20"),
    /* E8 */ Op("add sp,", Offset), N("jp (hl)"), Op("ld (", Store, "),a"), kUndefined,
    /* EC */ kUndefined, kUndefined, Op("xor a,", Imm8), N("rst 0x28"),
    /* F0 */ Op("ldh a,(", HighLoad, ")"), N("pop af"), N("ldh a,(c)"), N("di"),
    /* F4 */ kUndefined, N("push af"), Op("or a,", Imm8), N("rst 0x30"),
    /* F8 */ Op("ldhl sp,", Offset), N("ld sp,hl"), Op("ld a,(", Load, ")"), N("ei"),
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
    uint8_t nameBeforeSize = 0;   // the text before a name: no 0x of a number
    Piece first = Piece::Empty;
    uint8_t firstByte = 0;        // index of the byte that picks the piece; 0 for none
    Piece second = Piece::Empty;
    uint8_t secondByte = 0;
    uint8_t length = 1;           // the instruction's length, from kOpcodeTable
    DataReason reason = DataReason::None;  // None, Unsupported, or Stop (decided by the next byte)
    BranchKind branch = BranchKind::None;
    OperandRole role = OperandRole::None;  // what a name given for the operand stands for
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

// The branches that take a label: jp nn, call nn and jr e, conditional or not.
constexpr BranchKind BranchKindOf(const OpcodeInfo& info)
{
    if (info.flow == Flow::Call) return BranchKind::Call;
    if (info.flow == Flow::Jump) return info.relative ? BranchKind::Jr : BranchKind::Jp;
    return BranchKind::None;  // rst and jp (hl) have no target to name
}

constexpr Row MakeRow(uint8_t opcode, const RowText& t)
{
    const OpcodeInfo& info = kOpcodeTable[opcode];
    Row row;
    TextBuilder before{row.before, &row.beforeSize, kBeforeRoom};
    TextBuilder after{row.after, &row.afterSize, kAfterRoom};
    before.Add(t.before);
    after.Add(t.after);
    if (t.operand == Imm16) before.Add("#");
    row.nameBeforeSize = row.beforeSize;  // a name stands where the number's digits start
    switch (t.operand) {
    case Imm8:
        before.Add("#0x");
        row.first = Piece::Hex, row.firstByte = 1;
        break;
    case HighLoad:
    case HighStore:
        before.Add("0xFF");
        row.first = Piece::Hex, row.firstByte = 1;
        break;
    case Offset:
        row.first = Piece::Offset, row.firstByte = 1;
        break;
    case Relative:
        row.first = Piece::Relative, row.firstByte = 1;
        break;
    case Cb:
        row.first = Piece::Cb, row.firstByte = 1;
        break;
    case Imm16:
    case Load:
    case Store:
    case Target:
        before.Add("0x");
        row.first = Piece::Hex, row.firstByte = 2;
        row.second = Piece::Hex, row.secondByte = 1;
        break;
    default:
        break;
    }
    row.role = t.operand == Target || t.operand == Relative ? OperandRole::Target
               : t.operand == Load || t.operand == HighLoad   ? OperandRole::Read
               : t.operand == Store || t.operand == HighStore ? OperandRole::Write
               : t.operand == Imm16                           ? OperandRole::Immediate
                                                              : OperandRole::None;
    row.length = info.length;
    row.branch = BranchKindOf(info);
    row.reason = info.flow == Flow::Undefined ? DataReason::Unsupported
                 : info.flow == Flow::Stop    ? DataReason::Stop
                                              : DataReason::None;
    // The text must agree with the opcode table: a row that writes a
    // different number of operand bytes would assemble to other bytes.
    if ((t.operand == Undefined) != (info.flow == Flow::Undefined) || (t.operand == Stop) != (info.flow == Flow::Stop))
        throw "a row's text disagrees with the opcode table on what the opcode is";
    if (row.reason == DataReason::None && 1 + (row.firstByte > 0) + (row.secondByte > 0) != info.length)
        throw "a row's operand does not fill the opcode's length";
    if ((t.operand == Target || t.operand == Relative) != (row.branch != BranchKind::None))
        throw "a row's branch target disagrees with the opcode table";
    return row;
}

// 0x40-0x7F: ld d,s (0x76 is halt); 0x80-0xBF: the eight ALU operations on a.
constexpr std::array<Row, 256> BuildRows()
{
    constexpr std::array<std::string_view, 8> alu = {"add a,", "adc a,", "sub a,", "sbc a,",
                                                     "and a,", "xor a,", "or a,", "cp a,"};
    std::array<Row, 256> rows{};
    for (int op = 0; op < 64; ++op) {
        rows[op] = MakeRow(static_cast<uint8_t>(op), kLowRows[op]);
        rows[0xC0 + op] = MakeRow(static_cast<uint8_t>(0xC0 + op), kHighRows[op]);
    }
    char buffer[16] = {};
    for (int op = 0x40; op < 0xC0; ++op) {
        std::string_view source = kRegisters[op & 7];
        std::string_view text = op == 0x76 ? Concat(buffer, {"halt"})
                                : op < 0x80 ? Concat(buffer, {"ld ", kRegisters[(op >> 3) & 7], ",", source})
                                            : Concat(buffer, {alu[(op >> 3) & 7], source});
        rows[op] = MakeRow(static_cast<uint8_t>(op), N(text));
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

static_assert(sizeof(PieceText) == kPieceRoom);

inline char* Put(char* p, const PieceText& piece)
{
    std::memcpy(p, &piece, sizeof piece);  // the whole entry: a fixed-size copy
    return p + piece.size;
}

} // namespace

AsmInstruction FormatAsmLine(char* out, const uint8_t* bytes, size_t available, uint16_t pc,
                             std::string_view name, size_t* size)
{
    (void)pc;  // jr is written relative to `.`, so the text is the same wherever the bank sits
    *size = 0;
    const Row& row = kRows[bytes[0]];
    if (row.reason != DataReason::None) [[unlikely]] {
        if (row.reason != DataReason::Stop) return {0, row.reason};
        // sdasgb takes no operand for stop and always writes 10 00.
        if (available < 2 || bytes[1] != 0x00) return {0, DataReason::Stop};
        std::memcpy(out, row.before, kBeforeRoom);
        *size = row.beforeSize;
        return {2, DataReason::None};
    }
    if (available < row.length) [[unlikely]]
        return {0, DataReason::Cut};
    char* p = out;
    std::memcpy(p, row.before, kBeforeRoom);
    if (row.role != OperandRole::None && !name.empty()) {
        p += row.nameBeforeSize;
        std::memcpy(p, name.data(), name.size());
        p += name.size();
    } else {
        p += row.beforeSize;
        p = Put(p, kPieces[static_cast<size_t>(row.first)][bytes[row.firstByte]]);
        p = Put(p, kPieces[static_cast<size_t>(row.second)][bytes[row.secondByte]]);
    }
    std::memcpy(p, row.after, kAfterRoom);
    p += row.afterSize;
    *size = static_cast<size_t>(p - out);
    return {row.length, DataReason::None};
}

AsmInstruction FormatAsmInstruction(const uint8_t* bytes, size_t available, uint16_t pc,
                                    std::string_view name, std::string& out)
{
    char line[kAsmLineRoom];
    size_t size = 0;
    const AsmInstruction ins = FormatAsmLine(line, bytes, available, pc, {}, &size);
    if (ins.reason != DataReason::None) return ins;
    const Row& row = kRows[bytes[0]];
    if (row.role != OperandRole::None && !name.empty()) {
        out.append(row.before, row.nameBeforeSize);
        out.append(name);
        out.append(row.after, row.afterSize);
    } else {
        out.append(line, size);
    }
    return ins;
}

BranchTarget BranchTargetOf(const uint8_t* bytes, size_t available, uint16_t pc)
{
    // Most instructions are no branch: the row says so before any decoding.
    const Row& row = kRows[bytes[0]];
    if (row.branch == BranchKind::None || available < row.length) return {BranchKind::None, 0};
    return {row.branch, DecodeAt(bytes, available, pc).target};
}

NamedOperand NameableOperandOf(const uint8_t* bytes, size_t available, uint16_t pc)
{
    const Row& row = kRows[bytes[0]];
    if (row.role == OperandRole::None || available < row.length) return {OperandRole::None, 0};
    return NameableOperandOf(DecodeAt(bytes, available, pc));
}

NamedOperand NameableOperandOf(const Instruction& ins)
{
    const Row& row = kRows[ins.opcode];
    if (row.role == OperandRole::None) return {OperandRole::None, 0};
    if (row.role == OperandRole::Target) return {row.role, ins.target};
    // ldh's byte is the low half of a high-page address.
    return {row.role, ins.operand == OperandKind::Byte ? HighPage(uint8_t(ins.value)) : ins.value};
}

DataReason AsmReasonOf(const Instruction& ins, const uint8_t* bytes, size_t available)
{
    const DataReason reason = kRows[ins.opcode].reason;
    if (reason == DataReason::Stop)
        return available >= 2 && bytes[1] == 0x00 ? DataReason::None : DataReason::Stop;
    if (reason != DataReason::None) return reason;
    return available < ins.length ? DataReason::Cut : DataReason::None;
}

} // namespace tovik
