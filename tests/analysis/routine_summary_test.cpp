// Routines seen from their callers: a far-call helper goes on to the
// address it was handed, a print routine returns past its string.
#include "analysis/code_analysis.h"

#include <gtest/gtest.h>

#include "tests/analysis/analysis_cases.h"

namespace tovik::analysis_test {
namespace {

// The caller of the far-call helpers below: bank 2, address 4000.
const Piece kFarCaller = {0x150, {0x3E, 0x02,          // 0150 ld a,02
                                  0x21, 0x00, 0x40,    // 0152 ld hl,4000
                                  0xCD, 0x80, 0x01,    // 0155 call 0180
                                  0xC9}};              // 0158 ret
const Piece kFarTargets[] = {{0x4000, {0xC9}}, {0x8000, {0xC9}}, {0xC000, {0xC9}}};  // ret in banks 1-3

TEST(CodeAnalysis, FollowsFarCallsThroughAHelper)
{
    auto rom = [](const Piece& helper, std::vector<Piece> more = {}) {
        std::vector<Piece> pieces = {kFarCaller, helper, kFarTargets[0], kFarTargets[1], kFarTargets[2]};
        pieces.insert(pieces.end(), more.begin(), more.end());
        return Rom(pieces, 4 * kBank, kMbc5);
    };
    CheckAll({
        {"the helper jumps to HL",
         rom({0x180, {0xEA, 0x00, 0x20,    // 0180 ld (2000),a
                      0xE9}}),             // 0183 jp (hl)
         {{0x155, 3}, {0x158, 1}, {0x180, 3}, {0x183, 1}, {0x8000, 1}},
         {{0x4000, 1}, {0xC000, 1}},
         {{0x8000, LabelKind::Call}, {0x4000, LabelKind::None}},
         {{0x152, 2}}},  // ld hl,4000 means bank 2: the helper selects it before jumping
        {"the helper calls a jp (hl)",
         rom({0x180, {0xEA, 0x00, 0x20,    // 0180 ld (2000),a
                      0xCD, 0x90, 0x01,    // 0183 call 0190
                      0xC9}},              // 0186 ret
             {{0x190, {0xE9}}}),           // 0190 jp (hl)
         {{0x155, 3}, {0x158, 1}, {0x183, 3}, {0x186, 1}, {0x190, 1}, {0x8000, 1}},
         {{0x4000, 1}, {0xC000, 1}},
         {{0x8000, LabelKind::Call}, {0x4000, LabelKind::None}},
         {{0x152, 2}}},  // ld hl,4000 means bank 2: the helper selects it before jumping
    });
}

// A helper that selects bank 2 itself: the bank its caller then means, by
// the controller; one that no rule models tells none, and the bank is not
// the one before the call either.
TEST(CodeAnalysis, TheBankAHelperSelectsIsTheControllers)
{
    auto rom = [](uint8_t type, size_t banks = 4) {
        return Rom({{0x150, {0xCD, 0x80, 0x01,    // 0150 call 0180
                             0x21, 0x00, 0x40,    // 0153 ld hl,4000
                             0xC9}},              // 0156 ret
                    {0x180, {0x3E, 0x02,          // 0180 ld a,02
                             0xEA, 0x00, 0x20,    // 0182 ld (2000),a
                             0xC9}}},             // 0185 ret
                   banks * kBank, type);
    };
    const std::vector<Ins> code = {{0x150, 3}, {0x153, 3}, {0x156, 1}, {0x180, 2}, {0x182, 3}, {0x185, 1}};
    CheckAll({
        {"MBC5", rom(kMbc5), code, {}, {}, {{0x153, 2}}},
        {"MBC1", rom(0x01), code, {}, {}, {{0x153, 2}}},
        // 2 MiB: bank 2 with the upper bits of the bank before, 1 at power-on.
        {"MBC1 with upper bits", rom(0x01, 128), code, {}, {}, {{0x153, 2}}},
        {"HuC1, which no rule models", rom(0xFF), code, {}, {}, {{0x153, -1}}},
    });
}


// ---- Strings and data.

// 0150 ld de,9800 ; 0153 call 0180 ; 0156 "CIAO",0 ; 015B ret
const Piece kPrintCaller = {0x150, {0x11, 0x00, 0x98, 0xCD, 0x80, 0x01, 'C', 'I', 'A', 'O', 0x00, 0xC9}};

TEST(CodeAnalysis, SkipsAStringAfterAPrintCall)
{
    const std::vector<Ins> caller = {{0x150, 3}, {0x153, 3}, {0x15B, 1}};
    const std::vector<DataBytes> text = {{0x156, 5, DataWhy::Text}};
    CheckAll({
        {"the routine returns with jp (hl)",
         Rom({kPrintCaller,
              {0x180, {0xE1,          // 0180 pop hl: the string
                       0x2A,          // 0181 ld a,(hl+)
                       0xB7,          // 0182 or a
                       0x28, 0x04,    // 0183 jr z,0189
                       0x12,          // 0185 ld (de),a
                       0x13,          // 0186 inc de
                       0x18, 0xF8,    // 0187 jr 0181
                       0xE9}}}),      // 0189 jp (hl): past the 00
         Plus(caller, {{0x180, 1}, {0x189, 1}}),
         text},
        {"the routine has a helper print the string, then jumps past it",
         Rom({kPrintCaller,
              {0x180, {0xE1,                // 0180 pop hl: the string
                       0xCD, 0x90, 0x01,    // 0181 call 0190: leaves HL past the 00
                       0xE9}},              // 0184 jp (hl)
              {0x190, {0xF5,                // 0190 push af
                       0x2A,                // 0191 ld a,(hl+)
                       0xB7,                // 0192 or a
                       0x28, 0x04,          // 0193 jr z,0199
                       0x12,                // 0195 ld (de),a
                       0x13,                // 0196 inc de
                       0x18, 0xF8,          // 0197 jr 0191
                       0xF1,                // 0199 pop af
                       0xC9}}}),            // 019A ret
         Plus(caller, {{0x180, 1}, {0x181, 3}, {0x184, 1}, {0x190, 1}, {0x19A, 1}}),
         text},
        {"the routine returns with push hl ; ret",
         Rom({kPrintCaller,
              {0x180, {0xE1,          // 0180 pop hl: the string
                       0x2A,          // 0181 ld a,(hl+)
                       0xB7,          // 0182 or a
                       0x28, 0x04,    // 0183 jr z,0189
                       0x12,          // 0185 ld (de),a
                       0x13,          // 0186 inc de
                       0x18, 0xF8,    // 0187 jr 0181
                       0xE5,          // 0189 push hl
                       0xC9}}}),      // 018A ret
         Plus(caller, {{0x180, 1}, {0x189, 1}, {0x18A, 1}}),
         text},
    });
}

// ---- Returns that are not ret.

// The caller: its arguments pushed, the call, then code that uses the result.
// 0150 ld hl,C010 ; 0153 push hl ; 0154 ld hl,0004 ; 0157 push hl ;
// 0158 call 0180 ; 015B ld (C020),a ; 015E ret
const Piece kStackCaller = {0x150, {0x21, 0x10, 0xC0, 0xE5, 0x21, 0x04, 0x00, 0xE5, 0xCD, 0x80, 0x01, 0xEA, 0x20,
                                    0xC0, 0xC9}};
const std::vector<Ins> kStackCallerCode = {{0x150, 3}, {0x153, 1}, {0x154, 3}, {0x157, 1},
                                           {0x158, 3}, {0x15B, 3}, {0x15E, 1}};

TEST(CodeAnalysis, ARoutineThatJumpsToItsPoppedReturnAddressReturns)
{
    CheckAll({
        {"arguments read through ldhl sp, then pop hl ; add sp,#4 ; jp (hl) (sdcc's runtime)",
         Rom({kStackCaller,
              {0x180, {0xF8, 0x04,          // 0180 ldhl sp,#4: the pointer
                       0x2A,                // 0182 ld a,(hl+)
                       0x66,                // 0183 ld h,(hl)
                       0x6F,                // 0184 ld l,a
                       0x7E,                // 0185 ld a,(hl)
                       0xE1,                // 0186 pop hl: the return address
                       0xE8, 0x04,          // 0187 add sp,#4: the arguments dropped
                       0xE9}}}),            // 0189 jp (hl)
         Plus(kStackCallerCode, {{0x180, 2}, {0x185, 1}, {0x186, 1}, {0x187, 2}, {0x189, 1}})},
        {"the return address popped first, the arguments popped and read through, then jp (hl)",
         Rom({kStackCaller,
              {0x180, {0xE1,                // 0180 pop hl: the return address
                       0xC1,                // 0181 pop bc: the count
                       0xD1,                // 0182 pop de: the pointer
                       0x1A,                // 0183 ld a,(de)
                       0x81,                // 0184 add a,c
                       0xE9}}}),            // 0185 jp (hl)
         Plus(kStackCallerCode, {{0x180, 1}, {0x181, 1}, {0x182, 1}, {0x183, 1}, {0x185, 1}})},
        {"popped into DE and jumped to through HL",
         Rom({kStackCaller,
              {0x180, {0xD1,                // 0180 pop de: the return address
                       0xE1,                // 0181 pop hl: the count
                       0xE1,                // 0182 pop hl: the pointer
                       0x7E,                // 0183 ld a,(hl)
                       0x62,                // 0184 ld h,d
                       0x6B,                // 0185 ld l,e
                       0xE9}}}),            // 0186 jp (hl)
         Plus(kStackCallerCode, {{0x180, 1}, {0x183, 1}, {0x184, 1}, {0x185, 1}, {0x186, 1}})},
        {"popped, arguments dropped by pops, pushed back and ret",
         Rom({kStackCaller,
              {0x180, {0xC1,                // 0180 pop bc: the return address
                       0xE1,                // 0181 pop hl
                       0xE1,                // 0182 pop hl: the pointer
                       0x7E,                // 0183 ld a,(hl)
                       0xC5,                // 0184 push bc
                       0xC9}}}),            // 0185 ret
         Plus(kStackCallerCode, {{0x180, 1}, {0x183, 1}, {0x184, 1}, {0x185, 1}})},
    });
}

// A routine that drops its return address and never comes back (a crash
// screen, a reset) from those that keep it for later or return: what
// follows the call is code only when the call may come back there.
TEST(CodeAnalysis, TellsRoutinesThatDropTheirReturnAddressFromThoseThatKeepIt)
{
    // 0150 call 0180 ; 0153 ld a,05 ; 0155 ret
    const Piece caller = {0x150, {0xCD, 0x80, 0x01, 0x3E, 0x05, 0xC9}};
    const std::vector<Ins> after = {{0x150, 3}, {0x153, 2}, {0x155, 1}};
    CheckAll({
        {"popped and dropped, then a loop for ever: the call does not come back",
         Rom({caller, {0x180, {0xE1,                // 0180 pop hl
                               0xAF,                // 0181 xor a
                               0xE0, 0x40,          // 0182 ldh (rLCDC),a
                               0x18, 0xFE}}}),      // 0184 jr $
         {{0x150, 3}, {0x180, 1}, {0x184, 2}},
         {{0x153, 3, DataWhy::Unreached}}},
        {"popped and kept in RAM, then a loop: it may be jumped to later",
         Rom({caller, {0x180, {0xE1,                // 0180 pop hl
                               0x7D,                // 0181 ld a,l
                               0xEA, 0x00, 0xC0,    // 0182 ld (C000),a
                               0x7C,                // 0185 ld a,h
                               0xEA, 0x01, 0xC0,    // 0186 ld (C001),a
                               0x18, 0xFE}}}),      // 0189 jr $
         Plus(after, {{0x180, 1}, {0x189, 2}})},
        {"a loop for ever with the return address left on the stack",
         Rom({caller, {0x180, {0xAF,                // 0180 xor a
                               0xE0, 0x40,          // 0181 ldh (rLCDC),a
                               0x18, 0xFE}}}),      // 0183 jr $
         Plus(after, {{0x180, 1}, {0x183, 2}})},
        {"popped, a test, and a conditional ret before: it may return",
         Rom({caller, {0x180, {0xB7,                // 0180 or a
                               0xC8,                // 0181 ret z
                               0xE1,                // 0182 pop hl
                               0x18, 0xFE}}}),      // 0183 jr $
         Plus(after, {{0x181, 1}, {0x182, 1}, {0x183, 2}})},
    });
}

// ---- Banks handed on the stack (push af ; inc sp ; call), kept and put back.

TEST(CodeAnalysis, FollowsBanksPushedForAHelperAndPutBack)
{
    auto routine = [](uint32_t at, uint8_t value) {  // ld a,n ; ld (C010),a ; inc a ; ret
        return Piece{at, {0x3E, value, 0xEA, 0x10, 0xC0, 0x3C, 0xC9}};
    };
    const std::vector<uint8_t> rom = Rom(
        {{0x150, {0x3E, 0x02, 0xEA, 0x00, 0x20,  // 0150 ld a,02 ; ld (2000),a: bank 2
                  0xFA, 0x00, 0xC0,              // 0155 ld a,(C000): a bank kept in a variable
                  0xF5, 0x33,                    // 0158 push af ; inc sp
                  0xCD, 0x00, 0x02,              // 015A call 0200: selects it, keeps bank 2
                  0x33,                          // 015D inc sp
                  0xCD, 0x10, 0x40,              // 015E call 4010: in the bank of the variable
                  0xCD, 0x00, 0x41,              // 0161 call 4100: in the same bank
                  0xCD, 0x10, 0x02,              // 0164 call 0210: bank 2 put back
                  0xCD, 0x00, 0x42,              // 0167 call 4200: in bank 2
                  0x3E, 0x03, 0xF5, 0x33,        // 016A ld a,03 ; push af ; inc sp
                  0xCD, 0x00, 0x02,              // 016E call 0200: selects bank 3
                  0x33,                          // 0171 inc sp
                  0xCD, 0x00, 0x43,              // 0172 call 4300: in bank 3
                  0x18, 0xFE}},                  // 0175 jr $
         {0x200, {0xF0, 0x90,                    // 0200 ldh a,(90): the bank selected
                  0xEA, 0x00, 0xC1,              // 0202 ld (C100),a: kept
                  0xF8, 0x02,                    // 0205 ldhl sp,#2
                  0x7E,                          // 0207 ld a,(hl): the pushed byte
                  0xE0, 0x90,                    // 0208 ldh (90),a
                  0xEA, 0x00, 0x20,              // 020A ld (2000),a
                  0xC9}},                        // 020D ret
         {0x210, {0xFA, 0x00, 0xC1,              // 0210 ld a,(C100): the kept bank
                  0xE0, 0x90,                    // 0213 ldh (90),a
                  0xEA, 0x00, 0x20,              // 0215 ld (2000),a
                  0xC9}},                        // 0218 ret
         // Both targets of the variable read as routines in bank 4 only; each also in one other bank.
         routine(4 * kBank + 0x10, 1), routine(4 * kBank + 0x100, 2), routine(5 * kBank + 0x10, 3),
         routine(6 * kBank + 0x100, 4),
         // 4200 in bank 2 (and 7), 4300 in bank 3 (and 5).
         routine(2 * kBank + 0x200, 5), routine(7 * kBank + 0x200, 6), routine(3 * kBank + 0x300, 7),
         routine(5 * kBank + 0x300, 8)},
        8 * kBank, kMbc5);
    auto at = [](uint32_t offset) {
        return std::vector<Ins>{{offset, 2}, {offset + 2, 3}, {offset + 5, 1}, {offset + 6, 1}};
    };
    Check({"a bank pushed from a variable, one pushed as a constant, the kept bank put back",
           rom,
           Plus(Plus(at(4 * kBank + 0x10), at(4 * kBank + 0x100)), Plus(at(2 * kBank + 0x200), at(3 * kBank + 0x300))),
           {{5 * kBank + 0x10, 7}, {6 * kBank + 0x100, 7}, {7 * kBank + 0x200, 7}, {5 * kBank + 0x300, 7}},
           {{2 * kBank + 0x200, LabelKind::Call}, {3 * kBank + 0x300, LabelKind::Call}}});
}

TEST(CodeAnalysis, ABankSetFromAVariableByAHelperIsNotKnown)
{
    // ld a,n ; ld (C010),a ; inc a ; ret, at 4010 of bank 3 only
    const Piece routine = {3 * kBank + 0x10, {0x3E, 0x01, 0xEA, 0x10, 0xC0, 0x3C, 0xC9}};
    Check({"the helper writes the bank register from RAM, no bank kept before: not the bank selected before",
           Rom({{0x150, {0x3E, 0x02, 0xEA, 0x00, 0x20,  // 0150 ld a,02 ; ld (2000),a: bank 2
                         0xCD, 0x00, 0x02,              // 0155 call 0200
                         0xCD, 0x10, 0x40,              // 0158 call 4010: the only bank it reads as a routine in
                         0x18, 0xFE}},                  // 015B jr $
                {0x200, {0xFA, 0x00, 0xC0,              // 0200 ld a,(C000)
                         0xEA, 0x00, 0x20,              // 0203 ld (2000),a
                         0xC9}},                        // 0206 ret
                routine},
               4 * kBank, kMbc5),
           {{0x158, 3}, {3 * kBank + 0x10, 2}, {3 * kBank + 0x12, 3}, {3 * kBank + 0x15, 1}, {3 * kBank + 0x16, 1}},
           {{2 * kBank + 0x10, 7, DataWhy::Unreached}}});
}

// A module's bank kept in a variable the program sets once to a constant,
// pushed from there for the helper that selects it: the calls after it go
// to that bank, wherever the store lies on the paths; a variable given two
// values names no bank.
TEST(CodeAnalysis, FollowsABankPushedFromAVariableSetToOneConstant)
{
    auto main = [](std::vector<uint8_t> tail) {
        std::vector<uint8_t> bytes = {0x21, 0x00, 0xC2,  // 0150 ld hl,C200
                                      0x7E,              // 0153 ld a,(hl): the module's bank
                                      0xF5, 0x33,        // 0154 push af ; inc sp
                                      0xCD, 0x00, 0x02,  // 0156 call 0200: selects it
                                      0x33,              // 0159 inc sp
                                      0xCD, 0x10, 0x40,  // 015A call 4010
                                      0x3E, 0x03,        // 015D ld a,03
                                      0xEA, 0x00, 0xC2}; // 015F ld (C200),a: set after the call, on the path
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return Piece{0x150, bytes};
    };
    const Piece select = {0x200, {0xF8, 0x02,         // 0200 ldhl sp,#2
                                  0x7E,               // 0202 ld a,(hl): the pushed byte
                                  0xEA, 0x00, 0x20,   // 0203 ld (2000),a
                                  0xC9}};             // 0206 ret
    auto routine = [](uint32_t bank) {  // ld a,n ; ld (C010),a ; inc a ; ret: reads as a routine in banks 3 and 5
        return Piece{bank * kBank + 0x10, {0x3E, uint8_t(bank), 0xEA, 0x10, 0xC0, 0x3C, 0xC9}};
    };
    const std::vector<Ins> inBank3 = {{3 * kBank + 0x10, 2}, {3 * kBank + 0x12, 3}, {3 * kBank + 0x15, 1},
                                      {3 * kBank + 0x16, 1}};
    CheckAll({
        {"one constant stored: the bank it selects",
         Rom({main({0x18, 0xFE}), select, routine(3), routine(5)}, 8 * kBank, kMbc5),
         Plus({{0x153, 1}, {0x15A, 3}, {0x15F, 3}}, inBank3),
         {{5 * kBank + 0x10, 7, DataWhy::Unreached}}},
        {"two constants stored: no bank",
         Rom({main({0x3E, 0x05,          // 0162 ld a,05
                    0xEA, 0x00, 0xC2,    // 0164 ld (C200),a
                    0x18, 0xFE}),        // 0167 jr $
              select, routine(3), routine(5)},
             8 * kBank, kMbc5),
         {{0x15A, 3}, {0x164, 3}},
         {{3 * kBank + 0x10, 7, DataWhy::Unreached}, {5 * kBank + 0x10, 7, DataWhy::Unreached}}},
        {"the byte read from a place not known: no bank",
         Rom({{0x150, {0x7E,               // 0150 ld a,(hl): HL not known
                       0xF5, 0x33,         // 0151 push af ; inc sp
                       0xCD, 0x00, 0x02,   // 0153 call 0200
                       0x33,               // 0156 inc sp
                       0xCD, 0x10, 0x40,   // 0157 call 4010
                       0x3E, 0x03,         // 015A ld a,03
                       0xEA, 0x00, 0xC2,   // 015C ld (C200),a
                       0x18, 0xFE}},       // 015F jr $
              select, routine(3), routine(5)},
             8 * kBank, kMbc5),
         {{0x157, 3}, {0x15C, 3}},
         {{3 * kBank + 0x10, 7, DataWhy::Unreached}, {5 * kBank + 0x10, 7, DataWhy::Unreached}}},
    });
}

// Handlers handed to a routine that keeps them in RAM tables, with their
// bank pushed from a variable the program sets once to a constant: they are
// routines of that bank. A variable given two values names none.
TEST(CodeAnalysis, TakesHandlersInTheBankHandedWithThem)
{
    auto main = [](uint8_t otherValue) {
        return Piece{0x150, {0x21, 0xA1, 0xC0,   // 0150 ld hl,C0A1
                             0x36, 0x03,         // 0153 ld (hl),03: the bank of the handlers
                             0x21, 0x10, 0x40,   // 0155 ld hl,4010
                             0xE5,               // 0158 push hl
                             0x21, 0x20, 0x40,   // 0159 ld hl,4020
                             0xE5,               // 015C push hl
                             0x21, 0xA1, 0xC0,   // 015D ld hl,C0A1
                             0x7E,               // 0160 ld a,(hl)
                             0xF5, 0x33,         // 0161 push af ; inc sp
                             0xCD, 0x00, 0x02,   // 0163 call 0200: keeps them
                             0xE8, 0x05,         // 0166 add sp,5
                             0x3E, otherValue,   // 0168 ld a,n
                             0xEA, 0xA1, 0xC0,   // 016A ld (C0A1),a
                             0x18, 0xFE}};       // 016D jr $
    };
    const Piece keep = {0x200, {0xF8, 0x02,        // 0200 ldhl sp,#2
                                0x2A,              // 0202 ld a,(hl+): the bank
                                0xEA, 0x10, 0xC1,  // 0203 ld (C110),a
                                0x11, 0x00, 0xC1,  // 0206 ld de,C100
                                0x2A, 0x12, 0x13,  // 0209 ld a,(hl+) ; ld (de),a ; inc de: 4020
                                0x2A, 0x12, 0x13,  // 020C
                                0x2A, 0x12, 0x13,  // 020F 4010
                                0x2A, 0x12,        // 0212
                                0xC9}};            // 0214 ret
    auto routine = [](uint32_t at, uint8_t value) {  // ld a,n ; ld (C010),a ; inc a ; ret
        return Piece{at, {0x3E, value, 0xEA, 0x10, 0xC0, 0x3C, 0xC9}};
    };
    // Both handlers read as routines in banks 3 and 5.
    const std::vector<Piece> handlers = {routine(3 * kBank + 0x10, 1), routine(3 * kBank + 0x20, 2),
                                         routine(5 * kBank + 0x10, 3), routine(5 * kBank + 0x20, 4)};
    auto rom = [&](uint8_t otherValue) {
        std::vector<Piece> pieces = {main(otherValue), keep};
        pieces.insert(pieces.end(), handlers.begin(), handlers.end());
        return Rom(pieces, 8 * kBank, kMbc5);
    };
    auto at = [](uint32_t offset) {
        return std::vector<Ins>{{offset, 2}, {offset + 2, 3}, {offset + 5, 1}, {offset + 6, 1}};
    };
    CheckAll({
        {"the variable set to 3 only", rom(0x03), Plus(at(3 * kBank + 0x10), at(3 * kBank + 0x20)),
         {{5 * kBank + 0x10, 7, DataWhy::Unreached}, {5 * kBank + 0x20, 7, DataWhy::Unreached}}},
        {"the variable set to 3 and to 5", rom(0x05), {{0x163, 3}, {0x16A, 3}},
         {{3 * kBank + 0x10, 7, DataWhy::Unreached}, {3 * kBank + 0x20, 7, DataWhy::Unreached},
          {5 * kBank + 0x10, 7, DataWhy::Unreached}, {5 * kBank + 0x20, 7, DataWhy::Unreached}}},
    });
}

} // namespace
} // namespace tovik::analysis_test
