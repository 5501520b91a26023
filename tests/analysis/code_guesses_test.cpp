// Addresses the program loads as values: data labels, or routines it
// registers, taken as code when they read as one.
#include "analysis/code_analysis.h"

#include <gtest/gtest.h>

#include "tests/analysis/analysis_cases.h"

namespace tovik::analysis_test {
namespace {

TEST(CodeAnalysis, AddressesLoadedAsValues)
{
    CheckAll({
        {"ld hl,nn on bytes that never run: a data label",
         Rom({{0x150, {0x21, 0x00, 0x02,    // 0150 ld hl,0200
                       0x7E,                // 0153 ld a,(hl)
                       0xC9}},              // 0154 ret
              {0x200, {0x3E, 0x01, 0xC9}}}),  // 0200 would read as ld a,01 ; ret
         {{0x150, 3}, {0x153, 1}, {0x154, 1}},
         {{0x200, 3}},
         {{0x200, LabelKind::Data}}},
        {"ld hl,nn on code: no label",
         Rom({{0x150, {0x21, 0x54, 0x01,    // 0150 ld hl,0154
                       0x00,                // 0153 nop
                       0xC9}}}),            // 0154 ret
         {{0x154, 1}},
         {},
         {{0x154, LabelKind::None}}},
        {"an address handed to a routine that keeps it is a routine",
         HandlerRegistered(),
         {{0x200, 2}, {0x202, 1}},
         {},
         {{0x200, LabelKind::Call}}},
        {"an address handed to a routine that reads through it is data",
         Rom({{0x150, {0x11, 0x00, 0x02,    // 0150 ld de,0200: a source
                       0xCD, 0x80, 0x01,    // 0153 call 0180: reads from it
                       0xC9}},              // 0156 ret
              {0x180, {0x1A,                // 0180 ld a,(de)
                       0xEA, 0x00, 0xC0,    // 0181 ld (C000),a
                       0xC9}},              // 0184 ret
              {0x200, {0x3E, 0x01, 0xC9}}}),  // 0200 would read as ld a,01 ; ret
         {{0x180, 1}},
         {{0x200, 3}},
         {{0x200, LabelKind::Data}}},
    });
}

// A copy into video RAM that holds a routine only guessed closes it to code
// (the tiles test in tile_copies_test); one whose source also holds code
// the program's own paths reach was misread, and closes nothing.
TEST(CodeAnalysis, CopiesOverGuessesAndOverTheProgramsOwnCode)
{
    // 0300: ld a,(hl+) ; ld (de),a ; inc de ; dec bc ; ld a,b ; or c ; jr nz,0300 ; ret
    const Piece copy = {0x300, {0x2A, 0x12, 0x13, 0x0B, 0x78, 0xB1, 0x20, 0xF8, 0xC9}};
    const Piece registers = {0x180, {0x7B, 0xEA, 0x00, 0xC0, 0x7A, 0xEA, 0x01, 0xC0, 0xC9}};  // keeps DE at C000
    const Piece handler = {0x200, {0x3E, 0x01, 0xC9}};                                       // ld a,01 ; ret
    auto entry = [](uint8_t sourceLow, uint8_t sourceHigh, uint8_t length) {
        return Piece{0x150, {0x21, sourceLow, sourceHigh,  // 0150 ld hl,source
                             0x11, 0x00, 0x80,             // 0153 ld de,8000
                             0x01, length, 0x00,           // 0156 ld bc,length
                             0xCD, 0x00, 0x03,             // 0159 call 0300
                             0x11, 0x00, 0x02,             // 015C ld de,0200: a handler
                             0xCD, 0x80, 0x01,             // 015F call 0180: registers it
                             0x18, 0xFE}};                 // 0162 jr $
    };
    const std::vector<Ins> program = {{0x150, 3}, {0x153, 3}, {0x156, 3}, {0x159, 3}, {0x15C, 3},
                                      {0x15F, 3}, {0x162, 2}, {0x180, 1}, {0x300, 1}, {0x308, 1}};
    CheckAll({
        {"the copy holds the guessed handler only: tiles",
         Rom({entry(0x00, 0x02, 0x20), registers, handler, copy}),
         program,
         {{0x200, 3}}},
        {"the copy runs from the header's end over the entry's code to the handler: code wins",
         Rom({entry(0x40, 0x01, 0xD0), registers, handler, copy}),
         Plus(program, {{0x200, 2}, {0x202, 1}}),
         {},
         {{0x200, LabelKind::Call}}},
    });
}

} // namespace
} // namespace tovik::analysis_test
