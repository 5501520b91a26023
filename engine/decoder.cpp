// The base table of the 256 opcodes and the listing lines built from it.
#include "engine/decoder.h"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "engine/cb_mnemonic.h"
#include "engine/hex.h"
#include "engine/instruction.h"
#include "engine/listing.h"

namespace tovik {

namespace {

// One row per opcode: the mnemonic column's text up to the operand, and the
// text after it. What the operand is (none, a byte, a word, a CB byte), and
// so the instruction's length, comes from kOpcodeTable; the aligning spaces
// come from the length (AligningSpaces).
struct Row {
    std::string_view mnemonic;
    std::string_view afterOperand = "";
};

// The text of the undefined opcodes, five spaces included.
constexpr std::string_view kUnsupported = "NON SUPPORTATO     ";

// The quirks are deliberate: "jr c" in lowercase, no "$" on "ld SP,", bare
// "jp" target, "sub" without "A,", "cp $", "rst 0h"/"rst 8h".
constexpr std::array<Row, 256> kBaseTable = {{
    // 0x
    /* 00 */ {"nop"},
    /* 01 */ {"ld BC,$"},
    /* 02 */ {"ld (BC),A"},
    /* 03 */ {"inc BC"},
    /* 04 */ {"inc B"},
    /* 05 */ {"dec B"},
    /* 06 */ {"ld B,"},
    /* 07 */ {"rlca"},
    /* 08 */ {"ld (", "),SP"},
    /* 09 */ {"add HL,BC"},
    /* 0A */ {"ld A,(BC)"},
    /* 0B */ {"dec BC"},
    /* 0C */ {"inc C"},
    /* 0D */ {"dec C"},
    /* 0E */ {"ld C,"},
    /* 0F */ {"rrca"},
    // 1x
    /* 10 */ {"stop"},
    /* 11 */ {"ld DE,$"},
    /* 12 */ {"ld (DE),A"},
    /* 13 */ {"inc DE"},
    /* 14 */ {"inc D"},
    /* 15 */ {"dec D"},
    /* 16 */ {"ld D,"},
    /* 17 */ {"rla"},
    /* 18 */ {"jr (PC+", ")"},
    /* 19 */ {"add HL,DE"},
    /* 1A */ {"ld A,(DE)"},
    /* 1B */ {"dec DE"},
    /* 1C */ {"inc E"},
    /* 1D */ {"dec E"},
    /* 1E */ {"ld E,"},
    /* 1F */ {"rra"},
    // 2x
    /* 20 */ {"jr NZ,(PC+", ")"},
    /* 21 */ {"ld HL,$"},
    /* 22 */ {"ldi (HL),A"},
    /* 23 */ {"inc HL"},
    /* 24 */ {"inc H"},
    /* 25 */ {"dec H"},
    /* 26 */ {"ld H,"},
    /* 27 */ {"daa"},
    /* 28 */ {"jr Z,(PC+", ")"},
    /* 29 */ {"add HL,HL"},
    /* 2A */ {"ldi A,(HL)"},
    /* 2B */ {"dec HL"},
    /* 2C */ {"inc L"},
    /* 2D */ {"dec L"},
    /* 2E */ {"ld L,"},
    /* 2F */ {"cpl"},
    // 3x
    /* 30 */ {"jr NC,(PC+", ")"},
    /* 31 */ {"ld SP,"},
    /* 32 */ {"ldd (HL),A"},
    /* 33 */ {"inc SP"},
    /* 34 */ {"inc (HL)"},
    /* 35 */ {"dec (HL)"},
    /* 36 */ {"ld (HL),"},
    /* 37 */ {"scf"},
    /* 38 */ {"jr c,(PC+", ")"},
    /* 39 */ {"add HL,SP"},
    /* 3A */ {"ldd A,(HL)"},
    /* 3B */ {"dec SP"},
    /* 3C */ {"inc A"},
    /* 3D */ {"dec A"},
    /* 3E */ {"ld A,"},
    /* 3F */ {"ccf"},
    // 4x
    /* 40 */ {"ld B,B"},
    /* 41 */ {"ld B,C"},
    /* 42 */ {"ld B,D"},
    /* 43 */ {"ld B,E"},
    /* 44 */ {"ld B,H"},
    /* 45 */ {"ld B,L"},
    /* 46 */ {"ld B,(HL)"},
    /* 47 */ {"ld B,A"},
    /* 48 */ {"ld C,B"},
    /* 49 */ {"ld C,C"},
    /* 4A */ {"ld C,D"},
    /* 4B */ {"ld C,E"},
    /* 4C */ {"ld C,H"},
    /* 4D */ {"ld C,L"},
    /* 4E */ {"ld C,(HL)"},
    /* 4F */ {"ld C,A"},
    // 5x
    /* 50 */ {"ld D,B"},
    /* 51 */ {"ld D,C"},
    /* 52 */ {"ld D,D"},
    /* 53 */ {"ld D,E"},
    /* 54 */ {"ld D,H"},
    /* 55 */ {"ld D,L"},
    /* 56 */ {"ld D,(HL)"},
    /* 57 */ {"ld D,A"},
    /* 58 */ {"ld E,B"},
    /* 59 */ {"ld E,C"},
    /* 5A */ {"ld E,D"},
    /* 5B */ {"ld E,E"},
    /* 5C */ {"ld E,H"},
    /* 5D */ {"ld E,L"},
    /* 5E */ {"ld E,(HL)"},
    /* 5F */ {"ld E,A"},
    // 6x
    /* 60 */ {"ld H,B"},
    /* 61 */ {"ld H,C"},
    /* 62 */ {"ld H,D"},
    /* 63 */ {"ld H,E"},
    /* 64 */ {"ld H,H"},
    /* 65 */ {"ld H,L"},
    /* 66 */ {"ld H,(HL)"},
    /* 67 */ {"ld H,A"},
    /* 68 */ {"ld L,B"},
    /* 69 */ {"ld L,C"},
    /* 6A */ {"ld L,D"},
    /* 6B */ {"ld L,E"},
    /* 6C */ {"ld L,H"},
    /* 6D */ {"ld L,L"},
    /* 6E */ {"ld L,(HL)"},
    /* 6F */ {"ld L,A"},
    // 7x
    /* 70 */ {"ld (HL),B"},
    /* 71 */ {"ld (HL),C"},
    /* 72 */ {"ld (HL),D"},
    /* 73 */ {"ld (HL),E"},
    /* 74 */ {"ld (HL),H"},
    /* 75 */ {"ld (HL),L"},
    /* 76 */ {"halt"},
    /* 77 */ {"ld (HL),A"},
    /* 78 */ {"ld A,B"},
    /* 79 */ {"ld A,C"},
    /* 7A */ {"ld A,D"},
    /* 7B */ {"ld A,E"},
    /* 7C */ {"ld A,H"},
    /* 7D */ {"ld A,L"},
    /* 7E */ {"ld A,(HL)"},
    /* 7F */ {"ld A,A"},
    // 8x
    /* 80 */ {"add A,B"},
    /* 81 */ {"add A,C"},
    /* 82 */ {"add A,D"},
    /* 83 */ {"add A,E"},
    /* 84 */ {"add A,H"},
    /* 85 */ {"add A,L"},
    /* 86 */ {"add A,(HL)"},
    /* 87 */ {"add A,A"},
    /* 88 */ {"adc A,B"},
    /* 89 */ {"adc A,C"},
    /* 8A */ {"adc A,D"},
    /* 8B */ {"adc A,E"},
    /* 8C */ {"adc A,H"},
    /* 8D */ {"adc A,L"},
    /* 8E */ {"adc A,(HL)"},
    /* 8F */ {"adc A,A"},
    // 9x
    /* 90 */ {"sub A,B"},
    /* 91 */ {"sub A,C"},
    /* 92 */ {"sub A,D"},
    /* 93 */ {"sub A,E"},
    /* 94 */ {"sub A,H"},
    /* 95 */ {"sub A,L"},
    /* 96 */ {"sub A,(HL)"},
    /* 97 */ {"sub A,A"},
    /* 98 */ {"sbc A,B"},
    /* 99 */ {"sbc A,C"},
    /* 9A */ {"sbc A,D"},
    /* 9B */ {"sbc A,E"},
    /* 9C */ {"sbc A,H"},
    /* 9D */ {"sbc A,L"},
    /* 9E */ {"sbc A,(HL)"},
    /* 9F */ {"sbc A,A"},
    // Ax
    /* A0 */ {"and B"},
    /* A1 */ {"and C"},
    /* A2 */ {"and D"},
    /* A3 */ {"and E"},
    /* A4 */ {"and H"},
    /* A5 */ {"and L"},
    /* A6 */ {"and (HL)"},
    /* A7 */ {"and A"},
    /* A8 */ {"xor B"},
    /* A9 */ {"xor C"},
    /* AA */ {"xor D"},
    /* AB */ {"xor E"},
    /* AC */ {"xor H"},
    /* AD */ {"xor L"},
    /* AE */ {"xor (HL)"},
    /* AF */ {"xor A"},
    // Bx
    /* B0 */ {"or B"},
    /* B1 */ {"or C"},
    /* B2 */ {"or D"},
    /* B3 */ {"or E"},
    /* B4 */ {"or H"},
    /* B5 */ {"or L"},
    /* B6 */ {"or (HL)"},
    /* B7 */ {"or A"},
    /* B8 */ {"cp B"},
    /* B9 */ {"cp C"},
    /* BA */ {"cp D"},
    /* BB */ {"cp E"},
    /* BC */ {"cp H"},
    /* BD */ {"cp L"},
    /* BE */ {"cp (HL)"},
    /* BF */ {"cp A"},
    // Cx
    /* C0 */ {"ret NZ"},
    /* C1 */ {"pop BC"},
    /* C2 */ {"jp NZ,(", ")"},
    /* C3 */ {"jp "},
    /* C4 */ {"call NZ,(", ")"},
    /* C5 */ {"push BC"},
    /* C6 */ {"add A,"},
    /* C7 */ {"rst 0h"},
    /* C8 */ {"ret Z"},
    /* C9 */ {"ret"},
    /* CA */ {"jp Z,(", ")"},
    /* CB */ {""},
    /* CC */ {"call Z,(", ")"},
    /* CD */ {"call (", ")"},
    /* CE */ {"adc A,"},
    /* CF */ {"rst 8h"},
    // Dx
    /* D0 */ {"ret NC"},
    /* D1 */ {"pop DE"},
    /* D2 */ {"jp NC,(", ")"},
    /* D3 */ {kUnsupported},
    /* D4 */ {"call NC,(", ")"},
    /* D5 */ {"push DE"},
    /* D6 */ {"sub "},
    /* D7 */ {"rst 10h"},
    /* D8 */ {"ret C"},
    /* D9 */ {"reti"},
    /* DA */ {"jp C,(", ")"},
    /* DB */ {kUnsupported},
    /* DC */ {"call C,(", ")"},
    /* DD */ {kUnsupported},
    /* DE */ {"sbc A,"},
    /* DF */ {"rst 18h"},
    // Ex
    /* E0 */ {"ld (FF00+", "),A"},
    /* E1 */ {"pop HL"},
    /* E2 */ {"ld (FF00+C),A"},
    /* E3 */ {kUnsupported},
    /* E4 */ {kUnsupported},
    /* E5 */ {"push HL"},
    /* E6 */ {"and "},
    /* E7 */ {"rst 20h"},
    /* E8 */ {"add SP,"},
    /* E9 */ {"jp (HL)"},
    /* EA */ {"ld (", "),A"},
    /* EB */ {kUnsupported},
    /* EC */ {kUnsupported},
    /* ED */ {kUnsupported},
    /* EE */ {"xor "},
    /* EF */ {"rst 28h"},
    // Fx
    /* F0 */ {"ld A,(FF00+", ")"},
    /* F1 */ {"pop AF"},
    /* F2 */ {"ld A,(FF00+C)"},
    /* F3 */ {"di"},
    /* F4 */ {kUnsupported},
    /* F5 */ {"push AF"},
    /* F6 */ {"or "},
    /* F7 */ {"rst 30h"},
    /* F8 */ {"ld HL,SP+"},
    /* F9 */ {"ld SP,HL"},
    /* FA */ {"ld A,(", ")"},
    /* FB */ {"ei"},
    /* FC */ {kUnsupported},
    /* FD */ {kUnsupported},
    /* FE */ {"cp $"},
    /* FF */ {"rst 38h"},
}};
static_assert(kBaseTable.size() == 256);

// Each listing line is a fixed template with two holes for the bytes that
// vary: the bytes column after the opcode, and the operand. Formatting a
// line is then a handful of wide stores: the address, the template, and one
// four-byte patch per hole. A patch keeps the template's own bytes where its
// mask is clear, so rows without a hole are written back unchanged.
static_assert(std::endian::native == std::endian::little, "the patches are little-endian words");

constexpr size_t kTemplateSize = kListingLineRoom - kAddressWidth;  // after the address column
constexpr size_t kColumnAt = kColumnGap.size() + 2;                   // the digits after the opcode's
constexpr size_t kTemplateMnemonicAt = kMnemonicColumn - kAddressWidth;

// Aligned to a cache line so that copying a template never straddles two.
struct alignas(64) Template {
    char text[kTemplateSize] = {};  // gap, bytes column, aligning spaces, mnemonic, line end
    uint8_t size = 0;
    uint8_t length = 0;
    uint8_t operandAt = 0;
    uint8_t operandShift = 0;   // 0: word (b2 then b1); 16: byte (b1)
    uint32_t columnMask = 0;    // which of the column's four digits are b1 and b2
    uint32_t operandMask = 0;
};

// The spaces between the bytes column of an instruction of `length` bytes
// and the mnemonic column: the one place that puts the mnemonic there.
constexpr std::string_view AligningSpaces(int length)
{
    constexpr std::string_view spaces = "                    ";
    static_assert(spaces.size() >= kMnemonicColumn - kBytesColumn);
    return spaces.substr(0, kMnemonicColumn - kBytesColumn - 2 * size_t(length));
}
static_assert(!AligningSpaces(int(kInstructionWindow)).empty(), "no space before the mnemonic");

constexpr void Append(Template& t, std::string_view s)
{
    for (char c : s)
        t.text[t.size++] = c;
}

constexpr void AppendHex(Template& t, uint8_t value)
{
    t.text[t.size++] = detail::kHexPairs[2 * value];
    t.text[t.size++] = detail::kHexPairs[2 * value + 1];
}

constexpr Template MakeTemplate(uint8_t opcode)
{
    const Row& row = kBaseTable[opcode];
    const OpcodeInfo& info = kOpcodeTable[opcode];
    Template t;
    t.length = info.length;
    Append(t, kColumnGap);
    AppendHex(t, opcode);
    t.columnMask = t.length == 1 ? 0 : t.length == 2 ? 0xFFFF : 0xFFFFFFFF;
    Append(t, std::string_view("....", 2 * (t.length - 1)));
    Append(t, AligningSpaces(t.length));
    Append(t, row.mnemonic);
    // Raw hex in both forms: jr and sp displacements are not sign-extended.
    if (info.operand == OperandKind::Byte) {
        t.operandAt = t.size;
        t.operandShift = 16;
        t.operandMask = 0xFFFF;
        Append(t, "..");
    } else if (info.operand == OperandKind::Word) {  // b2 then b1: high byte first
        t.operandAt = t.size;
        t.operandMask = 0xFFFFFFFF;
        Append(t, "....");
    } else if (!row.afterOperand.empty()) {
        throw "text after an operand that the opcode does not have";
    }
    Append(t, row.afterOperand);
    Append(t, kLineEnd);
    return t;
}

// CB instructions: one complete line per value of the second byte.
constexpr Template MakeCbTemplate(uint8_t b1)
{
    const Row& row = kBaseTable[0xCB];
    Template t;
    t.length = kOpcodeTable[0xCB].length;
    Append(t, kColumnGap);
    AppendHex(t, 0xCB);
    AppendHex(t, b1);
    Append(t, AligningSpaces(t.length));
    Append(t, row.mnemonic);
    Append(t, CbMnemonic(b1));
    Append(t, kLineEnd);
    return t;
}

// Builds the 256 templates; a template that outgrows its room, or whose
// mnemonic does not start in its column, stops the build.
template <Template (*Make)(uint8_t)>
constexpr std::array<Template, 256> MakeTemplates()
{
    std::array<Template, 256> all{};
    for (int i = 0; i < 256; ++i) {
        const Template& t = all[i] = Make(uint8_t(i));
        if (size_t(t.operandAt) + 4 > kTemplateSize || t.size > kTemplateSize)
            throw "a template does not fit its room";
        if (t.text[kTemplateMnemonicAt - 1] != ' ' || t.text[kTemplateMnemonicAt] == ' ')
            throw "a mnemonic does not start in its column";
    }
    return all;
}

// kOpcodeTable's lengths in a table of their own: the run's next offset
// depends on them, and a one-byte stride keeps that chain of loads short.
constexpr std::array<uint8_t, 256> MakeLengths()
{
    std::array<uint8_t, 256> lengths{};
    for (int i = 0; i < 256; ++i)
        lengths[i] = kOpcodeTable[i].length;
    return lengths;
}

constexpr auto kLengths = MakeLengths();
constexpr auto kTemplates = MakeTemplates<MakeTemplate>();
constexpr auto kCbTemplates = MakeTemplates<MakeCbTemplate>();

// The two hex digits of a byte as a word, first digit in the low byte.
inline uint32_t HexPair(uint8_t value)
{
    uint16_t pair;
    std::memcpy(&pair, &detail::kHexPairs[2 * value], 2);
    return pair;
}

inline void Patch(char* text, const Template& t, size_t at, uint32_t value, uint32_t mask)
{
    uint32_t kept;
    std::memcpy(&kept, t.text + at, 4);
    const uint32_t patched = (value & mask) | (kept & ~mask);
    std::memcpy(text + at, &patched, 4);
}

} // namespace

int InstructionLength(uint8_t opcode)
{
    return kLengths[opcode];
}

size_t FormatListingLine(char* out, uint32_t address, uint8_t opcode, uint8_t b1, uint8_t b2, int* length)
{
    const Template& t = opcode == 0xCB ? kCbTemplates[b1] : kTemplates[opcode];
    WriteHexAddress(out, address);
    char* text = out + kAddressWidth;
    std::memcpy(text, t.text, kTemplateSize);
    Patch(text, t, kColumnAt, HexPair(b1) | HexPair(b2) << 16, t.columnMask);
    Patch(text, t, t.operandAt, (HexPair(b2) | HexPair(b1) << 16) >> t.operandShift, t.operandMask);
    *length = t.length;
    return kAddressWidth + t.size;
}

DecodedInstruction DecodeInstruction(uint8_t opcode, uint8_t b1, uint8_t b2)
{
    char line[kListingLineRoom];
    int length = 0;
    size_t size = FormatListingLine(line, 0, opcode, b1, b2, &length);
    // Without the address column, its gap and the line end.
    return {length, std::string(line + kBytesColumn, size - kBytesColumn - kLineEnd.size())};
}

} // namespace tovik
