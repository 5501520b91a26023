// The six navigation commands. Bounds are compared in 64 bits so that no
// LineCount or TopLine can overflow; every new TopLine fits in 32 bits.
#include "viewer/navigation.h"

#include <algorithm>
#include <limits>

#include "viewer/pager.h"

namespace tovik {

namespace {

// The page commands move by the lines a page loop appends, not by 24.
constexpr int64_t kPageStep = kPageLines;
// "Fine" puts the last kPageStep lines of the listing on the page.
constexpr int64_t kEndOffset = kPageStep + 1;

} // namespace

constexpr std::array<NavRule, kNavCommandCount> kNavRules = {{
    {NavCommand::LineUp,
     [](int32_t top, int32_t) { return top > 0; },
     [](int32_t top, int32_t) { return int32_t(top - 1); }},
    {NavCommand::LineDown,
     [](int32_t top, int32_t count) { return int64_t(top) < int64_t(count) - 1; },
     [](int32_t top, int32_t) { return int32_t(top + 1); }},
    {NavCommand::PageUp,
     [](int32_t top, int32_t) { return int64_t(top) > kPageStep; },
     [](int32_t top, int32_t) { return int32_t(top - kPageStep); }},
    {NavCommand::PageDown,
     [](int32_t top, int32_t count) { return int64_t(top) < int64_t(count) - kPageStep; },
     [](int32_t top, int32_t) { return int32_t(top + kPageStep); }},
    {NavCommand::Start,
     [](int32_t, int32_t) { return true; },
     [](int32_t, int32_t) { return int32_t(0); }},
    // Saturates for a LineCount that no run produces (below INT32_MIN + 24).
    {NavCommand::End,
     [](int32_t, int32_t) { return true; },
     [](int32_t, int32_t count) {
         return int32_t(std::max<int64_t>(int64_t(count) - kEndOffset,
                                          std::numeric_limits<int32_t>::min()));
     }},
}};

namespace {

// RuleFor indexes the table by the command.
constexpr bool EachRowAtItsCommand()
{
    for (size_t i = 0; i < kNavRules.size(); ++i) {
        if (static_cast<size_t>(kNavRules[i].command) != i)
            return false;
    }
    return true;
}

} // namespace

static_assert(EachRowAtItsCommand(), "kNavRules must list the commands in their order");
static_assert(static_cast<size_t>(NavCommand::End) + 1 == kNavCommandCount);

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
