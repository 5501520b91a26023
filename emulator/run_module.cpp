// The module's entry point: RunGame, with its errors turned into text.
#include <exception>

#include "emulator/run_module.h"

extern "C" __attribute__((visibility("default"))) bool tovik_run_game_1(
    std::span<const uint8_t> rom, const tovik::emulator::RunOptions& options, tovik::emulator::GameRun& run,
    std::string& error)
{
    static_assert(std::is_same_v<decltype(&tovik_run_game_1), tovik::emulator::RunEntry>);
    try {
        run = tovik::emulator::RunGame(rom, options);
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}
