// The run in mGBA: what it records of a small cartridge, that it repeats
// itself, and that it stops on a crashed CPU keeping what it saw.
#include <gtest/gtest.h>

#include <algorithm>

#include "emulator/emulation.h"
#include "emulator/game_run.h"
#include "tests/emulator/run_rom.h"

namespace tovik::emulator {
namespace {

using namespace tovik::test;

GameRun Play(const std::vector<uint8_t>& rom, uint32_t frames)
{
    RunOptions options;
    options.frames = frames;
    return RunGame(rom, options);
}

bool Has(const GameRun& run, uint32_t offset, uint8_t flag)
{
    return (run.hints.flags.at(offset) & flag) != 0;
}

TEST(GameRun, RecordsWhatRanWasReadWasCopiedAndWasShown)
{
    const std::vector<uint8_t> rom = RunRom();
    const GameRun run = Play(rom, 10);
    EXPECT_EQ(run.end, RunEnd::Completed);
    EXPECT_EQ(run.frames, 10u);
    ASSERT_EQ(run.hints.flags.size(), rom.size());

    // Code: every byte of what ran; a start at every instruction that ran,
    // never inside one.
    for (uint32_t at = 0x150; at <= 0x17E; ++at)
        EXPECT_TRUE(Has(run, at, kHintCode)) << std::hex << at;
    for (uint32_t at = kSecondRoutine; at < kSecondRoutine + 5; ++at)
        EXPECT_TRUE(Has(run, at, kHintCode)) << std::hex << at;
    EXPECT_TRUE(Has(run, 0x100, kHintStart));
    EXPECT_TRUE(Has(run, kSecondRoutine, kHintStart));
    EXPECT_TRUE(Has(run, 0x150, kHintStart));  // jp 0150
    EXPECT_TRUE(Has(run, 0x175, kHintStart));  // after a call
    EXPECT_FALSE(Has(run, 0x151, kHintStart));  // ld sp's operand

    // Read: the table, the byte and what was copied; never told as data,
    // which code may not take.
    for (uint32_t at : {kTable, kTable + 1, kDataByte, kRamCodeSource, kTileSource})
        EXPECT_TRUE(Has(run, at, kHintRead)) << std::hex << at;
    EXPECT_FALSE(Has(run, 0x311, kHintRead));
    EXPECT_TRUE(std::none_of(run.hints.flags.begin(), run.hints.flags.end(), [](uint8_t f) { return f & kHintData; }));

    // Code run from RAM, at the place it was copied from.
    const std::vector<RamCode> ramCode = {{0xC000, kRamCodeSource}, {0xC002, kRamCodeSource + 2}};
    EXPECT_EQ(run.hints.ramCode, ramCode);
    for (uint32_t at = kRamCodeSource; at < kRamCodeSource + 3; ++at) {
        EXPECT_TRUE(Has(run, at, kHintCode)) << std::hex << at;
        EXPECT_FALSE(Has(run, at, kHintStart)) << std::hex << at;  // a start in RAM only
    }
    EXPECT_FALSE(Has(run, kRamCodeSource + 3, kHintCode));

    // The tile in video RAM, found where the ROM holds it, and nowhere else.
    EXPECT_EQ(run.hints.seenTiles, std::vector<uint32_t>{kTileSource});
}

TEST(GameRun, TheSameRomAndFramesGiveTheSameRun)
{
    const std::vector<uint8_t> rom = RunRom();
    const GameRun first = Play(rom, 30);
    const GameRun second = Play(rom, 30);
    EXPECT_EQ(first.hints.flags, second.hints.flags);
    EXPECT_EQ(first.hints.ramCode, second.hints.ramCode);
    EXPECT_EQ(first.hints.seenTiles, second.hints.seenTiles);
    EXPECT_EQ(first.frames, second.frames);
}

TEST(GameRun, ACrashedCpuEndsTheRunKeepingWhatRan)
{
    const GameRun undefined = Play(UndefinedOpcodeRom(), 60);
    EXPECT_EQ(undefined.end, RunEnd::Undefined);
    EXPECT_EQ(undefined.endPc, 0x152);
    EXPECT_LT(undefined.frames, 60u);
    EXPECT_TRUE(Has(undefined, 0x100, kHintStart));  // where the run began
    EXPECT_TRUE(Has(undefined, 0x151, kHintCode));
    EXPECT_FALSE(Has(undefined, 0x152, kHintCode));

    const GameRun locked = Play(LockUpRom(), 60);
    EXPECT_EQ(locked.end, RunEnd::LockedUp);
    EXPECT_LT(locked.frames, 60u);
    for (uint32_t at = 0x150; at <= 0x154; ++at)
        EXPECT_TRUE(Has(locked, at, kHintCode)) << std::hex << at;
}

TEST(GameRun, ButtonsFollowTheScript)
{
    // The program stores the joypad's buttons (P1 with the buttons row
    // selected) in HRAM each time round; the watcher sees each store.
    std::vector<uint8_t> rom = cartridge::Cartridge({
        0x3E, 0x10, 0xE0, 0x00,  // 0150 ld a,10 ; ldh (00),a: the buttons row
        0xF0, 0x00, 0xE0, 0x80,  // 0154 ldh a,(00) ; ldh (80),a
        0x18, 0xFA,              // 0158 jr 0154
    });
    struct Stores : MemoryWatcher {
        uint8_t low = 0x0F;
        void Stored(uint16_t address, uint8_t value) override
        {
            if (address == 0xFF80)
                low &= value;
        }
    } stores;
    Emulation emulation(rom, &stores);
    const KeyScript script = KeyScript::Parse("1\n1 A+START\n", "k");
    while (emulation.Frame() < 4) {
        emulation.SetButtons(script.ButtonsAt(emulation.Frame()));
        emulation.Run();
    }
    // Pressed reads as 0: A is bit 0, Start bit 3 of the row.
    EXPECT_EQ(stores.low & 0x0F, 0x06);
}

TEST(GameRun, RefusesWhatIsNoGameBoyRom)
{
    EXPECT_THROW(Emulation(std::vector<uint8_t>(16, 0xFF)), EmulationError);
}

} // namespace
} // namespace tovik::emulator
