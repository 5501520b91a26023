#include "engine/decoder.h"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "engine/cb_mnemonic.h"
#include "engine/hex.h"

namespace tovik {

namespace {

// How a row prints the bytes after the opcode.
enum class Operand : uint8_t {
    None,
    Byte,  // b1 as two hex digits, raw (displacements are not sign-extended)
    Word,  // b2 then b1: the little-endian word, high byte first
    Cb,    // the mnemonic of the CB-prefixed instruction selected by b1
};

// One row per opcode: the instruction's length and the text after the bytes
// column: a literal (starting with the spaces that align column 20), at most
// one operand, at most one closing literal.
struct Row {
    uint8_t length;
    std::string_view literal;
    Operand operand;
    std::string_view closing;
};

// The quirks are deliberate: "jr c" in lowercase, no "$" on "ld SP,", bare
// "jp" target, "sub" without "A,", "cp $", "rst 0h"/"rst 8h".
constexpr std::array<Row, 256> kBaseTable = {{
    // 0x
    /* 00 */ {1, "        nop", Operand::None, ""},
    /* 01 */ {3, "    ld BC,$", Operand::Word, ""},
    /* 02 */ {1, "        ld (BC),A", Operand::None, ""},
    /* 03 */ {1, "        inc BC", Operand::None, ""},
    /* 04 */ {1, "        inc B", Operand::None, ""},
    /* 05 */ {1, "        dec B", Operand::None, ""},
    /* 06 */ {2, "      ld B,", Operand::Byte, ""},
    /* 07 */ {1, "        rlca", Operand::None, ""},
    /* 08 */ {3, "    ld (", Operand::Word, "),SP"},
    /* 09 */ {1, "        add HL,BC", Operand::None, ""},
    /* 0A */ {1, "        ld A,(BC)", Operand::None, ""},
    /* 0B */ {1, "        dec BC", Operand::None, ""},
    /* 0C */ {1, "        inc C", Operand::None, ""},
    /* 0D */ {1, "        dec C", Operand::None, ""},
    /* 0E */ {2, "      ld C,", Operand::Byte, ""},
    /* 0F */ {1, "        rrca", Operand::None, ""},
    // 1x
    /* 10 */ {1, "        stop", Operand::None, ""},
    /* 11 */ {3, "    ld DE,$", Operand::Word, ""},
    /* 12 */ {1, "        ld (DE),A", Operand::None, ""},
    /* 13 */ {1, "        inc DE", Operand::None, ""},
    /* 14 */ {1, "        inc D", Operand::None, ""},
    /* 15 */ {1, "        dec D", Operand::None, ""},
    /* 16 */ {2, "      ld D,", Operand::Byte, ""},
    /* 17 */ {1, "        rla", Operand::None, ""},
    /* 18 */ {2, "      jr (PC+", Operand::Byte, ")"},
    /* 19 */ {1, "        add HL,DE", Operand::None, ""},
    /* 1A */ {1, "        ld A,(DE)", Operand::None, ""},
    /* 1B */ {1, "        dec DE", Operand::None, ""},
    /* 1C */ {1, "        inc E", Operand::None, ""},
    /* 1D */ {1, "        dec E", Operand::None, ""},
    /* 1E */ {2, "      ld E,", Operand::Byte, ""},
    /* 1F */ {1, "        rra", Operand::None, ""},
    // 2x
    /* 20 */ {2, "      jr NZ,(PC+", Operand::Byte, ")"},
    /* 21 */ {3, "    ld HL,$", Operand::Word, ""},
    /* 22 */ {1, "        ldi (HL),A", Operand::None, ""},
    /* 23 */ {1, "        inc HL", Operand::None, ""},
    /* 24 */ {1, "        inc H", Operand::None, ""},
    /* 25 */ {1, "        dec H", Operand::None, ""},
    /* 26 */ {2, "      ld H,", Operand::Byte, ""},
    /* 27 */ {1, "        daa", Operand::None, ""},
    /* 28 */ {2, "      jr Z,(PC+", Operand::Byte, ")"},
    /* 29 */ {1, "        add HL,HL", Operand::None, ""},
    /* 2A */ {1, "        ldi A,(HL)", Operand::None, ""},
    /* 2B */ {1, "        dec HL", Operand::None, ""},
    /* 2C */ {1, "        inc L", Operand::None, ""},
    /* 2D */ {1, "        dec L", Operand::None, ""},
    /* 2E */ {2, "      ld L,", Operand::Byte, ""},
    /* 2F */ {1, "        cpl", Operand::None, ""},
    // 3x
    /* 30 */ {2, "      jr NC,(PC+", Operand::Byte, ")"},
    /* 31 */ {3, "    ld SP,", Operand::Word, ""},
    /* 32 */ {1, "        ldd (HL),A", Operand::None, ""},
    /* 33 */ {1, "        inc SP", Operand::None, ""},
    /* 34 */ {1, "        inc (HL)", Operand::None, ""},
    /* 35 */ {1, "        dec (HL)", Operand::None, ""},
    /* 36 */ {2, "      ld (HL),", Operand::Byte, ""},
    /* 37 */ {1, "        scf", Operand::None, ""},
    /* 38 */ {2, "      jr c,(PC+", Operand::Byte, ")"},
    /* 39 */ {1, "        add HL,SP", Operand::None, ""},
    /* 3A */ {1, "        ldd A,(HL)", Operand::None, ""},
    /* 3B */ {1, "        dec SP", Operand::None, ""},
    /* 3C */ {1, "        inc A", Operand::None, ""},
    /* 3D */ {1, "        dec A", Operand::None, ""},
    /* 3E */ {2, "      ld A,", Operand::Byte, ""},
    /* 3F */ {1, "        ccf", Operand::None, ""},
    // 4x
    /* 40 */ {1, "        ld B,B", Operand::None, ""},
    /* 41 */ {1, "        ld B,C", Operand::None, ""},
    /* 42 */ {1, "        ld B,D", Operand::None, ""},
    /* 43 */ {1, "        ld B,E", Operand::None, ""},
    /* 44 */ {1, "        ld B,H", Operand::None, ""},
    /* 45 */ {1, "        ld B,L", Operand::None, ""},
    /* 46 */ {1, "        ld B,(HL)", Operand::None, ""},
    /* 47 */ {1, "        ld B,A", Operand::None, ""},
    /* 48 */ {1, "        ld C,B", Operand::None, ""},
    /* 49 */ {1, "        ld C,C", Operand::None, ""},
    /* 4A */ {1, "        ld C,D", Operand::None, ""},
    /* 4B */ {1, "        ld C,E", Operand::None, ""},
    /* 4C */ {1, "        ld C,H", Operand::None, ""},
    /* 4D */ {1, "        ld C,L", Operand::None, ""},
    /* 4E */ {1, "        ld C,(HL)", Operand::None, ""},
    /* 4F */ {1, "        ld C,A", Operand::None, ""},
    // 5x
    /* 50 */ {1, "        ld D,B", Operand::None, ""},
    /* 51 */ {1, "        ld D,C", Operand::None, ""},
    /* 52 */ {1, "        ld D,D", Operand::None, ""},
    /* 53 */ {1, "        ld D,E", Operand::None, ""},
    /* 54 */ {1, "        ld D,H", Operand::None, ""},
    /* 55 */ {1, "        ld D,L", Operand::None, ""},
    /* 56 */ {1, "        ld D,(HL)", Operand::None, ""},
    /* 57 */ {1, "        ld D,A", Operand::None, ""},
    /* 58 */ {1, "        ld E,B", Operand::None, ""},
    /* 59 */ {1, "        ld E,C", Operand::None, ""},
    /* 5A */ {1, "        ld E,D", Operand::None, ""},
    /* 5B */ {1, "        ld E,E", Operand::None, ""},
    /* 5C */ {1, "        ld E,H", Operand::None, ""},
    /* 5D */ {1, "        ld E,L", Operand::None, ""},
    /* 5E */ {1, "        ld E,(HL)", Operand::None, ""},
    /* 5F */ {1, "        ld E,A", Operand::None, ""},
    // 6x
    /* 60 */ {1, "        ld H,B", Operand::None, ""},
    /* 61 */ {1, "        ld H,C", Operand::None, ""},
    /* 62 */ {1, "        ld H,D", Operand::None, ""},
    /* 63 */ {1, "        ld H,E", Operand::None, ""},
    /* 64 */ {1, "        ld H,H", Operand::None, ""},
    /* 65 */ {1, "        ld H,L", Operand::None, ""},
    /* 66 */ {1, "        ld H,(HL)", Operand::None, ""},
    /* 67 */ {1, "        ld H,A", Operand::None, ""},
    /* 68 */ {1, "        ld L,B", Operand::None, ""},
    /* 69 */ {1, "        ld L,C", Operand::None, ""},
    /* 6A */ {1, "        ld L,D", Operand::None, ""},
    /* 6B */ {1, "        ld L,E", Operand::None, ""},
    /* 6C */ {1, "        ld L,H", Operand::None, ""},
    /* 6D */ {1, "        ld L,L", Operand::None, ""},
    /* 6E */ {1, "        ld L,(HL)", Operand::None, ""},
    /* 6F */ {1, "        ld L,A", Operand::None, ""},
    // 7x
    /* 70 */ {1, "        ld (HL),B", Operand::None, ""},
    /* 71 */ {1, "        ld (HL),C", Operand::None, ""},
    /* 72 */ {1, "        ld (HL),D", Operand::None, ""},
    /* 73 */ {1, "        ld (HL),E", Operand::None, ""},
    /* 74 */ {1, "        ld (HL),H", Operand::None, ""},
    /* 75 */ {1, "        ld (HL),L", Operand::None, ""},
    /* 76 */ {1, "        halt", Operand::None, ""},
    /* 77 */ {1, "        ld (HL),A", Operand::None, ""},
    /* 78 */ {1, "        ld A,B", Operand::None, ""},
    /* 79 */ {1, "        ld A,C", Operand::None, ""},
    /* 7A */ {1, "        ld A,D", Operand::None, ""},
    /* 7B */ {1, "        ld A,E", Operand::None, ""},
    /* 7C */ {1, "        ld A,H", Operand::None, ""},
    /* 7D */ {1, "        ld A,L", Operand::None, ""},
    /* 7E */ {1, "        ld A,(HL)", Operand::None, ""},
    /* 7F */ {1, "        ld A,A", Operand::None, ""},
    // 8x
    /* 80 */ {1, "        add A,B", Operand::None, ""},
    /* 81 */ {1, "        add A,C", Operand::None, ""},
    /* 82 */ {1, "        add A,D", Operand::None, ""},
    /* 83 */ {1, "        add A,E", Operand::None, ""},
    /* 84 */ {1, "        add A,H", Operand::None, ""},
    /* 85 */ {1, "        add A,L", Operand::None, ""},
    /* 86 */ {1, "        add A,(HL)", Operand::None, ""},
    /* 87 */ {1, "        add A,A", Operand::None, ""},
    /* 88 */ {1, "        adc A,B", Operand::None, ""},
    /* 89 */ {1, "        adc A,C", Operand::None, ""},
    /* 8A */ {1, "        adc A,D", Operand::None, ""},
    /* 8B */ {1, "        adc A,E", Operand::None, ""},
    /* 8C */ {1, "        adc A,H", Operand::None, ""},
    /* 8D */ {1, "        adc A,L", Operand::None, ""},
    /* 8E */ {1, "        adc A,(HL)", Operand::None, ""},
    /* 8F */ {1, "        adc A,A", Operand::None, ""},
    // 9x
    /* 90 */ {1, "        sub A,B", Operand::None, ""},
    /* 91 */ {1, "        sub A,C", Operand::None, ""},
    /* 92 */ {1, "        sub A,D", Operand::None, ""},
    /* 93 */ {1, "        sub A,E", Operand::None, ""},
    /* 94 */ {1, "        sub A,H", Operand::None, ""},
    /* 95 */ {1, "        sub A,L", Operand::None, ""},
    /* 96 */ {1, "        sub A,(HL)", Operand::None, ""},
    /* 97 */ {1, "        sub A,A", Operand::None, ""},
    /* 98 */ {1, "        sbc A,B", Operand::None, ""},
    /* 99 */ {1, "        sbc A,C", Operand::None, ""},
    /* 9A */ {1, "        sbc A,D", Operand::None, ""},
    /* 9B */ {1, "        sbc A,E", Operand::None, ""},
    /* 9C */ {1, "        sbc A,H", Operand::None, ""},
    /* 9D */ {1, "        sbc A,L", Operand::None, ""},
    /* 9E */ {1, "        sbc A,(HL)", Operand::None, ""},
    /* 9F */ {1, "        sbc A,A", Operand::None, ""},
    // Ax
    /* A0 */ {1, "        and B", Operand::None, ""},
    /* A1 */ {1, "        and C", Operand::None, ""},
    /* A2 */ {1, "        and D", Operand::None, ""},
    /* A3 */ {1, "        and E", Operand::None, ""},
    /* A4 */ {1, "        and H", Operand::None, ""},
    /* A5 */ {1, "        and L", Operand::None, ""},
    /* A6 */ {1, "        and (HL)", Operand::None, ""},
    /* A7 */ {1, "        and A", Operand::None, ""},
    /* A8 */ {1, "        xor B", Operand::None, ""},
    /* A9 */ {1, "        xor C", Operand::None, ""},
    /* AA */ {1, "        xor D", Operand::None, ""},
    /* AB */ {1, "        xor E", Operand::None, ""},
    /* AC */ {1, "        xor H", Operand::None, ""},
    /* AD */ {1, "        xor L", Operand::None, ""},
    /* AE */ {1, "        xor (HL)", Operand::None, ""},
    /* AF */ {1, "        xor A", Operand::None, ""},
    // Bx
    /* B0 */ {1, "        or B", Operand::None, ""},
    /* B1 */ {1, "        or C", Operand::None, ""},
    /* B2 */ {1, "        or D", Operand::None, ""},
    /* B3 */ {1, "        or E", Operand::None, ""},
    /* B4 */ {1, "        or H", Operand::None, ""},
    /* B5 */ {1, "        or L", Operand::None, ""},
    /* B6 */ {1, "        or (HL)", Operand::None, ""},
    /* B7 */ {1, "        or A", Operand::None, ""},
    /* B8 */ {1, "        cp B", Operand::None, ""},
    /* B9 */ {1, "        cp C", Operand::None, ""},
    /* BA */ {1, "        cp D", Operand::None, ""},
    /* BB */ {1, "        cp E", Operand::None, ""},
    /* BC */ {1, "        cp H", Operand::None, ""},
    /* BD */ {1, "        cp L", Operand::None, ""},
    /* BE */ {1, "        cp (HL)", Operand::None, ""},
    /* BF */ {1, "        cp A", Operand::None, ""},
    // Cx
    /* C0 */ {1, "        ret NZ", Operand::None, ""},
    /* C1 */ {1, "        pop BC", Operand::None, ""},
    /* C2 */ {3, "    jp NZ,(", Operand::Word, ")"},
    /* C3 */ {3, "    jp ", Operand::Word, ""},
    /* C4 */ {3, "    call NZ,(", Operand::Word, ")"},
    /* C5 */ {1, "        push BC", Operand::None, ""},
    /* C6 */ {2, "      add A,", Operand::Byte, ""},
    /* C7 */ {1, "        rst 0h", Operand::None, ""},
    /* C8 */ {1, "        ret Z", Operand::None, ""},
    /* C9 */ {1, "        ret", Operand::None, ""},
    /* CA */ {3, "    jp Z,(", Operand::Word, ")"},
    /* CB */ {2, "      ", Operand::Cb, ""},
    /* CC */ {3, "    call Z,(", Operand::Word, ")"},
    /* CD */ {3, "    call (", Operand::Word, ")"},
    /* CE */ {2, "      adc A,", Operand::Byte, ""},
    /* CF */ {1, "        rst 8h", Operand::None, ""},
    // Dx
    /* D0 */ {1, "        ret NC", Operand::None, ""},
    /* D1 */ {1, "        pop DE", Operand::None, ""},
    /* D2 */ {3, "    jp NC,(", Operand::Word, ")"},
    /* D3 */ {1, "        NON SUPPORTATO     ", Operand::None, ""},
    /* D4 */ {3, "    call NC,(", Operand::Word, ")"},
    /* D5 */ {1, "        push DE", Operand::None, ""},
    /* D6 */ {2, "      sub ", Operand::Byte, ""},
    /* D7 */ {1, "        rst 10h", Operand::None, ""},
    /* D8 */ {1, "        ret C", Operand::None, ""},
    /* D9 */ {1, "        reti", Operand::None, ""},
    /* DA */ {3, "    jp C,(", Operand::Word, ")"},
    /* DB */ {1, "        NON SUPPORTATO     ", Operand::None, ""},
    /* DC */ {3, "    call C,(", Operand::Word, ")"},
    /* DD */ {1, "        NON SUPPORTATO     ", Operand::None, ""},
    /* DE */ {2, "      sbc A,", Operand::Byte, ""},
    /* DF */ {1, "        rst 18h", Operand::None, ""},
    // Ex
    /* E0 */ {2, "      ld (FF00+", Operand::Byte, "),A"},
    /* E1 */ {1, "        pop HL", Operand::None, ""},
    /* E2 */ {1, "        ld (FF00+C),A", Operand::None, ""},
    /* E3 */ {1, "        NON SUPPORTATO     ", Operand::None, ""},
    /* E4 */ {1, "        NON SUPPORTATO     ", Operand::None, ""},
    /* E5 */ {1, "        push HL", Operand::None, ""},
    /* E6 */ {2, "      and ", Operand::Byte, ""},
    /* E7 */ {1, "        rst 20h", Operand::None, ""},
    /* E8 */ {2, "      add SP,", Operand::Byte, ""},
    /* E9 */ {1, "        jp (HL)", Operand::None, ""},
    /* EA */ {3, "    ld (", Operand::Word, "),A"},
    /* EB */ {1, "        NON SUPPORTATO     ", Operand::None, ""},
    /* EC */ {1, "        NON SUPPORTATO     ", Operand::None, ""},
    /* ED */ {1, "        NON SUPPORTATO     ", Operand::None, ""},
    /* EE */ {2, "      xor ", Operand::Byte, ""},
    /* EF */ {1, "        rst 28h", Operand::None, ""},
    // Fx
    /* F0 */ {2, "      ld A,(FF00+", Operand::Byte, ")"},
    /* F1 */ {1, "        pop AF", Operand::None, ""},
    /* F2 */ {1, "        ld A,(FF00+C)", Operand::None, ""},
    /* F3 */ {1, "        di", Operand::None, ""},
    /* F4 */ {1, "        NON SUPPORTATO     ", Operand::None, ""},
    /* F5 */ {1, "        push AF", Operand::None, ""},
    /* F6 */ {2, "      or ", Operand::Byte, ""},
    /* F7 */ {1, "        rst 30h", Operand::None, ""},
    /* F8 */ {2, "      ld HL,SP+", Operand::Byte, ""},
    /* F9 */ {1, "        ld SP,HL", Operand::None, ""},
    /* FA */ {3, "    ld A,(", Operand::Word, ")"},
    /* FB */ {1, "        ei", Operand::None, ""},
    /* FC */ {1, "        NON SUPPORTATO     ", Operand::None, ""},
    /* FD */ {1, "        NON SUPPORTATO     ", Operand::None, ""},
    /* FE */ {2, "      cp $", Operand::Byte, ""},
    /* FF */ {1, "        rst 38h", Operand::None, ""},
}};
static_assert(kBaseTable.size() == 256);

// Each listing line is a fixed template with two holes for the bytes that
// vary: the bytes column after the opcode, and the operand. Formatting a
// line is then a handful of wide stores: the address, the template, and one
// four-byte patch per hole. A patch keeps the template's own bytes where its
// mask is clear, so rows without a hole are written back unchanged.
static_assert(std::endian::native == std::endian::little, "the patches are little-endian words");

constexpr size_t kTemplateSize = kListingLineRoom - 8;  // after the address column
constexpr size_t kColumnAt = 4;                         // two spaces, the opcode's digits

// Aligned to a cache line so that copying a template never straddles two.
struct alignas(64) Template {
    char text[kTemplateSize] = {};  // "  ", bytes column, spaces, mnemonic, CR LF
    uint8_t size = 0;
    uint8_t length = 0;
    uint8_t operandAt = 0;
    uint8_t operandShift = 0;   // 0: word (b2 then b1); 16: byte (b1)
    uint32_t columnMask = 0;    // which of the column's four digits are b1 and b2
    uint32_t operandMask = 0;
};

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
    Template t;
    t.length = row.length;
    Append(t, "  ");
    AppendHex(t, opcode);
    t.columnMask = row.length == 1 ? 0 : row.length == 2 ? 0xFFFF : 0xFFFFFFFF;
    Append(t, std::string_view("....", 2 * (row.length - 1)));
    Append(t, row.literal);
    if (row.operand == Operand::Byte) {
        t.operandAt = t.size;
        t.operandShift = 16;
        t.operandMask = 0xFFFF;
        Append(t, "..");
    } else if (row.operand == Operand::Word) {
        t.operandAt = t.size;
        t.operandMask = 0xFFFFFFFF;
        Append(t, "....");
    }
    Append(t, row.closing);
    Append(t, "\r\n");
    return t;
}

// CB instructions: one complete line per value of the second byte.
constexpr Template MakeCbTemplate(uint8_t b1)
{
    Template t;
    t.length = kBaseTable[0xCB].length;
    Append(t, "  ");
    AppendHex(t, 0xCB);
    AppendHex(t, b1);
    Append(t, kBaseTable[0xCB].literal);
    Append(t, CbMnemonic(b1));
    Append(t, "\r\n");
    return t;
}

template <Template (*Make)(uint8_t)>
constexpr std::array<Template, 256> MakeTemplates()
{
    std::array<Template, 256> all{};
    for (int i = 0; i < 256; ++i) {
        all[i] = Make(uint8_t(i));
        if (size_t(all[i].operandAt) + 4 > kTemplateSize || all[i].size > kTemplateSize)
            throw "a template does not fit its room";
    }
    return all;
}

// Lengths on their own: the run's next offset depends on them, and a
// separate small table keeps that chain of loads short.
constexpr std::array<uint8_t, 256> MakeLengths()
{
    std::array<uint8_t, 256> lengths{};
    for (int i = 0; i < 256; ++i)
        lengths[i] = kBaseTable[i].length;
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
    char* text = out + 8;
    std::memcpy(text, t.text, kTemplateSize);
    Patch(text, t, kColumnAt, HexPair(b1) | HexPair(b2) << 16, t.columnMask);
    Patch(text, t, t.operandAt, (HexPair(b2) | HexPair(b1) << 16) >> t.operandShift, t.operandMask);
    *length = t.length;
    return 8 + t.size;
}

DecodedInstruction DecodeInstruction(uint8_t opcode, uint8_t b1, uint8_t b2)
{
    char line[kListingLineRoom];
    int length = 0;
    size_t size = FormatListingLine(line, 0, opcode, b1, b2, &length);
    // Without the address column, its two spaces and the line end.
    return {length, std::string(line + 10, size - 12)};
}

} // namespace tovik
