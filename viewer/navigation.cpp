// The six navigation commands. Bounds are compared in 64 bits so that no
// LineCount or TopLine can overflow; every new TopLine fits in 32 bits.
#include "viewer/navigation.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "viewer/pager.h"

namespace tovik {

namespace {

// The page commands move by the lines a page loop appends, not by 24.
constexpr int64_t kPageStep = kPageLines;
// "Fine" puts the last kPageStep lines of the listing on the page.
constexpr int64_t kEndOffset = kPageStep + 1;

} // namespace

const std::array<NavRule, 6> kNavRules = {{
    {NavCommand::LineUp, "1 linea su",
     [](int32_t top, int32_t) { return top > 0; },
     [](int32_t top, int32_t) { return int32_t(top - 1); }},
    {NavCommand::LineDown, "1 linea giù",
     [](int32_t top, int32_t count) { return int64_t(top) < int64_t(count) - 1; },
     [](int32_t top, int32_t) { return int32_t(top + 1); }},
    {NavCommand::PageUp, "24 linee su",
     [](int32_t top, int32_t) { return int64_t(top) > kPageStep; },
     [](int32_t top, int32_t) { return int32_t(top - kPageStep); }},
    {NavCommand::PageDown, "24 linee giù",
     [](int32_t top, int32_t count) { return int64_t(top) < int64_t(count) - kPageStep; },
     [](int32_t top, int32_t) { return int32_t(top + kPageStep); }},
    {NavCommand::Start, "Inizio",
     [](int32_t, int32_t) { return true; },
     [](int32_t, int32_t) { return int32_t(0); }},
    // Saturates for a LineCount that no run produces (below INT32_MIN + 24).
    {NavCommand::End, "Fine",
     [](int32_t, int32_t) { return true; },
     [](int32_t, int32_t count) {
         return int32_t(std::max<int64_t>(int64_t(count) - kEndOffset,
                                          std::numeric_limits<int32_t>::min()));
     }},
}};

const NavRule& RuleFor(NavCommand command)
{
    for (const NavRule& rule : kNavRules) {
        if (rule.command == command)
            return rule;
    }
    throw std::invalid_argument("unknown navigation command");
}

bool Navigate(NavCommand command, int32_t& topLine, int32_t lineCount, TextView& view)
{
    const NavRule& rule = RuleFor(command);
    if (!rule.acts(topLine, lineCount))
        return false;
    topLine = rule.newTopLine(topLine, lineCount);
    ShowPage(topLine, view);
    return true;
}

} // namespace tovik
