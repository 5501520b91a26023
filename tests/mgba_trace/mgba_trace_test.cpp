// The record of executed instruction starts, on small ROMs built here whose
// run is known instruction by instruction: each expected set below is read
// off the bytes placed, by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/mgba_trace/cartridge.h"
#include "tests/support/mgba_trace.h"
#include "tests/support/test_support.h"

namespace tovik {
namespace {

using trace::ExecutedStarts;
using trace::TraceOptions;
using namespace test::cartridge;

// Short runs: every ROM here settles into its last loop within a frame.
TraceOptions Frames(uint32_t frames, bool buttons = true)
{
    TraceOptions options;
    options.frames = frames;
    options.pressButtons = buttons;
    return options;
}

// Jumps over data, a call and its return, a branch not taken, and a halt
// that never ends (IME and IE off): the byte after the halt is fetched by
// no instruction and must not be recorded.
TEST(MgbaTrace, RecordsEachExecutedStartOfAStraightRun)
{
    const std::vector<uint8_t> code = {
        0xF3,              // 0150 di
        0xAF,              // 0151 xor a
        0xE0, 0xFF,        // 0152 ldh (0xFF),a   ; IE = 0
        0x18, 0x02,        // 0154 jr 0x0158
        0xDE, 0xAD,        // 0156 data
        0xCD, 0x60, 0x01,  // 0158 call 0x0160
        0x20, 0x05,        // 015B jr nz,0x0162   ; Z is set: not taken
        0x76,              // 015D halt
        0x3C,              // 015E inc a          ; never runs
        0x00,              // 015F
        0xC9,              // 0160 ret
    };
    const std::vector<uint8_t> rom = Cartridge(code);
    const std::vector<uint32_t> expected = {0x100, 0x101, 0x150, 0x151, 0x152, 0x154,
                                            0x158, 0x15B, 0x15D, 0x160};
    EXPECT_EQ(ExecutedStarts(rom, Frames(3)), expected);
}

// Code copied to RAM and called is not ROM; the interrupt vector is. The
// VBlank interrupt ends the halt, and its handler never returns: the
// address after the halt, where pc stood when the interrupt came, never runs.
TEST(MgbaTrace, SkipsCodeInRamAndFollowsAnInterrupt)
{
    const std::vector<uint8_t> code = {
        0x3E, 0xC9,        // 0150 ld a,0xC9
        0xEA, 0x00, 0xC0,  // 0152 ld (0xC000),a  ; ret, in WRAM
        0xCD, 0x00, 0xC0,  // 0155 call 0xC000
        0xAF,              // 0158 xor a
        0xE0, 0x0F,        // 0159 ldh (0x0F),a   ; IF = 0
        0x3C,              // 015B inc a
        0xE0, 0xFF,        // 015C ldh (0xFF),a   ; IE = VBlank
        0xFB,              // 015E ei
        0x76,              // 015F halt
        0x3C,              // 0160 inc a          ; never runs
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x18, 0xFE,        // 0168 jr 0x0168      ; IME is off from here on
    };
    std::vector<uint8_t> rom = Cartridge(code);
    Place(rom, 0x40, {0xC3, 0x68, 0x01});  // jp 0x0168
    const std::vector<uint32_t> expected = {0x040, 0x100, 0x101, 0x150, 0x152, 0x155, 0x158,
                                            0x159, 0x15B, 0x15C, 0x15E, 0x15F, 0x168};
    const trace::ExecutedRun run = trace::RecordRun(rom, Frames(5));
    ASSERT_EQ(run.starts, expected);

    // How each was first reached: the instruction before (in ROM or RAM),
    // and whether an interrupt came in between.
    struct Case {
        uint32_t start;
        trace::Origin origin;
    };
    const Case cases[] = {
        {0x100, {false, false, 0, -1}},       // where the run begins
        {0x101, {true, false, 0x100, 0x100}},
        {0x158, {true, false, 0xC000, -1}},   // the ret in WRAM
        {0x040, {true, true, 0x15F, 0x15F}},  // the halt, then the interrupt
        {0x168, {true, false, 0x040, 0x040}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        const size_t i = size_t(std::find(run.starts.begin(), run.starts.end(), c.start) - run.starts.begin());
        ASSERT_LT(i, run.origins.size());
        const trace::Origin& got = run.origins[i];
        EXPECT_EQ(got.known, c.origin.known);
        EXPECT_EQ(got.interrupt, c.origin.interrupt);
        EXPECT_EQ(got.pc, c.origin.pc);
        EXPECT_EQ(got.romOffset, c.origin.romOffset);
    }
}

// An address in 0x4000-0x7FFF counts in the bank selected when it ran:
// the same call target gives a different offset once bank 2 is selected.
TEST(MgbaTrace, CountsSwitchedBankCodeInItsBank)
{
    struct Mbc {
        const char* name;
        uint8_t cartType;
    };
    for (const Mbc& mbc : {Mbc{"MBC1", 0x01}, Mbc{"MBC5", 0x19}}) {
        SCOPED_TRACE(mbc.name);
        const std::vector<uint8_t> code = {
            0xCD, 0x00, 0x40,  // 0150 call 0x4000   ; bank 1, as at power-on
            0x3E, 0x02,        // 0153 ld a,2
            0xEA, 0x00, 0x20,  // 0155 ld (0x2000),a ; select bank 2
            0xCD, 0x01, 0x40,  // 0158 call 0x4001
            0x18, 0xFE,        // 015B jr 0x015B
        };
        std::vector<uint8_t> rom = Cartridge(code, k64KiB);
        rom[kCartType] = mbc.cartType;
        rom[kRomSizeCode] = 0x01;  // 64 KiB, 4 banks
        Place(rom, 0x4000, {0xC9});              // bank 1: ret
        Place(rom, 0x8000, {0xC9, 0x00, 0xC9});  // bank 2: ret (unused), nop, ret
        const std::vector<uint32_t> expected = {0x100, 0x101, 0x150, 0x153, 0x155, 0x158,
                                                0x15B, 0x4000, 0x8001, 0x8002};
        EXPECT_EQ(ExecutedStarts(rom, Frames(3)), expected);
    }
}

// The button script holds Start from the first frame: a ROM that waits for
// Start goes on with it, and waits forever without it.
TEST(MgbaTrace, ButtonScriptPressesStartFirst)
{
    const std::vector<uint8_t> code = {
        0x3E, 0x10,  // 0150 ld a,0x10
        0xE0, 0x00,  // 0152 ldh (0x00),a   ; read the action buttons
        0xF0, 0x00,  // 0154 ldh a,(0x00)
        0xCB, 0x5F,  // 0156 bit 3,a        ; Start, low when held
        0x20, 0xF6,  // 0158 jr nz,0x0150
        0x18, 0xFE,  // 015A jr 0x015A
    };
    const std::vector<uint8_t> rom = Cartridge(code);
    const std::vector<uint32_t> waiting = {0x100, 0x101, 0x150, 0x152, 0x154, 0x156, 0x158};
    std::vector<uint32_t> pressed = waiting;
    pressed.push_back(0x15A);
    EXPECT_EQ(ExecutedStarts(rom, Frames(3, true)), pressed);
    EXPECT_EQ(ExecutedStarts(rom, Frames(3, false)), waiting);
}

// The run stops at the step cap even when frames remain.
TEST(MgbaTrace, StopsAtTheStepCap)
{
    const std::vector<uint8_t> rom = Cartridge({0x00, 0x00, 0x18, 0xFC});
    TraceOptions options = Frames(1000);
    options.maxSteps = 3;  // nop at 0100, jp, nop at 0150
    EXPECT_EQ(ExecutedStarts(rom, options), (std::vector<uint32_t>{0x100, 0x101, 0x150}));
}

// Without the logo, mGBA sees no cartridge.
TEST(MgbaTrace, RefusesWhatIsNoGameBoyRom)
{
    EXPECT_THROW(ExecutedStarts(std::vector<uint8_t>(16, 0xFF)), std::runtime_error);
    EXPECT_THROW(ExecutedStarts(test::MakeRom(0x150, {0x18, 0xFE}, k32KiB)), std::runtime_error);
}

} // namespace
} // namespace tovik
