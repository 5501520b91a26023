// The six navigation commands as data: when each acts and where it moves
// TopLine. All arithmetic is signed 32-bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "viewer/text_view.h"

namespace tovik {

// In button order (Button4 .. Button9); the values index kNavRules.
enum class NavCommand { LineUp, LineDown, PageUp, PageDown, Start, End };
inline constexpr size_t kNavCommandCount = 6;

struct NavRule {
    NavCommand command;
    bool (*acts)(int32_t topLine, int32_t lineCount);
    int32_t (*newTopLine)(int32_t topLine, int32_t lineCount);
};

// One row per command, at the index of its command.
extern const std::array<NavRule, kNavCommandCount> kNavRules;

inline const NavRule& RuleFor(NavCommand command) noexcept
{
    return kNavRules[static_cast<size_t>(command)];
}

// Runs one command: when its condition holds, sets topLine and shows the
// page there (ShowPage may throw; topLine keeps its new value). Returns
// whether the command acted.
bool Navigate(NavCommand command, int32_t& topLine, int32_t lineCount, TextView& view);

} // namespace tovik
