// The order the tracer takes its work in: the most trusted level first,
// each level first come first served, whatever order it was pushed in.
#include "analysis/trace/work_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovik {
namespace {

TEST(WorkList, TakesTheMostTrustedLevelFirstInArrivalOrder)
{
    const struct {
        Level level;
        uint16_t pc;
    } kPushed[] = {{kGuessLevel, 1}, {kTableNextLevel, 2}, {kBranchLevel, 3}, {kEntryLevel, 4},
                   {kBranchLevel, 5}, {kHintLevel, 6},    {kTableLevel, 7},  {kGuessLevel, 8}};
    WorkList work;
    for (const auto& p : kPushed)
        work.Push(p.level, CodeTask(RomOrigin(0), p.pc, Trust::Normal, {}));
    std::vector<uint16_t> taken;
    while (const auto task = work.Take())
        taken.push_back(task->pc);
    EXPECT_EQ(taken, (std::vector<uint16_t>{4, 3, 5, 7, 6, 1, 8, 2}));
}

TEST(WorkList, WorkPushedWhileTakingIsTakenByItsLevel)
{
    WorkList work;
    work.Push(kGuessLevel, CodeTask(RomOrigin(0), 1, Trust::Guess, {}));
    work.Push(kBranchLevel, CodeTask(RomOrigin(0), 2, Trust::Normal, {}));
    EXPECT_EQ(work.Take()->pc, 2);
    work.Push(kTableLevel, CodeTask(RomOrigin(0), 3, Trust::Normal, {}));  // found by the branch
    EXPECT_EQ(work.Take()->pc, 3);
    EXPECT_EQ(work.Take()->pc, 1);
    EXPECT_FALSE(work.Take());
}

} // namespace
} // namespace tovik
