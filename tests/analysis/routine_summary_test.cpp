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

} // namespace
} // namespace tovik::analysis_test
