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

} // namespace
} // namespace tovik::analysis_test
