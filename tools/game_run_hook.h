// tovik-dump --run: the export's hook that plays the ROM in mGBA, with a
// progress bar while it runs and one summary line after.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "hints/code_hints.h"

namespace tovik {

// The hook for AsmExportOptions::runRom: plays `frames` frames on the
// script in `keysPath` (empty: the built-in one). The script is read now:
// a bad one throws KeyScriptError, an unreadable one EInOutError.
std::function<CodeHints(std::span<const uint8_t>)> GameRunHook(uint32_t frames, const std::string& keysPath);

} // namespace tovik
