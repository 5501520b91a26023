// The six navigation commands as data: when each acts and where it moves
// TopLine. All arithmetic is signed 32-bit.
#pragma once

#include <array>
#include <cstdint>

#include "viewer/text_view.h"

namespace tovik {

enum class NavCommand { LineUp, LineDown, PageUp, PageDown, Start, End };

struct NavRule {
    NavCommand command;
    const char* caption;  // UTF-8 button caption
    bool (*acts)(int32_t topLine, int32_t lineCount);
    int32_t (*newTopLine)(int32_t topLine, int32_t lineCount);
};

// One row per command, in button order (Button4 .. Button9).
extern const std::array<NavRule, 6> kNavRules;

const NavRule& RuleFor(NavCommand command);

// Runs one command: when its condition holds, sets topLine and shows the
// page there (ShowPage may throw; topLine keeps its new value). Returns
// whether the command acted.
bool Navigate(NavCommand command, int32_t& topLine, int32_t lineCount, TextView& view);

} // namespace tovik
