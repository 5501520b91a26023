// Playing a ROM through the emulator's shared module, loaded on first use:
// the programs that never play one never load mGBA.
#pragma once

#include <span>
#include <stdexcept>

#include "emulator/game_run.h"

namespace tovik::emulator {

// The module cannot be loaded, or the run failed; what() is in Italian.
class RunModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// RunGame in the module beside this program (run_module.h says where).
// Throws RunModuleError.
GameRun RunGameInModule(std::span<const uint8_t> rom, const RunOptions& options);

} // namespace tovik::emulator
