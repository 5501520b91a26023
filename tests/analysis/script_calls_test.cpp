// A script interpreter: a step routine that indexes a table of handlers
// (address, bank, argument count) by an opcode read through a pointer in
// RAM and pushes the argument bytes one at a time; one handler far-calls
// the bank and address among them. Script bytes in data that call a clean
// routine so make it code; anything less stays data.
#include "analysis/code_analysis.h"

#include <gtest/gtest.h>

#include "tests/analysis/analysis_cases.h"

namespace tovik::analysis_test {
namespace {

constexpr uint32_t kRoutine = kBank + 0x500;  // 01:4500
constexpr uint32_t kScript = kBank + 0x100;   // 01:4100

// How the step routine finds an opcode's entry: hl = opcode * 4, then
// `index` (the first two bytes add hl,hl twice), ld de,table ; add hl,de,
// then `read`, which takes the entry through hl (count to C, the address
// to B and D, the bank to the bank controller) and ends with pop hl.
// Read down from opcode*4 - 1 the first entry is opcode 1's; read up from
// opcode*4, opcode 0's.
const std::vector<uint8_t> kIndexDown = {0x29, 0x29, 0x2B};  // add hl,hl ; add hl,hl ; dec hl
const std::vector<uint8_t> kReadDown = {
    0x3A, 0x4F,                    // ld a,(hl-) ; ld c,a: the count
    0x3A, 0xEA, 0x00, 0x20,        // ld a,(hl-) ; ld (2000),a: the bank
    0x3A, 0x47, 0x7E,              // ld a,(hl-) ; ld b,a ; ld a,(hl): the address
    0xE1, 0x57};                   // pop hl ; ld d,a
const std::vector<uint8_t> kIndexUp = {0x29, 0x29};
const std::vector<uint8_t> kReadUp = {
    0x2A, 0x57, 0x2A, 0x47,        // ld a,(hl+) ; ld d,a ; ld a,(hl+) ; ld b,a: the address
    0x2A, 0xEA, 0x00, 0x20,        // ld a,(hl+) ; ld (2000),a: the bank
    0x4E, 0xE1};                   // ld c,(hl): the count ; pop hl

struct Engine {
    std::vector<uint8_t> index = kIndexDown, read = kReadDown;
    uint8_t farHelperWrites = 0x20;  // the high byte of where the far-call helper writes E: the bank controller
    std::vector<uint8_t> pushes = {0x2A, 0xF5, 0x33};  // ld a,(hl+) ; push af ; inc sp
    std::vector<uint8_t> script;
};

// Bank 0: the entry calls the step routine and every handler; the table at
// 0600 has nine entries, the second the far call with 3 argument bytes.
// Bank 1: the other handlers at 4060, `script` at 4100 and a clean routine
// at 4500. Four banks.
std::vector<uint8_t> Interpreter(const Engine& e)
{
    // Bank 1 is in place until a call selects another.
    std::vector<uint8_t> entry;
    for (uint8_t i = 0; i < 8; ++i)  // 0150 call 4060+i: the handlers in bank 1
        entry.insert(entry.end(), {0xCD, uint8_t(0x60 + i), 0x40});
    entry.insert(entry.end(), {0xCD, 0x40, 0x02,   // call 0240: the far-call handler
                               0x11, 0x00, 0xC0,   // ld de,C000: the script pointer
                               0xCD, 0x00, 0x02,   // call 0200: step
                               0x18, 0xFE});       // jr $
    std::vector<uint8_t> step = {
        0x1A, 0x6F, 0x13, 0x1A, 0x67,  // 0200 hl = the script pointer at (de)
        0x2A, 0xE5,                    // 0205 ld a,(hl+) ; push hl: the opcode
        0x6F, 0x26, 0x00};             // 0207 ld l,a ; ld h,00
    step.insert(step.end(), e.index.begin(), e.index.end());
    step.insert(step.end(), {0x11, 0x00, 0x06,     // ld de,0600
                             0x19});               // add hl,de
    step.insert(step.end(), e.read.begin(), e.read.end());
    step.insert(step.end(), e.pushes.begin(), e.pushes.end());  // the argument bytes
    step.insert(step.end(), {0x0D, 0x20, uint8_t(0xFD - e.pushes.size()),  // dec c ; jr nz,(the pushes)
                             0x60, 0x6A, 0xE9});                             // ld h,b ; ld l,d ; jp hl
    const std::vector<uint8_t> farHandler = {
        0xF8, 0x02,              // 0240 ld hl,sp+2: the bytes under the return address
        0x2A, 0x5F,              // 0242 ld a,(hl+) ; ld e,a: the script's third byte
        0x2A, 0x66, 0x6F,        // 0244 ld a,(hl+) ; ld h,(hl) ; ld l,a: its second and first
        0xCD, 0x50, 0x02,        // 0247 call 0250
        0xC9};                   // 024A ret
    const std::vector<uint8_t> farHelper = {0x7B, 0xEA, 0x00, e.farHelperWrites,  // 0250 ld a,e ; ld (2000),a
                                            0xE9};                                 // 0254 jp hl
    std::vector<uint8_t> table = {0x60, 0x40, 0x01, 0x01,   // 1: 01:4060, 1 byte
                                  0x40, 0x02, 0x00, 0x03,   // 2: 00:0240, 3 bytes
                                  0x61, 0x40, 0x01, 0x00,   // 3: 01:4061, none
                                  0x62, 0x40, 0x01, 0x02};  // 4: 01:4062, 2 bytes
    for (uint8_t i = 3; i < 8; ++i)                         // 5-9: 01:4063-4067, 1 byte
        table.insert(table.end(), {uint8_t(0x60 + i), 0x40, 0x01, 0x01});
    table.insert(table.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    const std::vector<uint8_t> routine = {0x3E, 0x01,         // 4500 ld a,01
                                          0xEA, 0x00, 0xC1,   // 4502 ld (C100),a
                                          0x3C,               // 4505 inc a
                                          0xEA, 0x01, 0xC1,   // 4506 ld (C101),a
                                          0xC9};              // 4509 ret
    return Rom({{0x150, entry}, {0x200, step}, {0x240, farHandler}, {0x250, farHelper},
                {0x600, table}, {kBank + 0x60, Filled(0xC9, 8)}, {kScript, e.script}, {kRoutine, routine}},
               4 * kBank, kMbc5);
}

// Opcode 2 calling 01:4500 (its address high byte first, then the bank),
// then opcodes 4 (2 bytes) and 3 (none), with the first entry opcode 1's.
const std::vector<uint8_t> kCallingScript = {0x02, 0x45, 0x00, 0x01, 0x04, 0x10, 0x20, 0x03};
// The same with the first entry opcode 0's.
const std::vector<uint8_t> kCallingFromZero = {0x01, 0x45, 0x00, 0x01, 0x03, 0x10, 0x20, 0x02};

const std::vector<Ins> kRoutineCode = {{kRoutine, 2}, {kRoutine + 2, 3}, {kRoutine + 5, 1},
                                       {kRoutine + 6, 3}, {kRoutine + 9, 1}};

TEST(CodeAnalysis, RoutinesFarCalledByScripts)
{
    Engine calls{.script = kCallingScript};
    Engine noOpcodesAfter{.script = {0x02, 0x45, 0x00, 0x01, 0xFF, 0xFF}};
    Engine missingBank{.script = {0x02, 0x45, 0x00, 0x05, 0x04, 0x10, 0x20, 0x03}};
    Engine notFar = calls;
    notFar.farHelperWrites = 0xC0;  // ld (C000),a: no bank chosen
    Engine fromZero{.index = kIndexUp, .read = kReadUp, .script = kCallingFromZero};
    Engine fromZeroMisnumbered = fromZero;
    fromZeroMisnumbered.script = kCallingScript;  // its opcode 2 takes no bytes
    Engine inOrder = calls;
    inOrder.pushes = {0x2A, 0xF5};  // ld a,(hl+) ; push af: not a byte at a time
    const std::vector<DataBytes> untouched = {{kRoutine, 10, DataWhy::Unreached}};
    CheckAll({
        {"a far call in script bytes: the routine is code", Interpreter(calls), kRoutineCode,
         {{kScript, 8}}, {{kRoutine, LabelKind::Call}}},
        {"the table read up from opcode 0", Interpreter(fromZero), kRoutineCode, {{kScript, 8}},
         {{kRoutine, LabelKind::Call}}},
        {"opcodes numbered from 1 on a table that starts at 0", Interpreter(fromZeroMisnumbered), {}, untouched},
        {"no opcodes of the table after it: not a script", Interpreter(noOpcodesAfter), {}, untouched},
        {"a bank the ROM does not have", Interpreter(missingBank), {}, untouched},
        {"the handler's helper selects no bank", Interpreter(notFar), {}, untouched},
        {"arguments not pushed a byte at a time: their order is not known", Interpreter(inOrder), {}, untouched},
    });
}

} // namespace
} // namespace tovik::analysis_test
