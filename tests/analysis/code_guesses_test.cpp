// Addresses the program loads as values: data labels, or routines it
// registers, taken as code when they read as one.
#include "analysis/code_analysis.h"

#include <algorithm>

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

namespace tovik::analysis_test {
namespace {

// A loader that reads a record's bank and address by one index from a
// table of banks and the table of addresses right after it (bank 1's
// 4000 and 4003), selects the bank and calls the word at the record's
// second byte through a call-HL helper; and a dispatcher that calls
// through a table of words it indexes, where texts sit between the
// routines (bank 1's 410D). `banks` are the table's banks; `page` the
// high byte of the tables' page the loader names.
std::vector<uint8_t> IndexedTables(std::vector<uint8_t> banks, uint8_t page, std::vector<uint8_t> firstHandler)
{
    const std::vector<uint8_t> loader = {
        0x3E, 0x01,              // 0150 ld a,01
        0xCD, 0x00, 0x02,        // 0152 call 0200: selects bank 1
        0xCD, 0x00, 0x41,        // 0155 call 4100: the dispatcher
        0xFA, 0x00, 0xC0,        // 0158 ld a,(C000): the index
        0x5F,                    // 015B ld e,a
        0x26, page,              // 015C ld h,page
        0x6F,                    // 015E ld l,a
        0x46,                    // 015F ld b,(hl): the record's bank
        0x7B, 0x87,              // 0160 ld a,e ; add a,a
        0xC6, 0x03, 0x6F,        // 0162 add a,03 ; ld l,a
        0xCE, page, 0x95, 0x67,  // 0165 adc a,page ; sub l ; ld h,a
        0x2A, 0x66, 0x6F,        // 0169 ld a,(hl+) ; ld h,(hl) ; ld l,a: the record
        0x78,                    // 016C ld a,b
        0xCD, 0x00, 0x02,        // 016D call 0200: selects its bank
        0x23,                    // 0170 inc hl
        0x2A, 0x66, 0x6F,        // 0171 ld a,(hl+) ; ld h,(hl) ; ld l,a: its handler
        0xCD, 0x00, 0x03,        // 0174 call 0300: calls HL
        0x18, 0xFE};             // 0177 jr $
    std::vector<uint8_t> tables = banks;
    for (uint8_t high : {0x50, 0x50, 0x51})
        tables.insert(tables.end(), {0x00, high});
    return Rom({{0x150, loader},
                {0x200, {0xEA, 0x00, 0x20, 0xC9}},  // 0200 ld (2000),a ; ret
                {0x300, {0xE9}},                    // 0300 jp hl
                {0x4000, tables},
                {0x4100, {0xFA, 0x01, 0xC0,         // 01:4100 ld a,(C001)
                          0x87, 0xC6, 0x0D, 0x6F,   // 01:4103 add a,a ; add a,0D ; ld l,a
                          0x26, 0x41,               // 01:4107 ld h,41
                          0x2A, 0x66, 0x6F,         // 01:4109 ld a,(hl+) ; ld h,(hl) ; ld l,a
                          0xE9,                     // 01:410C jp hl
                          0x00, 0x70, 0x00, 0x42,   // 01:410D a text, a routine,
                          0x10, 0x70, 0x10, 0x42,   //         a text, a routine,
                          0x34, 0x12}},             //         no address of the bank: the end
                {0x4200, {0x3E, 0x01, 0xEA, 0x02, 0xC1, 0xAF, 0xC9}},  // ld a,01 ; ld (C102),a ; xor a ; ret
                {0x4210, {0x21, 0x03, 0xC1, 0x36, 0x02, 0x23, 0xC9}},  // ld hl,C103 ; ld (hl),02 ; inc hl ; ret
                {0x7000, {'H', 'E', 'L', 'L', 'O', ' ', 'W', 'O', 'R', 'L', 'D', 0x00}},
                {0x7010, {'G', 'O', 'O', 'D', 'B', 'Y', 'E', ' ', 'N', 'O', 'W', 0x00}},
                {0x9000, {0x80, 0x00, 0x60, 0xFF}},  // 02:5000 a record: its handler 02:6000
                {0x9100, {0x81, 0x20, 0x60, 0xFF}},  // 02:5100 handler 02:6020
                {0xD000, {0x80, 0x00, 0x60, 0xFF}},  // 03:5000 handler 03:6000
                {0xA000, firstHandler},
                {0xA020, {0x21, 0x00, 0xC2, 0x36, 0x07, 0x23, 0xC9}},  // ld hl,C200 ; ld (hl),07 ; inc hl ; ret
                {0xE000, {0x3E, 0x09, 0xEA, 0x01, 0xC1, 0xAF, 0xC9}}},  // ld a,09 ; ld (C101),a ; xor a ; ret
               4 * kBank, kMbc5);
}

const std::vector<uint8_t> kHandler = {0x3E, 0x05, 0xEA, 0x00, 0xC1, 0xAF, 0xC9};  // ld a,05 ; ld (C100),a ; xor a ; ret
const std::vector<Ins> kHandlers = {{0xA000, 2}, {0xA002, 3}, {0xA005, 1}, {0xA006, 1},
                                    {0xA020, 3}, {0xA023, 2}, {0xA025, 1}, {0xE000, 2}, {0xE006, 1}};
const std::vector<Ins> kDispatched = {{0x4200, 2}, {0x4206, 1}, {0x4210, 3}, {0x4216, 1}};

TEST(CodeAnalysis, RoutinesNamedByTablesReadByAnIndex)
{
    const std::vector<DataBytes> handlersData = {{0xA000, 7}, {0xA020, 7}, {0xE000, 7}};
    CheckAll({
        {"the handlers of each record, in its own bank, and the routines among the texts",
         IndexedTables({0x02, 0x03, 0x02}, 0x40, kHandler),
         Plus(Plus({{0x15F, 1}, {0x174, 3}}, kHandlers), kDispatched),
         {{0x4000, 9}, {0x410D, 10}, {0x7000, 12}, {0x9000, 4}, {0x9100, 4}, {0xD000, 4}},
         {{0xA000, LabelKind::Call}, {0xE000, LabelKind::Call}, {0x4200, LabelKind::Call}}},
        {"a bank byte past the ROM's banks: no table of records",
         IndexedTables({0x02, 0x07, 0x02}, 0x40, kHandler),
         kDispatched,
         handlersData},
        {"tables on a page the loader does not read: no records",
         IndexedTables({0x02, 0x03, 0x02}, 0x42, kHandler),
         kDispatched,
         handlersData},
        {"a handler's bytes that do not read as a routine stay data, the others are taken",
         IndexedTables({0x02, 0x03, 0x02}, 0x40, {0x3E, 0x05, 0xFF, 0xFF, 0xFF}),
         {{0xA020, 3}, {0xE000, 2}},
         {{0xA000, 5}}},
    });
}

TEST(CodeAnalysis, ARecordsWordIntoAnInstructionNamesNoHandler)
{
    // 02:5100's word names 02:6041, which the ld de,nn opening at 02:6040 runs over.
    std::vector<uint8_t> rom = IndexedTables({0x02, 0x03, 0x02}, 0x40, kHandler);
    rom[0x9101] = 0x41;
    rom[0xA040] = 0x11;
    std::copy(kHandler.begin(), kHandler.end(), rom.begin() + 0xA041);
    Check({"the middle of an instruction", rom, {{0xA000, 2}, {0xE000, 2}}, {{0xA040, 8}, {0xA020, 7}}});
}

TEST(CodeAnalysis, RoutinesAmongATablesPointersNeedTwo)
{
    std::vector<uint8_t> rom = IndexedTables({0x02, 0x03, 0x02}, 0x40, kHandler);
    rom[0x4113] = 0x20, rom[0x4114] = 0x70;  // the second routine's entry now names a text
    rom[0x7020] = 'A', rom[0x7021] = 'G', rom[0x7022] = 'A', rom[0x7023] = 'I', rom[0x7024] = 'N', rom[0x7025] = '!';
    Check({"one routine among texts: no table", rom, kHandlers, {{0x4200, 7}, {0x4210, 7}}});
}

} // namespace
} // namespace tovik::analysis_test
