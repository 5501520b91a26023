// The code/data analysis on ROMs of a few bytes built here: following the
// program from its entry, idioms of real programs, hints, the linear sweep
// and the rules every map keeps. Each ROM is hand-assembled SM83, one
// comment per instruction; what must come out is read off those bytes.
#include "analysis/code_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/analysis/analysis_cases.h"
#include "tests/support/rom_map_check.h"

namespace tovik::analysis_test {
namespace {

// ---- Following the program.

TEST(CodeAnalysis, FollowsTheProgramFromItsEntry)
{
    CheckAll({
        {"ret ends the path",
         Rom({{0x150, {0x3E, 0x01,    // 0150 ld a,01
                       0xC9,          // 0152 ret
                       0x3E, 0x02}}}),  // 0153 ld a,02: never reached
         {{0x100, 1}, {0x101, 3}, {0x150, 2}, {0x152, 1}},
         {{0x153, 2, DataWhy::Unreached}},
         {{0x150, LabelKind::Jp}}},
        {"jp ends the path, its target goes on",
         Rom({{0x150, {0xC3, 0x60, 0x01,   // 0150 jp 0160
                       0x3E, 0x02}},       // 0153 ld a,02: jumped over
              {0x160, {0xC9}}}),           // 0160 ret
         {{0x150, 3}, {0x160, 1}},
         {{0x153, 2}},
         {{0x160, LabelKind::Jp}}},
        {"jr ends the path",
         Rom({{0x150, {0x18, 0x02,    // 0150 jr 0154
                       0x3E, 0x02,    // 0152 ld a,02: jumped over
                       0xC9}}}),      // 0154 ret
         {{0x150, 2}, {0x154, 1}},
         {{0x152, 2}},
         {{0x154, LabelKind::Jr}}},
        {"jp (hl) to a place not known ends the path",
         Rom({{0x150, {0xE9,          // 0150 jp (hl): HL not known
                       0x3E, 0x02}}}),  // 0151 ld a,02
         {{0x150, 1}},
         {{0x151, 2}}},
        {"an undefined opcode leaves the run after a call as data",
         Rom({{0x150, {0xCD, 0x60, 0x01,   // 0150 call 0160
                       0x06, 0x02,         // 0153 ld b,02
                       0x04,               // 0155 inc b
                       0xD3}},             // 0156 undefined
              {0x160, {0xC9}}}),           // 0160 ret
         {{0x150, 3}, {0x160, 1}},
         {{0x153, 4}}},
        {"an undefined opcode leaves the run from a jump target as data",
         Rom({{0x150, {0xC3, 0x60, 0x01}},  // 0150 jp 0160
              {0x160, {0x3E, 0x01,          // 0160 ld a,01
                       0x20, 0x02,          // 0162 jr nz,0166: the run goes on
                       0xDD,                // 0164 undefined
                       0xC9,                // 0165 ret
                       0xC9}}}),            // 0166 ret
         {{0x150, 3}},
         {{0x160, 7}}},
        {"an undefined opcode the run also branches to is a deliberate stop",
         Rom({{0x150, {0xCD, 0x60, 0x01,   // 0150 call 0160
                       0x7A,               // 0153 ld a,d
                       0xA7,               // 0154 and a
                       0x20, 0x02,         // 0155 jr nz,0159
                       0x06, 0x03,         // 0157 ld b,03
                       0xED,               // 0159 undefined: the CPU stops here
                       0x00}},             // 015A nop
              {0x160, {0xC9}}}),           // 0160 ret
         {{0x150, 3}, {0x153, 1}, {0x154, 1}, {0x155, 2}, {0x157, 2}, {0x160, 1}},
         {{0x159, 1, DataWhy::Undefined}, {0x15A, 1}},
         {{0x159, LabelKind::Jr}}},
        {"conditional jr: both ways",
         Rom({{0x150, {0x20, 0x03,    // 0150 jr nz,0155
                       0x3E, 0x01,    // 0152 ld a,01
                       0xC9,          // 0154 ret
                       0x3E, 0x02,    // 0155 ld a,02
                       0xC9,          // 0157 ret
                       0x3E, 0x09}}}),  // 0158 ld a,09: after both returns
         {{0x150, 2}, {0x152, 2}, {0x154, 1}, {0x155, 2}, {0x157, 1}},
         {{0x158, 2}},
         {{0x155, LabelKind::Jr}}},
        {"conditional jp, call and ret: both ways",
         Rom({{0x150, {0xCA, 0x60, 0x01,   // 0150 jp z,0160
                       0xDC, 0x70, 0x01,   // 0153 call c,0170
                       0xC8,               // 0156 ret z
                       0xC9,               // 0157 ret
                       0x3E, 0x09}},       // 0158 ld a,09
              {0x160, {0xD0,               // 0160 ret nc
                       0xC9,               // 0161 ret
                       0x3E, 0x09}},       // 0162 ld a,09
              {0x170, {0xC9}}}),           // 0170 ret
         {{0x150, 3}, {0x153, 3}, {0x156, 1}, {0x157, 1}, {0x160, 1}, {0x161, 1}, {0x170, 1}},
         {{0x158, 2}, {0x162, 2}},
         {{0x160, LabelKind::Jp}, {0x170, LabelKind::Call}}},
        {"a call comes back to the instruction after it",
         Rom({{0x150, {0xCD, 0x60, 0x01,   // 0150 call 0160
                       0x3E, 0x05,         // 0153 ld a,05
                       0xC9}},             // 0155 ret
              {0x160, {0xAF,               // 0160 xor a
                       0xC9}}}),           // 0161 ret
         {{0x150, 3}, {0x153, 2}, {0x155, 1}, {0x160, 1}, {0x161, 1}},
         {{0x156, 2}},
         {{0x160, LabelKind::Call}}},
        {"rst to a vector holding code",
         Rom({{0x28, {0x3E, 0x01,    // 0028 ld a,01
                      0xC9}},        // 002A ret
              {0x150, {0xEF,         // 0150 rst 28
                       0xC9}}}),     // 0151 ret
         {{0x28, 2}, {0x2A, 1}, {0x150, 1}, {0x151, 1}},
         {},
         {{0x28, LabelKind::Call}}},
        {"rst to a vector of 00 does not come back",
         Rom({{0x150, {0xF7,           // 0150 rst 30: 0030-0037 all 00
                       0x3E, 0x01}}}),  // 0151 ld a,01
         {{0x150, 1}},
         {{0x151, 2}, {0x30, 8}}},
        {"rst to a vector of FF does not come back",
         Rom({{0x38, Filled(0xFF, 8)},  // 0038-003F all FF
              {0x150, {0xFF,            // 0150 rst 38
                       0x3E, 0x01}}}),  // 0151 ld a,01
         {{0x150, 1}},
         {{0x151, 2}, {0x38, 8}}},
    });
}

TEST(CodeAnalysis, TracesInterruptVectorsThatAreNotFiller)
{
    CheckAll({
        {"vectors",
         Rom({{0x40, {0xD9}},              // 0040 reti; 0041-0047 00: not one value
              {0x50, Filled(0xFF, 8)},     // 0050-0057 FF: filler (0048-004F 00: filler too)
              {0x58, Filled(0xC9, 8)},     // 0058 ret, eight times: one value, but not filler
              {0x60, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0060-0066 nop
                      0xC9}},              // 0067 ret
              {0x150, {0xC9}}}),           // 0150 ret
         {{0x40, 1}, {0x58, 1}, {0x60, 1}, {0x61, 1}, {0x62, 1}, {0x63, 1}, {0x64, 1}, {0x65, 1}, {0x66, 1},
          {0x67, 1}},
         {{0x41, 7}, {0x48, 8}, {0x50, 8}, {0x59, 7}}},
    });
}

TEST(CodeAnalysis, TheHeaderIsNeverCode)
{
    CheckAll({
        {"jp into the logo",
         Rom({{0x150, {0xC3, 0x10, 0x01}}}),  // 0150 jp 0110
         {{0x150, 3}},
         {{0x104, 0x4C, DataWhy::Header}},
         {{0x110, LabelKind::None}}},
        {"call into the title: the call still comes back",
         Rom({{0x134, {0xC9}},               // 0134 a ret among the title's bytes
              {0x150, {0xCD, 0x34, 0x01,     // 0150 call 0134
                       0xC9}}}),             // 0153 ret
         {{0x150, 3}, {0x153, 1}},
         {{0x134, 1, DataWhy::Header}},
         {{0x134, LabelKind::None}}},
        {"the entry running on into the header",
         Rom({{0x101, {0x00, 0x00, 0x00}}}),  // 0100-0103 nop, then the logo
         {},
         {{0x100, 4}, {0x104, 0x4C, DataWhy::Header}}},
    });
}

// ---- Idioms of compiled and hand-written programs, one row each.

// A short routine nothing calls directly: xor a ; ld a,05 ; ld (C200),a ; ret.
const std::vector<uint8_t> kHandler = {0xAF, 0x3E, 0x05, 0xEA, 0x00, 0xC2, 0xC9};
const std::vector<Ins> HandlerAt(uint32_t at) { return {{at, 1}, {at + 1, 2}, {at + 3, 3}, {at + 6, 1}}; }

TEST(CodeAnalysis, Idioms)
{
    CheckAll({
        {"a data copy to work RAM, then an address inside it: no code at the source",
         Rom({{0x150, {0x21, 0x00, 0x02,    // 0150 ld hl,0200: source
                       0x11, 0x00, 0xC0,    // 0153 ld de,C000
                       0x01, 0x10, 0x00,    // 0156 ld bc,0010
                       0xCD, 0x80, 0x01,    // 0159 call 0180: copies
                       0x21, 0x05, 0xC0,    // 015C ld hl,C005: a variable in the copy
                       0x7E,                // 015F ld a,(hl)
                       0xC9}},              // 0160 ret
              {0x180, {0x2A, 0x12, 0x13, 0x0B, 0x78, 0xB1,  // ld a,(hl+) ; ld (de),a ; inc de ; dec bc ; ld a,b ; or c
                       0x20, 0xF8,          // 0186 jr nz,0180
                       0xC9}},              // 0188 ret
              {0x200, {0x3E, 0x01, 0x06, 0x02, 0x0E, 0x03, 0x16, 0x04,     // bytes that read as
                       0x1E, 0x05, 0x26, 0x06, 0x2E, 0x07, 0x3C, 0xC9}}}),  // ld r,n ... ret
         {{0x15C, 3}, {0x15F, 1}, {0x160, 1}, {0x180, 1}, {0x188, 1}},
         {{0x200, 16}}},
        {"a handler pushed for a routine that registers it",
         Rom({{0x150, {0x21, 0x00, 0x03,    // 0150 ld hl,0300: the handler
                       0xE5,                // 0153 push hl
                       0xCD, 0x80, 0x01,    // 0154 call 0180: registers it
                       0xE1,                // 0157 pop hl
                       0xC9}},              // 0158 ret
              {0x180, {0xF8, 0x02,          // 0180 ld hl,sp+02
                       0x2A,                // 0182 ld a,(hl+)
                       0xEA, 0x00, 0xC1,    // 0183 ld (C100),a
                       0x7E,                // 0186 ld a,(hl)
                       0xEA, 0x01, 0xC1,    // 0187 ld (C101),a
                       0xC9}},              // 018A ret
              {0x300, kHandler}}),
         Plus({{0x157, 1}, {0x18A, 1}}, HandlerAt(0x300)),
         {},
         {{0x300, LabelKind::Call}}},
        {"a handler pushed for a routine whose helper stores it in the first free slot of a list",
         Rom({{0x150, {0x21, 0x00, 0x03,    // 0150 ld hl,0300: the handler
                       0xE5,                // 0153 push hl
                       0xCD, 0x80, 0x01,    // 0154 call 0180
                       0xE1,                // 0157 pop hl
                       0xC9}},              // 0158 ret
              {0x180, {0xC5,                // 0180 push bc
                       0xF8, 0x04,          // 0181 ld hl,sp+04: the handler's low byte
                       0x4E, 0x23, 0x46,    // 0183 ld c,(hl) ; inc hl ; ld b,(hl)
                       0xCD, 0x90, 0x01,    // 0186 call 0190
                       0xC1,                // 0189 pop bc
                       0xC9}},              // 018A ret
              {0x190, {0x21, 0x00, 0xC1,    // 0190 ld hl,C100: the list
                       0x2A,                // 0193 ld a,(hl+)
                       0xB6,                // 0194 or (hl)
                       0x28, 0x03,          // 0195 jr z,019A: a free slot
                       0x23,                // 0197 inc hl
                       0x18, 0xF9,          // 0198 jr 0193
                       0x70, 0x2B, 0x71,    // 019A ld (hl),b ; dec hl ; ld (hl),c
                       0xC9}},              // 019D ret
              {0x300, kHandler}}),
         Plus({{0x157, 1}, {0x189, 1}, {0x19A, 1}}, HandlerAt(0x300)),
         {},
         {{0x300, LabelKind::Call}}},
        {"an address pushed for a routine that keeps it and reads through it is data, not a handler",
         Rom({{0x150, {0x21, 0x00, 0x03,    // 0150 ld hl,0300: a string, say
                       0xE5,                // 0153 push hl
                       0xCD, 0x80, 0x01,    // 0154 call 0180
                       0xE1,                // 0157 pop hl
                       0xC9}},              // 0158 ret
              {0x180, {0xF8, 0x02,          // 0180 ld hl,sp+02
                       0x2A,                // 0182 ld a,(hl+)
                       0xEA, 0x00, 0xC1,    // 0183 ld (C100),a
                       0x7E,                // 0186 ld a,(hl)
                       0xEA, 0x01, 0xC1,    // 0187 ld (C101),a: kept whole in RAM
                       0x67,                // 018A ld h,a
                       0xFA, 0x00, 0xC1,    // 018B ld a,(C100)
                       0x6F,                // 018E ld l,a
                       0x7E,                // 018F ld a,(hl): read through
                       0xEA, 0x02, 0xC1,    // 0190 ld (C102),a
                       0xC9}},              // 0193 ret
              {0x300, kHandler}}),          // bytes that read as a routine
         {{0x157, 1}, {0x18F, 1}, {0x193, 1}},
         {{0x300, uint32_t(kHandler.size())}},
         {}},
        {"without a controller 0x4000-0x7FFF is bank 1: a handler registered there",
         Rom({{0x150, {0x01, 0x16, 0x4C,    // 0150 ld bc,4C16: the handler
                       0xCD, 0x80, 0x01,    // 0153 call 0180: registers it
                       0xC9}},              // 0156 ret
              {0x180, {0x79,                // 0180 ld a,c
                       0xEA, 0x00, 0xC1,    // 0181 ld (C100),a
                       0x78,                // 0184 ld a,b
                       0xEA, 0x01, 0xC1,    // 0185 ld (C101),a
                       0xC9}},              // 0188 ret
              {0x4C16, kHandler}}),
         HandlerAt(0x4C16),
         {},
         {{0x4C16, LabelKind::Call}}},
        {"small numbers and offsets added to HL name nothing",
         Rom({{0x150, {0x21, 0x07, 0x00,    // 0150 ld hl,0007
                       0x09,                // 0153 add hl,bc
                       0x21, 0x34, 0x02,    // 0154 ld hl,0234
                       0x39,                // 0157 add hl,sp
                       0x11, 0x40, 0x00,    // 0158 ld de,0040: a count
                       0x7E,                // 015B ld a,(hl)
                       0xC9}}}),            // 015C ret
         {{0x150, 3}, {0x153, 1}, {0x154, 3}, {0x157, 1}, {0x15C, 1}},
         {},
         {{0x0007, LabelKind::None}, {0x0234, LabelKind::None}, {0x0040, LabelKind::None}}},
        {"a call with inline arguments: address and bank after it",
         Rom({{0x150, {0xCD, 0x80, 0x01,    // 0150 call 0180
                       0x10, 0x40,          // 0153 .dw 4010
                       0x02,                // 0155 .db 02
                       0xC9}},              // 0156 ret: the caller goes on
              {0x180, {0xE1,                // 0180 pop hl
                       0x5E, 0x23,          // 0181 ld e,(hl) ; inc hl
                       0x56, 0x23,          // 0183 ld d,(hl) ; inc hl
                       0x7E, 0x23,          // 0185 ld a,(hl) ; inc hl
                       0xE5,                // 0187 push hl: returns past them
                       0xEA, 0x00, 0x20,    // 0188 ld (2000),a
                       0x62, 0x6B,          // 018B ld h,d ; ld l,e
                       0xE9}},              // 018D jp (hl)
              {0x4010, {0x3E, 0x01, 0xC9}},   // 01:4010
              {0x8010, {0x3E, 0x02, 0xC9}},   // 02:4010 ld a,02 ; ret
              {0xC010, {0x3E, 0x03, 0xC9}}},  // 03:4010
             4 * kBank, kMbc5),
         {{0x150, 3}, {0x156, 1}, {0x18D, 1}, {0x8010, 2}, {0x8012, 1}},
         {{0x153, 3}, {0x4010, 3}, {0xC010, 3}},
         {{0x8010, LabelKind::Call}}},
        {"a table of far pointers (bank, address) read by a dispatcher",
         Rom({{0x150, {0x21, 0x00, 0x02,    // 0150 ld hl,0200: the table
                       0xFA, 0x00, 0xC0,    // 0153 ld a,(C000): the entry
                       0x5F, 0x87, 0x83,    // 0156 ld e,a ; add a,a ; add a,e
                       0x85, 0x6F,          // 0159 add a,l ; ld l,a
                       0x8C, 0x95, 0x67,    // 015B adc a,h ; sub l ; ld h,a
                       0x2A,                // 015E ld a,(hl+): the bank
                       0xEA, 0x00, 0x20,    // 015F ld (2000),a
                       0x2A, 0x66, 0x6F,    // 0162 ld a,(hl+) ; ld h,(hl) ; ld l,a
                       0xE9}},              // 0165 jp (hl)
              {0x200, {0x02, 0x10, 0x40,    // 0200 bank 2, 4010
                       0x03, 0x20, 0x40}},  // 0203 bank 3, 4020
              {0x4010, {0x3E, 0x01, 0xC9}},   // 01:4010: not an entry
              {0x8010, {0x3E, 0x02, 0xC9}},   // 02:4010 ld a,02 ; ret
              {0xC020, {0x3E, 0x03, 0xC9}}},  // 03:4020 ld a,03 ; ret
             4 * kBank, kMbc5),
         {{0x165, 1}, {0x8010, 2}, {0x8012, 1}, {0xC020, 2}, {0xC022, 1}},
         {{0x200, 6}, {0x4010, 3}},
         {{0x8010, LabelKind::Call}, {0xC020, LabelKind::Call}}},
    });
}

// Handlers installed as constants in a table of words, their banks in a
// table of bytes (bank i at C100+i, word i at C200+2i), by one routine. The
// same addresses read as the same routine in banks 1-3, so only the bank
// stored beside each word tells which one runs.
std::vector<uint8_t> BankedHandlersRom(bool third)
{
    std::vector<uint8_t> code = {
        0x3E, 0x02, 0xEA, 0x00, 0xC1,                    // ld a,02 ; ld (C100),a
        0x21, 0x00, 0xC2, 0x36, 0x10, 0x23, 0x36, 0x40,  // ld hl,C200 ; ld (hl),10 ; inc hl ; ld (hl),40
        0x3E, 0x03, 0xEA, 0x01, 0xC1,                    // ld a,03 ; ld (C101),a
        0x21, 0x02, 0xC2, 0x3E, 0x20, 0x22, 0x36, 0x40,  // ld hl,C202 ; ld a,20 ; ld (hl+),a ; ld (hl),40
    };
    if (third)
        code.insert(code.end(), {0x3E, 0x01, 0xEA, 0x02, 0xC1,                      // ld a,01 ; ld (C102),a
                                 0x21, 0x04, 0xC2, 0x36, 0x30, 0x23, 0x36, 0x40});  // word 4030 at C204
    code.push_back(0xC9);  // ret
    std::vector<Piece> pieces = {{0x150, code}};
    for (uint32_t bank = 1; bank <= 3; ++bank)
        for (uint32_t at : {0x0010u, 0x0020u, 0x0030u})
            pieces.push_back({bank * kBank + at, kHandler});
    return Rom(pieces, 4 * kBank, kMbc5);
}

TEST(CodeAnalysis, HandlersInAWordTableWithTheirBanksInAByteTable)
{
    CheckAll({
        {"three words, each with the bank stored before it: each taken in its bank",
         BankedHandlersRom(true),
         Plus(Plus(HandlerAt(0x8010), HandlerAt(0xC020)), HandlerAt(0x4030)),
         {{0x4010, 7, DataWhy::Unreached}, {0xC010, 7, DataWhy::Unreached}, {0x4020, 7, DataWhy::Unreached},
          {0x8020, 7, DataWhy::Unreached}, {0x8030, 7, DataWhy::Unreached}, {0xC030, 7, DataWhy::Unreached}},
         {{0x8010, LabelKind::Call}, {0xC020, LabelKind::Call}, {0x4030, LabelKind::Call}}},
        {"two words are no table: no bank guessed",
         BankedHandlersRom(false),
         {},
         {{0x4010, 0x30, DataWhy::Unreached}, {0x8010, 0x30, DataWhy::Unreached}, {0xC010, 0x30, DataWhy::Unreached}}},
    });
}

// ---- Hints.

TEST(CodeAnalysis, TakesHints)
{
    CheckAll({
        {"data hinted: not traced",
         Rom({{0x150, {0xCD, 0x60, 0x01,    // 0150 call 0160
                       0xC9}},              // 0153 ret
              {0x160, {0x3E, 0x01, 0xC9}}}),  // 0160 ld a,01 ; ret, marked data
         {{0x150, 3}, {0x153, 1}},
         {{0x160, 3, DataWhy::HintData}},
         {},
         {},
         {{0x160, 3, kHintData}}},
        {"a start hinted: traced from there",
         Rom({{0x150, {0xC9}},              // 0150 ret
              {0x200, {0x3E, 0x01,          // 0200 ld a,01: reached by nothing
                       0xC9}}}),            // 0202 ret
         {{0x200, 2}, {0x202, 1}},
         {{0x203, 2}},
         {},
         {},
         {{0x200, 1, kHintStart | kHintCode}}},
        {"code wins over data on the same byte",
         Rom({{0x150, {0xC9}},              // 0150 ret
              {0x200, {0x3E, 0x01,          // 0200 ld a,01
                       0xC9}}}),            // 0202 ret
         {{0x200, 2}, {0x202, 1}},
         {},
         {},
         {},
         {{0x200, 1, kHintStart}, {0x200, 3, kHintCode | kHintData}}},
        {"a code range cut by data after it",
         Rom({{0x150, {0xC9}},              // 0150 ret
              {0x200, {0x3E, 0x01,          // 0200 ld a,01
                       0x21, 0x34, 0x12}}}),  // 0202 ld hl,1234: its operand is marked data
         {{0x200, 2}},
         {{0x202, 1, DataWhy::Cut}, {0x203, 2, DataWhy::HintData}},
         {},
         {},
         {{0x200, 1, kHintStart}, {0x200, 3, kHintCode}, {0x203, 2, kHintData}}},
        {"text hinted",
         Rom({{0x150, {0xC9}},                   // 0150 ret
              {0x160, {'C', 'I', 'A', 'O'}}}),   // 0160 "CIAO"
         {},
         {{0x160, 4, DataWhy::Text}},
         {},
         {},
         {{0x160, 4, kHintData | kHintText}}},
    });
}

// What a run hands over: every instruction that ran is a start, every byte
// read is only seen read, as programs read their own code too.
TEST(CodeAnalysis, TakesWhatARunSaw)
{
    constexpr uint8_t Ran = kHintStart | kHintCode;
    CheckAll({
        {"code the program reaches, read by a checksum: still code",
         Rom({{0x150, {0xCD, 0x60, 0x01,    // 0150 call 0160
                       0xC9}},              // 0153 ret
              {0x160, {0x3E, 0x01, 0xC9}}}),  // 0160 ld a,01 ; ret, never seen to run
         {{0x150, 3}, {0x153, 1}, {0x160, 2}, {0x162, 1}},
         {},
         {},
         {},
         {{0x0000, 0x4000, kHintRead}}},
        {"read and reached by nothing: data, for that reason",
         Rom({{0x150, {0xC9}},              // 0150 ret
              {0x200, {0x3E, 0x01, 0xC9}}}),  // 0200 would read as ld a,01 ; ret
         {{0x150, 1}},
         {{0x200, 3, DataWhy::ReadInRun}},
         {},
         {},
         {{0x200, 3, kHintRead}}},
        {"a guess keeps off bytes that were read",
         HandlerRegistered(),
         {{0x150, 3}, {0x153, 3}},
         {{0x200, 3, DataWhy::ReadInRun}},
         {},
         {},
         {{0x200, 3, kHintRead}}},
        {"a guess takes bytes that were read and ran",
         HandlerRegistered(),
         {{0x200, 2}, {0x202, 1}},
         {},
         {},
         {},
         {{0x200, 1, Ran}, {0x200, 2, kHintRead | kHintCode}}},
        {"the program's path is taken before the starts that ran, knowing the bank",
         Rom({{0x150, {0xC3, 0x70, 0x01}},  // 0150 jp 0170
              {0x160, {0xCC, 0x00, 0x40,    // 0160 call z,4000: ran, not taken
                       0xC9}},              // 0163 ret
              {0x170, {0x3E, 0x03,          // 0170 ld a,03
                       0xEA, 0x00, 0x20,    // 0172 ld (2000),a: bank 3
                       0xC3, 0x60, 0x01}},  // 0175 jp 0160
              {0xC000, {0xC9}}},            // 03:4000 ret
             4 * kBank, kMbc5),
         {{0x160, 3}, {0x163, 1}, {0xC000, 1}},
         {},
         {},
         {},
         {{0x150, 1, Ran}, {0x160, 1, Ran}, {0x163, 1, Ran}, {0x170, 1, Ran}, {0x172, 1, Ran}, {0x175, 1, Ran}}},
        {"a path out of step with what ran stops before it",
         Rom({{0x150, {0xCD, 0x60, 0x01,    // 0150 call 0160: returns past a byte after the call
                       0x21,                // 0153 the byte: would read as ld hl,013E
                       0x3E, 0x01,          // 0154 ld a,01: ran
                       0xC9}},              // 0156 ret
              {0x160, {0xC9}}}),            // 0160 ret
         {{0x150, 3}, {0x154, 2}, {0x156, 1}, {0x160, 1}},
         {{0x153, 1}},
         {},
         {},
         {{0x154, 1, Ran}, {0x154, 2, kHintCode}}},
    });
}

TEST(CodeAnalysis, HintsOfAnotherSizeAreIgnored)
{
    const std::vector<uint8_t> rom = Rom({{0x150, {0xCD, 0x60, 0x01, 0xC9}}, {0x160, {0xC9}}});  // call 0160 ; ret
    CodeHints hints;
    hints.flags.assign(0x200, kHintData);  // shorter than the ROM
    const RomMap map = AnalyzeRom(rom, hints);
    EXPECT_TRUE(map.IsStart(0x150));
    EXPECT_TRUE(map.IsStart(0x160));
}

// ---- The linear sweep.

TEST(CodeAnalysis, LinearModeDecodesEveryByte)
{
    // Between the pieces inc b / dec b, one byte each, so every one starts
    // an instruction.
    std::vector<uint8_t> rom(2 * kBank);
    for (size_t i = 0; i < rom.size(); ++i)
        rom[i] = i % 2 ? 0x05 : 0x04;
    const std::vector<Piece> pieces = {
        {0x100, {0x00, 0xC3, 0x50, 0x01}},  // 0100 nop ; 0101 jp 0150
        {0x150, {0x3E, 0x01,                // 0150 ld a,01
                 0xD3,                      // 0152 undefined
                 0x10, 0x05,                // 0153 stop before 05: data, then dec b
                 0x10, 0x00,                // 0155 stop
                 0xC3, 0x00, 0x02,          // 0157 jp 0200
                 0xC9}},                    // 015A ret
        {0x300, Filled(0xFF, 32)},          // 0300-031F: a run of 32
        {0x400, Filled(0x00, 31)},          // 0400-041E: a run of 31, decoded
        {0x3FFF, {0xCD}},                   // 3FFF call, cut by the bank end
        {0x7FFE, {0xC3, 0x00}},             // 7FFE jp, cut by the end of the file
    };
    for (const Piece& p : pieces)
        std::copy(p.bytes.begin(), p.bytes.end(), rom.begin() + p.at);
    const RomMap map = AnalyzeRom(rom, {}, {.linear = true});
    EXPECT_EQ(test::RomMapViolation(map, rom), "");

    struct Row {
        uint32_t at;
        ByteRole role;
        DataWhy why;
    };
    const Row rows[] = {
        {0x0000, ByteRole::Start, DataWhy::Unreached},  {0x0103, ByteRole::Inside, DataWhy::Unreached},
        {0x0104, ByteRole::Data, DataWhy::Header},      {0x014F, ByteRole::Data, DataWhy::Header},
        {0x0151, ByteRole::Inside, DataWhy::Unreached}, {0x0152, ByteRole::Data, DataWhy::Undefined},
        {0x0153, ByteRole::Data, DataWhy::Stop},        {0x0154, ByteRole::Start, DataWhy::Unreached},
        {0x0155, ByteRole::Start, DataWhy::Unreached},  {0x0156, ByteRole::Inside, DataWhy::Unreached},
        {0x015A, ByteRole::Start, DataWhy::Unreached},  {0x015B, ByteRole::Start, DataWhy::Unreached},  // after ret
        {0x0200, ByteRole::Start, DataWhy::Unreached},  {0x02FF, ByteRole::Start, DataWhy::Unreached},
        {0x0300, ByteRole::Data, DataWhy::Fill},        {0x031F, ByteRole::Data, DataWhy::Fill},
        {0x0320, ByteRole::Start, DataWhy::Unreached},  {0x0400, ByteRole::Start, DataWhy::Unreached},
        {0x041E, ByteRole::Start, DataWhy::Unreached},  {0x3FFF, ByteRole::Data, DataWhy::Cut},
        {0x4000, ByteRole::Start, DataWhy::Unreached},  {0x7FFE, ByteRole::Data, DataWhy::Cut},
        {0x7FFF, ByteRole::Data, DataWhy::Cut},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(Hex(r.at));
        EXPECT_EQ(map.role[r.at], r.role);
        if (r.role == ByteRole::Data) {
            EXPECT_EQ(map.why[r.at], r.why);
        }
    }
    EXPECT_EQ(map.label[0x150], LabelKind::Jp);
    EXPECT_EQ(map.label[0x200], LabelKind::Jp);
    // Every byte outside the header, the run and the cut and undefined ones
    // starts an instruction or is inside one.
    size_t data = 0;
    for (ByteRole role : map.role)
        data += role == ByteRole::Data;
    EXPECT_EQ(data, 0x4Cu + 1 + 1 + 32 + 1 + 2);
}

// Banks are swept apart: the labels switchable banks give bank 0 meet bank
// 0's own (the strongest kind wins), and none stands inside an instruction.
TEST(CodeAnalysis, LinearModeLabelsAcrossBanks)
{
    std::vector<uint8_t> rom(4 * kBank);
    for (size_t i = 0; i < rom.size(); ++i)
        rom[i] = i % 2 ? 0x05 : 0x04;
    const std::vector<Piece> pieces = {
        {0x0200, {0x18, 0x00}},                  // bank 0: jr 0202
        {0x0210, {0xC3, 0x00, 0x50}},            // bank 0: jp 5000, in no known bank
        {0x0300, {0x01, 0x34, 0x12}},            // bank 0: ld bc,1234
        {kBank + 0x0000, {0x18, 0xF0}},          // bank 1, 4000: jr 3FF2, back into bank 0
        {2 * kBank + 0x0100, {0xCD, 0x02, 0x02}},  // bank 2: call 0202
        {2 * kBank + 0x0300, {0xC3, 0x00, 0x44}},  // bank 2: jp 4400, its own
        {3 * kBank + 0x0100, {0xC3, 0x02, 0x02}},  // bank 3: jp 0202
        {3 * kBank + 0x0200, {0xC3, 0x01, 0x03}},  // bank 3: jp 0301, inside ld bc
    };
    for (const Piece& p : pieces)
        std::copy(p.bytes.begin(), p.bytes.end(), rom.begin() + p.at);
    const RomMap map = AnalyzeRom(rom, {}, {.linear = true});
    EXPECT_EQ(test::RomMapViolation(map, rom), "");
    const std::pair<uint32_t, LabelKind> labels[] = {
        {0x0202, LabelKind::Call},         {0x3FF2, LabelKind::Jr},
        {0x0301, LabelKind::None},         {2 * kBank + 0x0400, LabelKind::Jp},
        {kBank + 0x0400, LabelKind::None}, {3 * kBank + 0x0400, LabelKind::None},
        {kBank + 0x1000, LabelKind::None}, {2 * kBank + 0x1000, LabelKind::None},
    };
    for (const auto& [at, kind] : labels) {
        SCOPED_TRACE(Hex(at));
        EXPECT_EQ(map.label[at], kind);
    }
    size_t labelled = 0;
    for (LabelKind kind : map.label)
        labelled += kind != LabelKind::None;
    EXPECT_EQ(labelled, 3u);  // 0202, 3FF2 and bank 2's 4400
}

// ---- Invariants.

TEST(CodeAnalysis, InvariantsHoldOnRandomRoms)
{
    const size_t sizes[] = {0x40, 0x150, 0x4000, 0x8000 + 123, 4 * kBank, 5 * kBank};
    const uint8_t types[] = {0x00, 0x01, 0x06, 0x13, kMbc5};
    std::mt19937 random(2024);
    for (int n = 0; n < 60; ++n) {
        std::vector<uint8_t> rom(sizes[n % std::size(sizes)]);
        for (auto& b : rom)
            b = uint8_t(random());
        if (rom.size() > 0x147)
            rom[0x147] = types[(n / 6) % std::size(types)];
        CodeHints hints;
        if (n % 3 == 1) {
            hints.flags.resize(rom.size());
            for (auto& f : hints.flags)
                f = random() % 8 == 0 ? uint8_t(random() & 0x1F) : 0;
        }
        for (bool linear : {false, true}) {
            SCOPED_TRACE("ROM " + std::to_string(n) + (linear ? ", linear" : ", traced"));
            const RomMap map = AnalyzeRom(rom, hints, {.linear = linear});
            EXPECT_EQ(test::RomMapViolation(map, rom), "");
        }
    }
}


// The rules' check itself, which the tests above and the fuzz target lean
// on: a map kept by hand, then broken one rule at a time.
TEST(CodeAnalysis, TheMapRulesCheckFindsEachBrokenRule)
{
    std::vector<uint8_t> rom(2 * kBank, 0x00);
    rom[0x200] = 0xC3;  // jp 0x0150
    rom[0x201] = 0x50;
    rom[0x202] = 0x01;
    RomMap valid;
    valid.size = uint32_t(rom.size());
    valid.role.resize(rom.size());
    valid.why.resize(rom.size());
    valid.label.resize(rom.size());
    for (uint32_t i = 0x104; i < 0x150; ++i)
        valid.why[i] = DataWhy::Header;
    valid.role[0x200] = ByteRole::Start;
    valid.role[0x201] = valid.role[0x202] = ByteRole::Inside;
    valid.label[0x200] = LabelKind::Call;
    for (uint32_t block : {0x1000u, 0x5000u}) {
        valid.images.push_back({.offset = block, .length = 0x20});
        for (uint32_t i = block; i < block + 0x20; ++i)
            valid.why[i] = DataWhy::Image;
    }
    valid.operandBank[0x200] = 1;
    ASSERT_EQ(test::RomMapViolation(valid, rom), "");

    // Instruction bytes written at `at`, marked as one instruction.
    static constexpr auto put = [](RomMap& m, std::vector<uint8_t>& r, uint32_t at, std::vector<uint8_t> bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            r[at + i] = bytes[i];
            m.role[at + i] = i == 0 ? ByteRole::Start : ByteRole::Inside;
        }
    };
    struct Case {
        const char* broken;
        void (*breakIt)(RomMap&, std::vector<uint8_t>&);
    };
    const Case cases[] = {
        {"the map's size is not the ROM's", [](RomMap& m, auto&) { m.label.pop_back(); }},
        {"a byte with no valid role at 000300", [](RomMap& m, auto&) { m.role[0x300] = ByteRole{3}; }},
        {"a data reason out of range at 000300", [](RomMap& m, auto&) { m.why[0x300] = DataWhy{200}; }},
        {"a data reason out of range at 000305",
         [](RomMap& m, auto&) { m.why[0x305] = DataWhy{uint8_t(uint8_t(DataWhy::Image) + 1)}; }},
        {"a label kind out of range at 000300", [](RomMap& m, auto&) { m.label[0x300] = LabelKind{9}; }},
        {"a header byte that is not header data at 000120", [](RomMap& m, auto&) { m.why[0x120] = DataWhy::Unreached; }},
        {"a header byte that is not header data at 000104", [](RomMap& m, auto& r) { put(m, r, 0x104, {0x00}); }},
        {"a label inside an instruction or in the header at 000201", [](RomMap& m, auto&) { m.label[0x201] = LabelKind::Jp; }},
        {"a label inside an instruction or in the header at 000110", [](RomMap& m, auto&) { m.label[0x110] = LabelKind::Data; }},
        {"an instruction across a bank end at 004000", [](RomMap& m, auto&) { m.role[0x4000] = ByteRole::Inside; }},
        {"an instruction byte after data at 000301", [](RomMap& m, auto&) { m.role[0x301] = ByteRole::Inside; }},
        {"an undefined opcode taken as code at 000300", [](RomMap& m, auto& r) { put(m, r, 0x300, {0xD3}); }},
        {"an instruction cut by its bank or the file at 003FFE", [](RomMap& m, auto& r) { put(m, r, 0x3FFE, {0xC3, 0x00}); }},
        {"an instruction cut by its bank or the file at 007FFF", [](RomMap& m, auto& r) { put(m, r, 0x7FFF, {0x3E}); }},
        {"an instruction byte not marked inside at 000202", [](RomMap& m, auto&) { m.role[0x202] = ByteRole::Data; }},
        {"stop not followed by 00 taken as code at 000300", [](RomMap& m, auto& r) { put(m, r, 0x300, {0x10, 0x01}); }},
        {"an inside byte past an instruction's end at 000203", [](RomMap& m, auto&) { m.role[0x203] = ByteRole::Inside; }},
        {"an image out of order, empty, past the ROM or across a bank end at 000800",
         [](RomMap& m, auto&) { m.images.push_back({.offset = 0x800, .length = 0x10}); }},
        {"an image out of order, empty, past the ROM or across a bank end at 003FF0",
         [](RomMap& m, auto&) { m.images.insert(m.images.begin() + 1, {.offset = 0x3FF0, .length = 0x20}); }},
        {"an image out of order, empty, past the ROM or across a bank end at 001010",
         [](RomMap& m, auto&) { m.images.insert(m.images.begin() + 1, {.offset = 0x1010, .length = 0x20}); }},
        {"an image out of order, empty, past the ROM or across a bank end at 002000",
         [](RomMap& m, auto&) { m.images.insert(m.images.begin() + 1, {.offset = 0x2000, .length = 0}); }},
        {"an image byte that is not image data, or image data outside the images at 00101F",
         [](RomMap& m, auto&) { m.why[0x101F] = DataWhy::Unreached; }},
        {"an image byte that is not image data, or image data outside the images at 001020",
         [](RomMap& m, auto&) { m.why[0x1020] = DataWhy::Image; }},
        {"an image byte that is not image data, or image data outside the images at 004FFF",
         [](RomMap& m, auto&) { m.why[0x4FFF] = DataWhy::Image; }},
        {"an image byte that is not image data, or image data outside the images at 005000",
         [](RomMap& m, auto&) { m.images.pop_back(); }},
        {"an operand bank on no instruction or past the ROM at 000300", [](RomMap& m, auto&) { m.operandBank[0x300] = 1; }},
        {"an operand bank on no instruction or past the ROM at 000200", [](RomMap& m, auto&) { m.operandBank[0x200] = 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.broken);
        RomMap map = valid;
        std::vector<uint8_t> bytes = rom;
        c.breakIt(map, bytes);
        EXPECT_EQ(test::RomMapViolation(map, bytes), c.broken);
    }
}


} // namespace
} // namespace tovik::analysis_test
