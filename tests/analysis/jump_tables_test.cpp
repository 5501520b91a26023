// Tables the program jumps through, read entry by entry.
#include "analysis/code_analysis.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "tests/analysis/analysis_cases.h"

namespace tovik::analysis_test {
namespace {

// Three handlers for the tables below: 0180, 0188, 0190 ld a,n ; ret.
const Piece kHandlers[] = {{0x180, {0x3E, 0x01, 0xC9}}, {0x188, {0x3E, 0x02, 0xC9}}, {0x190, {0x3E, 0x03, 0xC9}}};

std::vector<Piece> WithHandlers(std::vector<Piece> pieces)
{
    pieces.insert(pieces.end(), std::begin(kHandlers), std::end(kHandlers));
    return pieces;
}

const std::vector<Ins> kHandlerCode = {{0x180, 2}, {0x182, 1}, {0x188, 2}, {0x18A, 1}, {0x190, 2}, {0x192, 1}};
const std::vector<Mark> kHandlerLabels = {{0x180, LabelKind::Jp}, {0x188, LabelKind::Jp}, {0x190, LabelKind::Jp}};


TEST(CodeAnalysis, ReadsJumpTables)
{
    CheckAll({
        {"a table after a call to a routine that pops its return address",
         Rom({{0x150, {0xFA, 0x00, 0xC0,    // 0150 ld a,(C000): the index
                       0xCD, 0x80, 0x01,    // 0153 call 0180
                       0x60, 0x01,          // 0156 dw 0160
                       0x70, 0x01,          // 0158 dw 0170
                       0x3E, 0x03,          // 015A ld a,03: reached from 0162 only
                       0xC9}},              // 015C ret
              {0x160, {0x3E, 0x01,          // 0160 ld a,01
                       0xC3, 0x5A, 0x01}},  // 0162 jp 015A
              {0x170, {0x3E, 0x02,          // 0170 ld a,02
                       0xC9}},              // 0172 ret
              {0x180, {0xE1,                // 0180 pop hl: the table's address
                       0x87,                // 0181 add a,a
                       0x5F,                // 0182 ld e,a
                       0x16, 0x00,          // 0183 ld d,00
                       0x19,                // 0185 add hl,de
                       0x2A,                // 0186 ld a,(hl+)
                       0x66,                // 0187 ld h,(hl)
                       0x6F,                // 0188 ld l,a
                       0xE9}}}),            // 0189 jp (hl)
         {{0x153, 3}, {0x15A, 2}, {0x15C, 1}, {0x160, 2}, {0x162, 3}, {0x170, 2}, {0x172, 1}, {0x180, 1}, {0x189, 1}},
         {{0x156, 4, DataWhy::PointerTable}},
         {{0x156, LabelKind::Data}, {0x160, LabelKind::Jp}, {0x170, LabelKind::Jp}, {0x15A, LabelKind::Jp}}},
        {"ld hl,table + index, then jp (hl) through a pointer",
         Rom(WithHandlers({{0x150, {0xFA, 0x00, 0xC0,    // 0150 ld a,(C000)
                                    0x87,                // 0153 add a,a
                                    0x5F,                // 0154 ld e,a
                                    0x16, 0x00,          // 0155 ld d,00
                                    0x21, 0x70, 0x01,    // 0157 ld hl,0170
                                    0x19,                // 015A add hl,de
                                    0x2A,                // 015B ld a,(hl+)
                                    0x66,                // 015C ld h,(hl)
                                    0x6F,                // 015D ld l,a
                                    0xE9,                // 015E jp (hl)
                                    0x3E, 0x09}},        // 015F ld a,09
                           {0x170, {0x80, 0x01,          // 0170 dw 0180
                                    0x88, 0x01,          // 0172 dw 0188
                                    0x90, 0x01}}})),     // 0174 dw 0190; 0176 dw 0000: nops, not a handler
         Plus({{0x157, 3}, {0x15E, 1}}, kHandlerCode),
         {{0x15F, 2}, {0x170, 6, DataWhy::PointerTable}, {0x176, 2, DataWhy::Unreached}, {0x0000, 3}},
         Plus({{0x170, LabelKind::Data}}, kHandlerLabels)},
        {"a switch: a table of jp after jp (hl)",
         Rom(WithHandlers({{0x150, {0xFA, 0x00, 0xC0,    // 0150 ld a,(C000)
                                    0x4F,                // 0153 ld c,a
                                    0x87,                // 0154 add a,a
                                    0x81,                // 0155 add a,c: index * 3
                                    0x5F,                // 0156 ld e,a
                                    0x16, 0x00,          // 0157 ld d,00
                                    0x21, 0x60, 0x01,    // 0159 ld hl,0160
                                    0x19,                // 015C add hl,de
                                    0xE9}},              // 015D jp (hl)
                           {0x160, {0xC3, 0x80, 0x01,    // 0160 jp 0180
                                    0xC3, 0x88, 0x01,    // 0163 jp 0188
                                    0xC3, 0x90, 0x01,    // 0166 jp 0190
                                    0x3E, 0x04}}})),     // 0169 ld a,04: not a jp, the table ends
         Plus({{0x15D, 1}, {0x160, 3}, {0x163, 3}, {0x166, 3}}, kHandlerCode),
         {{0x169, 2}},
         Plus({{0x160, LabelKind::Jp}}, kHandlerLabels)},
        {"a switch: a table of jr after jp (hl)",
         Rom(WithHandlers({{0x150, {0xFA, 0x00, 0xC0,    // 0150 ld a,(C000)
                                    0x87,                // 0153 add a,a: index * 2
                                    0x5F,                // 0154 ld e,a
                                    0x16, 0x00,          // 0155 ld d,00
                                    0x21, 0x60, 0x01,    // 0157 ld hl,0160
                                    0x19,                // 015A add hl,de
                                    0xE9}},              // 015B jp (hl)
                           {0x160, {0x18, 0x1E,          // 0160 jr 0180
                                    0x18, 0x24,          // 0162 jr 0188
                                    0x18, 0x2A,          // 0164 jr 0190
                                    0x3E, 0x04}}})),     // 0166 ld a,04: not a jr, the table ends
         Plus({{0x160, 2}, {0x162, 2}, {0x164, 2}}, kHandlerCode),
         {{0x166, 2}}},
    });
}

} // namespace
} // namespace tovik::analysis_test
