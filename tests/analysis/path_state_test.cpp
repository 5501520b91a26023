// What a path carries through the analysis: the bank it selects and the
// values it pushes and stores, seen in where its calls go, and its memory's
// rules one by one.
#include "analysis/code_analysis.h"

#include <gtest/gtest.h>

#include <set>

#include "analysis/trace/path_state.h"
#include "tests/analysis/analysis_cases.h"

namespace tovik::analysis_test {
namespace {

TEST(CodeAnalysis, FollowsBankSwitches)
{
    constexpr size_t k64K = 4 * kBank;  // banks 0-3
    CheckAll({
        {"a bank written, then called",
         Rom({{0x150, {0x3E, 0x03,          // 0150 ld a,03
                       0xEA, 0x00, 0x20,    // 0152 ld (2000),a: bank 3
                       0xCD, 0x00, 0x40,    // 0155 call 4000
                       0xC9}},              // 0158 ret
              {0xC000, {0xC9}}},            // 03:4000 ret
             k64K, kMbc5),
         {{0x150, 2}, {0x152, 3}, {0x155, 3}, {0x158, 1}, {0xC000, 1}},
         {{0x4000, 1}, {0x8000, 1}},
         {{0xC000, LabelKind::Call}},
         {{0x155, 3}}},
        {"MBC5: bit 8 written at 3000 keeps the low bits",
         Rom({{0x150, {0x3E, 0x02,          // 0150 ld a,02
                       0xEA, 0x00, 0x21,    // 0152 ld (2100),a: bank 2
                       0xAF,                // 0155 xor a
                       0xEA, 0x00, 0x30,    // 0156 ld (3000),a: bit 8 clear
                       0xCD, 0x00, 0x40,    // 0159 call 4000
                       0xC9}},              // 015C ret
              {0x8000, {0xC9}}},            // 02:4000 ret
             k64K, kMbc5),
         {{0x159, 3}, {0x15C, 1}, {0x8000, 1}},
         {{0x4000, 1}, {0xC000, 1}},
         {},
         {{0x159, 2}}},
        {"bank 1 at power-on",
         Rom({{0x150, {0xCD, 0x00, 0x40,    // 0150 call 4000
                       0xC9}},              // 0153 ret
              {0x4000, {0xC9}}},            // 01:4000 ret
             k64K, kMbc5),
         {{0x150, 3}, {0x153, 1}, {0x4000, 1}},
         {{0x8000, 1}, {0xC000, 1}},
         {},
         {{0x150, 1}}},
        {"a bank computed by swap and shift",
         Rom({{0x150, {0x3E, 0x60,          // 0150 ld a,60
                       0xCB, 0x37,          // 0152 swap a: 06
                       0xCB, 0x3F,          // 0154 srl a: 03
                       0xEA, 0x00, 0x20,    // 0156 ld (2000),a
                       0xCD, 0x00, 0x40,    // 0159 call 4000
                       0xC9}},              // 015C ret
              {0xC000, {0xC9}}},            // 03:4000 ret
             k64K, kMbc5),
         {{0x159, 3}, {0x15C, 1}, {0xC000, 1}},
         {{0x4000, 1}, {0x8000, 1}},
         {},
         {{0x159, 3}}},
        {"a bank computed by rlca and cpl",
         Rom({{0x150, {0x3E, 0x7E,          // 0150 ld a,7E
                       0x07,                // 0152 rlca: FC
                       0x2F,                // 0153 cpl: 03
                       0xEA, 0x00, 0x20,    // 0154 ld (2000),a
                       0xCD, 0x00, 0x40,    // 0157 call 4000
                       0xC9}},              // 015A ret
              {0xC000, {0xC9}}},            // 03:4000 ret
             k64K, kMbc5),
         {{0x157, 3}, {0x15A, 1}, {0xC000, 1}},
         {{0x4000, 1}, {0x8000, 1}},
         {},
         {{0x157, 3}}},
        {"a bank not known stays unresolved from bank 0",
         Rom({{0x150, {0xFA, 0x00, 0xC0,    // 0150 ld a,(C000): not known
                       0xEA, 0x00, 0x20,    // 0153 ld (2000),a
                       0xCD, 0x00, 0x40,    // 0156 call 4000
                       0xC9}},              // 0159 ret
              {0x4000, {0xC9}},             // 01:4000 ret
              {0x8000, {0xC9}},             // 02:4000 ret
              {0xC000, {0xC9}}},            // 03:4000 ret
             k64K, kMbc5),
         {{0x156, 3}, {0x159, 1}},
         {{0x4000, 1}, {0x8000, 1}, {0xC000, 1}},
         {},
         {{0x156, -1}}},
        {"code in a switchable bank sees itself at 4000",
         Rom({{0x150, {0x3E, 0x02,          // 0150 ld a,02
                       0xEA, 0x00, 0x20,    // 0152 ld (2000),a
                       0xC3, 0x00, 0x40}},  // 0155 jp 4000
              {0x8000, {0xCD, 0x10, 0x40,   // 02:4000 call 4010
                        0xC9}},             // 02:4003 ret
              {0x4010, {0xC9}},             // 01:4010 ret
              {0x8010, {0xC9}},             // 02:4010 ret
              {0xC010, {0xC9}}},            // 03:4010 ret
             k64K, kMbc5),
         {{0x8000, 3}, {0x8003, 1}, {0x8010, 1}},
         {{0x4010, 1}, {0xC010, 1}},
         {{0x8000, LabelKind::Jp}, {0x8010, LabelKind::Call}},
         {{0x155, 2}, {0x8000, 2}}},
        {"two banks: no MBC, 4000 is always bank 1",
         Rom({{0x150, {0x3E, 0x03,          // 0150 ld a,03
                       0xEA, 0x00, 0x20,    // 0152 ld (2000),a: no MBC to hear it
                       0xCD, 0x00, 0x40,    // 0155 call 4000
                       0xC9}},              // 0158 ret
              {0x4000, {0xC9}}},            // 01:4000 ret
             2 * kBank, kMbc5),
         {{0x155, 3}, {0x4000, 1}},
         {},
         {},
         {{0x155, 1}}},
    });
}

TEST(CodeAnalysis, KeepsWhatThePathPushedAndStored)
{
    constexpr size_t k64K = 4 * kBank;  // banks 0-3
    CheckAll({
        {"a bank number stored in HRAM and read back",
         Rom({{0x150, {0x3E, 0x03,          // 0150 ld a,03
                       0xE0, 0x80,          // 0152 ldh (80),a
                       0xAF,                // 0154 xor a
                       0xF0, 0x80,          // 0155 ldh a,(80): 03
                       0xEA, 0x00, 0x20,    // 0157 ld (2000),a
                       0xCD, 0x00, 0x40,    // 015A call 4000
                       0xC9}},              // 015D ret
              {0xC000, {0xC9}}},            // 03:4000 ret
             k64K, kMbc5),
         {{0x15A, 3}, {0x15D, 1}, {0xC000, 1}},
         {{0x4000, 1}, {0x8000, 1}},
         {},
         {{0x15A, 3}}},
        {"what was stored is not known after a call",
         Rom({{0x150, {0x3E, 0x03,          // 0150 ld a,03
                       0xEA, 0x00, 0xC0,    // 0152 ld (C000),a
                       0xCD, 0x80, 0x01,    // 0155 call 0180: may store there
                       0xFA, 0x00, 0xC0,    // 0158 ld a,(C000)
                       0xEA, 0x00, 0x20,    // 015B ld (2000),a
                       0xCD, 0x00, 0x40,    // 015E call 4000
                       0xC9}},              // 0161 ret
              {0x180, {0xC9}},              // 0180 ret
              {0xC000, {0xC9}}},            // 03:4000 ret
             k64K, kMbc5),
         {{0x15E, 3}, {0x161, 1}},
         {{0xC000, 1}},
         {},
         {{0x15E, -1}}},
        {"an address pushed before a call and popped after it",
         Rom({{0x150, {0x21, 0x70, 0x01,   // 0150 ld hl,0170
                       0xE5,               // 0153 push hl
                       0xCD, 0x60, 0x01,   // 0154 call 0160
                       0xE1,               // 0157 pop hl: 0170
                       0xE9}},             // 0158 jp (hl)
              {0x160, {0x21, 0x00, 0x00,   // 0160 ld hl,0000
                       0xC9}},             // 0163 ret
              {0x170, {0x3E, 0x01,         // 0170 ld a,01
                       0xC9}}}),           // 0172 ret
         {{0x157, 1}, {0x158, 1}, {0x170, 2}, {0x172, 1}},
         {},
         {{0x170, LabelKind::Jp}}},
    });
}

// A path's memory on an MBC5 cartridge of 64 banks.
struct PathMemoryTest : ::testing::Test {
    BankController banks{kMbc5, 64 * kBank};
    StoredWords words;
    PathState state;
    PathMemory memory{banks, words, state};
};

TEST_F(PathMemoryTest, AStoreToTheBankRegisterSelectsABank)
{
    memory.Store(0x2000, Value::Of(0x21));
    EXPECT_EQ(state.selected, 0x21);
    memory.Store(0x3000, Value::Of(0x01));  // bit 8: 0x121, past the 64 banks
    EXPECT_EQ(state.selected, 0x21);
    memory.Store(0x2100, Value{});
    EXPECT_EQ(state.selected, -1);
}

TEST_F(PathMemoryTest, ABytePutInWorkRamIsReadBackUntilForgotten)
{
    memory.Store(0xFF80, Value::Of(0x05));
    memory.Store(0xC123, Value::Of(0x07));
    EXPECT_EQ(memory.Load(0xFF80), Value::Of(0x05));
    EXPECT_EQ(memory.Load(0xC123), Value::Of(0x07));
    memory.Store(0xC123, Value{});  // a value not known replaces it
    EXPECT_EQ(memory.Load(0xC123), Value{});
    EXPECT_EQ(memory.Load(0xFF80), Value::Of(0x05));
    memory.Store(0x8000, Value::Of(0x01));  // video RAM: work RAM untouched
    EXPECT_EQ(memory.Load(0xFF80), Value::Of(0x05));
    memory.Store(0xE123, Value::Of(0x01));  // the echo of work RAM: anything may have changed
    EXPECT_EQ(memory.Load(0xFF80), Value{});

    memory.Store(0xC000, Value::Of(0x05));
    memory.Store(std::nullopt, Value::Of(0x01));  // through an address not known
    EXPECT_EQ(memory.Load(0xC000), Value{});
}

// A pushed word is only an argument until the routine called is seen to
// store it: the tracer decides, not the path's memory.
TEST_F(PathMemoryTest, WordsAssembledInRamAreHeardOf)
{
    memory.Store(0xC000, Value::Of(0x34));
    memory.Store(0xC001, Value::Of(0x12));  // high after low: 0x1234
    memory.Store(0xC011, Value::Of(0x56));  // nothing known below it
    memory.Push(Value::Of(0x45), Value::Of(0x67));
    memory.Push(Value::Of(0x01), Value{});
    EXPECT_EQ(words.Words(), (std::set<uint16_t>{0x1234}));
}

TEST_F(PathMemoryTest, PopsTakeTheLatestPushesAndForgetTheOldest)
{
    for (uint8_t n = 0; n < 20; ++n)
        memory.Push(Value::Of(0), Value::Of(n));
    for (int n = 19; n >= 4; --n)  // the last 16 kept
        EXPECT_EQ(memory.Pop()[1], Value::Of(uint8_t(n)));
    EXPECT_EQ(memory.Pop()[1], Value{});  // pushed before the routine began
}

} // namespace
} // namespace tovik::analysis_test
