// The code/data analysis against what really runs: a cartridge that goes
// through a table of addresses, a bank switch and a table of jumps runs in
// mGBA, and every instruction start it executes must be a start in the map.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "analysis/code_analysis.h"
#include "tests/mgba_trace/cartridge.h"
#include "tests/support/mgba_trace.h"

namespace tovik {
namespace {

using namespace test::cartridge;

std::vector<uint8_t> TablesAndBanksRom()
{
    const std::vector<uint8_t> main = {
        0x3E, 0x01,        // 0150 ld a,1
        0xCD, 0x70, 0x01,  // 0152 call 0x0170     ; entry 1 of the address table
        0x3E, 0x02,        // 0155 ld a,2
        0xEA, 0x00, 0x20,  // 0157 ld (0x2000),a   ; select bank 2
        0xCD, 0x00, 0x40,  // 015A call 0x4000
        0x21, 0xB0, 0x01,  // 015D ld hl,0x01B0    ; a table of jp
        0x01, 0x03, 0x00,  // 0160 ld bc,3
        0x09,              // 0163 add hl,bc
        0xE9,              // 0164 jp hl           ; its entry 1
    };
    std::vector<uint8_t> rom = Cartridge(main, k64KiB);
    rom[kCartType] = 0x01;     // MBC1
    rom[kRomSizeCode] = 0x01;  // 64 KiB
    Place(rom, 0x170, {
        0x21, 0x80, 0x01,  // 0170 ld hl,0x0180
        0x87,              // 0173 add a,a
        0x5F,              // 0174 ld e,a
        0x16, 0x00,        // 0175 ld d,0
        0x19,              // 0177 add hl,de
        0x2A,              // 0178 ld a,(hl+)
        0x66,              // 0179 ld h,(hl)
        0x6F,              // 017A ld l,a
        0xE9,              // 017B jp hl
    });
    Place(rom, 0x180, {0x90, 0x01, 0xA0, 0x01});  // dw 0x0190, 0x01A0
    Place(rom, 0x190, {0xC9});                    // entry 0: ret
    Place(rom, 0x1A0, {0x00, 0xC9});              // entry 1: nop, ret
    Place(rom, 0x1B0, {0xC3, 0xC0, 0x01,          // jp 0x01C0
                       0xC3, 0xC4, 0x01});        // jp 0x01C4
    Place(rom, 0x1C0, {0xC9});
    Place(rom, 0x1C4, {0x18, 0xFE});              // jr 0x01C4
    // Bank 2, 0x4000: ld b,5; loop: dec b; jr nz,loop; ret
    Place(rom, 0x8000, {0x06, 0x05, 0x05, 0x20, 0xFD, 0xC9});
    return rom;
}

TEST(AnalysisRecall, EveryStartTheRomExecutesIsAStartInTheMap)
{
    const std::vector<uint8_t> rom = TablesAndBanksRom();
    trace::TraceOptions options;
    options.frames = 3;
    const std::vector<uint32_t> executed = trace::ExecutedStarts(rom, options);
    // The run itself, read off the bytes above: the test stands on it.
    const std::vector<uint32_t> expected = {
        0x100, 0x101, 0x150, 0x152, 0x155, 0x157, 0x15A, 0x15D, 0x160, 0x163,
        0x164, 0x170, 0x173, 0x174, 0x175, 0x177, 0x178, 0x179, 0x17A, 0x17B,
        0x1A0, 0x1A1, 0x1B3, 0x1C4, 0x8000, 0x8002, 0x8003, 0x8005,
    };
    ASSERT_EQ(executed, expected);

    const RomMap map = AnalyzeRom(rom, CodeHints{});
    for (uint32_t offset : executed)
        EXPECT_TRUE(map.IsStart(offset)) << std::hex << "executed at 0x" << offset;
}

} // namespace
} // namespace tovik
