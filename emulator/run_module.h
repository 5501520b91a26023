// The emulator's shared module (tovik-run.so): RunGame behind one C entry
// point, so that tovik-dump loads mGBA only when it is asked to play a ROM.
// The module and its loader are built together, from the same headers.
#pragma once

#include <span>
#include <string>

#include "emulator/game_run.h"

namespace tovik::emulator {

// The module's file name, and where it lies relative to the folder of the
// program that loads it (the same in the build tree and once installed):
// ../lib/<multiarch>/tovik, the build's library folder, which keeps a
// private plugin out of ldconfig's folders.
constexpr const char* kRunModuleFile = "tovik-run.so";
constexpr const char* kRunModuleFolder = "../" TOVIK_LIBDIR "/tovik";

// The entry point's name; its version changes with its signature.
constexpr const char* kRunEntryName = "tovik_run_game_1";

// Plays `rom` into `run`; on failure returns false with the reason, in
// Italian, in `error`. Never throws.
using RunEntry = bool (*)(std::span<const uint8_t> rom, const RunOptions& options, GameRun& run,
                          std::string& error);

} // namespace tovik::emulator
