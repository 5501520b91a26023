// The six navigation commands: their rules, and the pages they lead to.
#include "viewer/navigation.h"

#include <climits>

#include <gtest/gtest.h>

#include "engine/errors.h"
#include "tests/viewer/viewer_test_support.h"
#include "viewer/pager.h"

namespace tovik::test {
namespace {

using Page = std::vector<std::string>;

// The first parameter is a copy, so the caller's page stays as it was and the extended copy is
// returned.
Page Concat(Page a, const Page& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A command's name, for failure messages.
std::string Name(NavCommand command)
{
    // The command's numeric value is the index, so the strings must stand in the order of the
    // enum's values. A command added without a name here would read past the array.
    const char* const names[] = {"LineUp", "LineDown", "PageUp", "PageDown", "Start", "End"};
    return names[static_cast<size_t>(command)];
}

TEST(NavRulesTest, OneRowPerButtonInButtonOrder)
{
    const NavCommand order[] = {NavCommand::LineUp,   NavCommand::LineDown, NavCommand::PageUp,
                                NavCommand::PageDown, NavCommand::Start,    NavCommand::End};
    // Has to be an ASSERT: with more rows than commands the loop below would read past the end of
    // order.
    ASSERT_EQ(kNavRules.size(), std::size(order));
    for (size_t i = 0; i < kNavRules.size(); ++i) {
        SCOPED_TRACE(Name(order[i]));
        EXPECT_EQ(kNavRules[i].command, order[i]);
        // Compares addresses, not contents: RuleFor has to hand back the row in the table itself,
        // not an equal copy.
        EXPECT_EQ(&RuleFor(order[i]), &kNavRules[i]);
    }
}

TEST(NavRulesTest, ConditionsAndNewTopLines)
{
    constexpr int32_t kMax = INT32_MAX;
    constexpr int32_t kMin = INT32_MIN;
    struct Case {
        NavCommand command;
        int32_t topLine;
        int32_t lineCount;
        bool acts;
        int32_t newTopLine;  // when it acts
    };
    // The rows pin the limits from both sides. LineUp needs TopLine above 0, LineDown needs it
    // below LineCount - 1, PageUp needs it above 23. PageDown needs TopLine + 23 below LineCount:
    // with 31, 7 acts (30) and 8 does not (31). End gives LineCount - 24 whatever TopLine is, so
    // 11 gives -13. The extreme values catch 32-bit wraparound: for LineDown at kMin, LineCount -
    // 1 would wrap to kMax and the command would wrongly act.
    const Case cases[] = {
        {NavCommand::LineUp, 1, 31, true, 0},
        {NavCommand::LineUp, 0, 31, false, 0},
        {NavCommand::LineUp, -5, 31, false, 0},
        {NavCommand::LineUp, kMin, 0, false, 0},
        {NavCommand::LineUp, kMax, 0, true, kMax - 1},

        {NavCommand::LineDown, 29, 31, true, 30},
        {NavCommand::LineDown, 30, 31, false, 0},
        {NavCommand::LineDown, 0, 0, false, 0},
        {NavCommand::LineDown, -2, 0, true, -1},
        {NavCommand::LineDown, -1, 0, false, 0},
        {NavCommand::LineDown, -24, 0, true, -23},
        {NavCommand::LineDown, kMax - 2, kMax, true, kMax - 1},
        {NavCommand::LineDown, kMax - 1, kMax, false, 0},
        {NavCommand::LineDown, kMin, kMin, false, 0},

        {NavCommand::PageUp, 24, 31, true, 1},
        {NavCommand::PageUp, 23, 31, false, 0},
        {NavCommand::PageUp, 6, 31, false, 0},
        {NavCommand::PageUp, kMin, 0, false, 0},
        {NavCommand::PageUp, kMax, 0, true, kMax - 23},

        {NavCommand::PageDown, 7, 31, true, 30},
        {NavCommand::PageDown, 8, 31, false, 0},
        {NavCommand::PageDown, 0, 0, false, 0},
        {NavCommand::PageDown, -24, 0, true, -1},
        {NavCommand::PageDown, -23, 0, false, 0},
        {NavCommand::PageDown, -13, 11, true, 10},
        {NavCommand::PageDown, -12, 11, false, 0},
        {NavCommand::PageDown, kMax - 24, kMax, true, kMax - 1},
        {NavCommand::PageDown, kMax - 23, kMax, false, 0},
        {NavCommand::PageDown, kMin, kMin + 23, false, 0},
        {NavCommand::PageDown, kMin, kMin + 24, true, kMin + 23},

        {NavCommand::Start, 0, 0, true, 0},
        {NavCommand::Start, 57, 31, true, 0},
        {NavCommand::Start, kMin, 0, true, 0},

        {NavCommand::End, 0, 31, true, 7},
        {NavCommand::End, 7, 31, true, 7},
        {NavCommand::End, 0, 24, true, 0},
        {NavCommand::End, 0, 11, true, -13},
        {NavCommand::End, 0, 0, true, -24},
        {NavCommand::End, 0, kMax, true, kMax - 24},
        // No run leaves a LineCount this low; the result saturates.
        {NavCommand::End, 0, kMin + 24, true, kMin},
        {NavCommand::End, 0, kMin, true, kMin},
    };
    for (const Case& c : cases) {
        const NavRule& rule = RuleFor(c.command);
        SCOPED_TRACE(Name(c.command) + " at TopLine " + std::to_string(c.topLine) +
                     ", LineCount " + std::to_string(c.lineCount));
        // Stops the test on a wrong condition, so a move is only computed where its condition
        // holds. In rows that do not act, newTopLine is a filler 0 and goes unchecked.
        ASSERT_EQ(rule.acts(c.topLine, c.lineCount), c.acts);
        if (c.acts) {
            EXPECT_EQ(rule.newTopLine(c.topLine, c.lineCount), c.newTopLine);
        }
    }
}

// Plays the part of the viewer's state. topLine_, lineCount_ and the recorded page carry over from
// one command to the next, so the steps inside a test depend on their order. Tests also assign
// topLine_ directly to start from a chosen position.
class NavigateTest : public ::testing::Test {
protected:
    // Runs one command and checks where TopLine went and what the view shows.
    void Expect(NavCommand command, int32_t topLine, const Page& page)
    {
        SCOPED_TRACE(Name(command));
        // The count keeps growing within a test, so only the difference tells that this command
        // drew the page exactly once.
        const int clears = view_.clears;
        EXPECT_TRUE(Navigate(command, topLine_, lineCount_, view_));
        EXPECT_EQ(topLine_, topLine);
        EXPECT_EQ(view_.clears, clears + 1);
        EXPECT_EQ(view_.lines, page);
    }
    // Runs one command whose condition is false: nothing at all changes.
    void ExpectNothing(NavCommand command)
    {
        SCOPED_TRACE(Name(command));
        const int32_t topLine = topLine_;
        const Page page = view_.lines;
        const int clears = view_.clears;
        EXPECT_FALSE(Navigate(command, topLine_, lineCount_, view_));
        EXPECT_EQ(topLine_, topLine);
        EXPECT_EQ(view_.lines, page);
        // Rules out a redraw of the same page, which comparing the lines alone would miss.
        EXPECT_EQ(view_.clears, clears);
    }
    // Runs one command on a missing listing: it fails with code 2 after
    // moving TopLine, and the view keeps its page.
    void ExpectMissing(NavCommand command, int32_t topLine)
    {
        SCOPED_TRACE(Name(command));
        const Page page = view_.lines;
        try {
            Navigate(command, topLine_, lineCount_, view_);
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Code(), 2);
            EXPECT_STREQ(e.what(), "File non trovato");
        }
        EXPECT_EQ(topLine_, topLine);
        EXPECT_EQ(view_.lines, page);
        // Compares with 0 and not with an earlier count, so this helper only fits tests in which
        // no page has been shown yet.
        EXPECT_EQ(view_.clears, 0);
    }
    // The state right after a run over a listing of `count` lines.
    void AfterRun(int count)
    {
        WriteListing(Lines(0, count - 1));
        // One more than the number of lines: 30 lines give 31, so LineDown can reach 30, just past
        // the last line, and End lands on 31 - 24 = 7.
        lineCount_ = count + 1;
        topLine_ = 0;
        ShowPage(0, view_);
    }

    TempDir dir_;
    RecordingView view_;
    int32_t topLine_ = 0;
    int32_t lineCount_ = 0;
};

TEST_F(NavigateTest, BeforeAnyRunTheStepCommandsDoNothing)
{
    // No listing on disk: reading it would fail, so no error means no read.
    view_.lines = {"kept"};
    ExpectNothing(NavCommand::LineUp);
    ExpectNothing(NavCommand::LineDown);
    ExpectNothing(NavCommand::PageUp);
    ExpectNothing(NavCommand::PageDown);
}

TEST_F(NavigateTest, BeforeAnyRunAMissingListingFailsAfterTopLineMoved)
{
    view_.lines = {"kept"};
    ExpectMissing(NavCommand::Start, 0);
    ExpectMissing(NavCommand::End, -24);
    // A failed command leaves TopLine moved, and the next one starts from there: -24 becomes -23.
    // The second End returns to -24 so that PageDown reaches -1, from where -1 + 23 = 22 is not
    // below 0 and PageDown stops acting.
    ExpectMissing(NavCommand::LineDown, -23);
    ExpectMissing(NavCommand::End, -24);
    ExpectMissing(NavCommand::PageDown, -1);
    ExpectNothing(NavCommand::PageDown);
}

TEST_F(NavigateTest, BeforeAnyRunStartAndEndShowAListingLeftOnDisk)
{
    WriteListing(Lines(0, 4));
    Expect(NavCommand::Start, 0, Lines(0, 4));
    // LineCount is still 0, so End computes 0 - 24 although five lines are on disk. The negative
    // TopLine shows as a single blank row before the listing, not as 24 of them.
    Expect(NavCommand::End, -24, Concat({""}, Lines(0, 4)));
}

TEST_F(NavigateTest, ThirtyLineListing)
{
    AfterRun(30);
    EXPECT_EQ(view_.lines, Lines(0, 22));
    Expect(NavCommand::PageDown, 23, Lines(23, 29));
    ExpectNothing(NavCommand::PageDown);
    Expect(NavCommand::End, 7, Lines(7, 29));
    // A page normally stops at 23 lines, but when exactly 24 are left, here 30 - 6, it shows them
    // all.
    Expect(NavCommand::LineUp, 6, Lines(6, 29));  // the one 24-line position
    ExpectNothing(NavCommand::PageUp);
    Expect(NavCommand::LineDown, 7, Lines(7, 29));

    // Set directly to skip the walk there: 24 is the lowest TopLine from which PageUp acts.
    topLine_ = 24;
    Expect(NavCommand::PageUp, 1, Lines(1, 23));
    Expect(NavCommand::LineUp, 0, Lines(0, 22));
    ExpectNothing(NavCommand::LineUp);

    topLine_ = 28;
    // A finished page has at least two rows, so blanks fill it up: one after the last line, two
    // when TopLine is past the end.
    Expect(NavCommand::LineDown, 29, Page{"line 29", ""});
    Expect(NavCommand::LineDown, 30, Page{"", ""});
    ExpectNothing(NavCommand::LineDown);
}

TEST_F(NavigateTest, TenLineListing)
{
    AfterRun(10);
    const Page withBlank = Concat({""}, Lines(0, 9));
    Expect(NavCommand::End, -13, withBlank);
    // Twelve steps, from -12 to -1, change TopLine but not the page; only at 0 does the blank row
    // go away.
    for (int32_t top = -12; top < 0; ++top)
        Expect(NavCommand::LineDown, top, withBlank);
    Expect(NavCommand::LineDown, 0, Lines(0, 9));

    Expect(NavCommand::End, -13, withBlank);
    // -13 + 23 = 10 is still below LineCount 11, so one command jumps from the whole listing to
    // just past its last line.
    Expect(NavCommand::PageDown, 10, Page{"", ""});
}

TEST_F(NavigateTest, ShortListings)
{
    {
        SCOPED_TRACE("23 lines");
        AfterRun(23);
        Expect(NavCommand::End, 0, Lines(0, 22));
    }
    {
        SCOPED_TRACE("24 lines");
        AfterRun(24);
        EXPECT_EQ(view_.lines, Lines(0, 23));
        Expect(NavCommand::Start, 0, Lines(0, 23));
        // LineCount is 25 here, so End goes to 1 and hides the first line, although all 24 lines
        // fit on the page at 0.
        Expect(NavCommand::End, 1, Lines(1, 23));
    }
    {
        SCOPED_TRACE("1 line");
        AfterRun(1);
        EXPECT_EQ(view_.lines, (Page{"line 0", ""}));
        Expect(NavCommand::LineDown, 1, Page{"", ""});
        ExpectNothing(NavCommand::LineDown);
    }
    {
        SCOPED_TRACE("empty listing after a failed run");
        WriteFile("temp.txt", std::string());
        // AfterRun would set LineCount to 1, so the state is set by hand. TopLine is still 1 from
        // the block above until Start resets it.
        lineCount_ = 0;
        Expect(NavCommand::Start, 0, Page{"", ""});
        Expect(NavCommand::End, -24, Page{"", ""});
    }
}

TEST_F(NavigateTest, StartAndEndActWhereTheyAlreadyAre)
{
    AfterRun(30);
    // The listing changes on disk; showing the same TopLine again reads it.
    WriteListing(Lines(100, 129));
    Expect(NavCommand::Start, 0, Lines(100, 122));
    topLine_ = 7;
    Expect(NavCommand::End, 7, Lines(107, 129));
}

} // namespace
} // namespace tovik::test
