// SM83 instructions written in the syntax of sdasgb (SDCC's Game Boy
// assembler), table-driven so that a whole ROM formats in tens of ns per line.
#include "exporter/asm_syntax.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "engine/decoder.h"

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

constexpr size_t kBeforeRoom = 12;
constexpr size_t kAfterRoom = 5;

struct Row {
    uint8_t length = 1;  // bytes that the assembler writes for this line
    Operand operand = Operand::Undefined;
    BranchKind branch = BranchKind::None;
    uint8_t beforeSize = 0;
    uint8_t afterSize = 0;
    char before[kBeforeRoom] = {};
    char after[kAfterRoom] = {};
};

constexpr int LengthOf(Operand operand)
{
    switch (operand) {
    case Operand::Imm8:
    case Operand::High:
    case Operand::Offset:
    case Operand::Relative:
    case Operand::Cb:
    case Operand::Stop:
        return 2;
    case Operand::Imm16:
    case Operand::Address:
    case Operand::Target:
        return 3;
    default:
        return 1;
    }
}

struct RowText {
    std::string_view before;
    Operand operand = Operand::None;
    std::string_view after;
};

constexpr Row MakeRow(const RowText& t)
{
    Row row;
    row.operand = t.operand;
    row.length = static_cast<uint8_t>(LengthOf(t.operand));
    row.beforeSize = static_cast<uint8_t>(t.before.size());
    row.afterSize = static_cast<uint8_t>(t.after.size());
    for (size_t i = 0; i < t.before.size(); ++i) row.before[i] = t.before[i];
    for (size_t i = 0; i < t.after.size(); ++i) row.after[i] = t.after[i];
    if (t.operand == Operand::Relative) row.branch = BranchKind::Jr;
    if (t.operand == Operand::Target) row.branch = t.before.starts_with("call") ? BranchKind::Call : BranchKind::Jp;
    return row;
}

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

// The 256 instructions after 0xCB, up to 10 characters each.
struct CbText {
    uint8_t size = 0;
    char text[11] = {};
};

constexpr std::array<CbText, 256> BuildCbTexts()
{
    constexpr std::array<std::string_view, 8> shifts = {"rlc ", "rrc ", "rl ", "rr ",
                                                        "sla ", "sra ", "swap ", "srl "};
    constexpr std::array<std::string_view, 4> groups = {"", "bit ", "res ", "set "};
    constexpr std::array<std::string_view, 8> bits = {"0,", "1,", "2,", "3,", "4,", "5,", "6,", "7,"};
    std::array<CbText, 256> texts{};
    for (int b = 0; b < 256; ++b) {
        char buffer[16] = {};
        std::string_view reg = kRegisters[b & 7];
        std::string_view text = b < 0x40 ? Concat(buffer, {shifts[b >> 3], reg})
                                         : Concat(buffer, {groups[b >> 6], bits[(b >> 3) & 7], reg});
        texts[b].size = static_cast<uint8_t>(text.size());
        for (size_t i = 0; i < text.size(); ++i) texts[b].text[i] = text[i];
    }
    return texts;
}

constexpr std::array<CbText, 256> kCbTexts = BuildCbTexts();

constexpr char kHexDigits[] = "0123456789ABCDEF";

inline char* PutHex8(char* p, uint8_t value)
{
    p[0] = kHexDigits[value >> 4];
    p[1] = kHexDigits[value & 15];
    return p + 2;
}

inline char* PutHex16(char* p, unsigned value)
{
    p[0] = '0';
    p[1] = 'x';
    PutHex8(p + 2, static_cast<uint8_t>(value >> 8));
    PutHex8(p + 4, static_cast<uint8_t>(value));
    return p + 6;
}

// |value| <= 999, with its sign when negative.
inline char* PutDecimal(char* p, int value)
{
    if (value < 0) {
        *p++ = '-';
        value = -value;
    }
    if (value >= 100) *p++ = static_cast<char>('0' + value / 100);
    if (value >= 10) *p++ = static_cast<char>('0' + value / 10 % 10);
    *p++ = static_cast<char>('0' + value % 10);
    return p;
}

} // namespace

AsmInstruction FormatAsmInstruction(const uint8_t* bytes, size_t available, uint16_t pc,
                                    std::string_view label, std::string& out)
{
    (void)pc;  // jr is written relative to `.`, so the text is the same wherever the bank sits
    const uint8_t opcode = bytes[0];
    const Row& row = kRows[opcode];
    if (row.operand == Operand::Undefined) return {0, DataReason::Unsupported};
    if (row.operand == Operand::Stop) {
        // sdasgb has no operand for stop and always writes 10 00.
        if (available < 2 || bytes[1] != 0x00) return {0, DataReason::Stop};
        out.append("stop", 4);
        return {2, DataReason::None};
    }
    const int length = InstructionLength(opcode);
    if (available < static_cast<size_t>(length)) return {0, DataReason::Cut};
    if (length != row.length) return {0, DataReason::Encoding};

    char buffer[32];
    char* p = buffer;
    std::memcpy(p, row.before, kBeforeRoom);
    p += row.beforeSize;
    switch (row.operand) {
    case Operand::None:
        break;
    case Operand::Imm8:
        p[0] = '#';
        p[1] = '0';
        p[2] = 'x';
        p = PutHex8(p + 3, bytes[1]);
        break;
    case Operand::Imm16:
        *p++ = '#';
        p = PutHex16(p, bytes[1] | bytes[2] << 8);
        break;
    case Operand::Address:
        p = PutHex16(p, bytes[1] | bytes[2] << 8);
        break;
    case Operand::High:
        p = PutHex16(p, 0xFF00 | bytes[1]);
        break;
    case Operand::Offset:
        *p++ = '#';
        p = PutDecimal(p, static_cast<int8_t>(bytes[1]));
        break;
    case Operand::Relative:
        if (!label.empty()) break;
        // The target is .+2+e; written against `.` it gives back e even where
        // the address wraps past 0xFFFF or 0x0000.
        *p++ = '.';
        if (const int distance = 2 + static_cast<int8_t>(bytes[1]); distance != 0) {
            *p++ = distance < 0 ? '-' : '+';
            p = PutDecimal(p, distance < 0 ? -distance : distance);
        }
        break;
    case Operand::Target:
        if (!label.empty()) break;
        p = PutHex16(p, bytes[1] | bytes[2] << 8);
        break;
    case Operand::Cb: {
        const CbText& cb = kCbTexts[bytes[1]];
        std::memcpy(p, cb.text, sizeof cb.text);
        p += cb.size;
        break;
    }
    case Operand::Stop:
    case Operand::Undefined:
        break;
    }
    std::memcpy(p, row.after, kAfterRoom);
    p += row.afterSize;
    out.append(buffer, static_cast<size_t>(p - buffer));
    if (row.branch != BranchKind::None && !label.empty()) out.append(label);
    return {length, DataReason::None};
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
