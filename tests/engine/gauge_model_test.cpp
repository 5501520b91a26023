// GaugeModel: the gauge's clamping, refusal and repaint rules.
#include <gtest/gtest.h>

#include "engine/errors.h"
#include "engine/gauge.h"

namespace tovik {
namespace {

TEST(GaugeModel, StartsAtZeroOfHundred)
{
    GaugeModel gauge;
    EXPECT_EQ(gauge.MinValue(), 0);
    EXPECT_EQ(gauge.MaxValue(), 100);
    EXPECT_EQ(gauge.Progress(), 0);
    EXPECT_EQ(gauge.Percent(), 0);
}

// A run's sequence of settings, with what each must report for repainting.
TEST(GaugeModel, SettingsRepaintOnlyWhenTheShownValueChanges)
{
    GaugeModel gauge;
    EXPECT_TRUE(gauge.SetMaxValue(65536));
    EXPECT_FALSE(gauge.SetMaxValue(65536));  // same maximum: nothing
    EXPECT_FALSE(gauge.SetProgress(0));      // same progress
    EXPECT_FALSE(gauge.SetProgress(655));    // still 0 %
    EXPECT_TRUE(gauge.SetProgress(1000));    // 1 %
    EXPECT_EQ(gauge.Percent(), 1);
    EXPECT_FALSE(gauge.SetProgress(1300));   // still 1 %: stored, not repainted
    EXPECT_EQ(gauge.Progress(), 1300);
    EXPECT_TRUE(gauge.SetProgress(65000));
    EXPECT_EQ(gauge.Percent(), 99);
    EXPECT_TRUE(gauge.SetProgress(1 << 30));  // clamped to the maximum
    EXPECT_EQ(gauge.Progress(), 65536);
    EXPECT_EQ(gauge.Percent(), 100);
    EXPECT_TRUE(gauge.SetProgress(-5));  // 100 % to 0 %
    EXPECT_EQ(gauge.Progress(), 0);  // clamped to the minimum
}

TEST(GaugeModel, SmallerMaximumLowersProgress)
{
    GaugeModel gauge;
    gauge.SetMaxValue(100000);
    gauge.SetProgress(50000);
    EXPECT_TRUE(gauge.SetMaxValue(32768));
    EXPECT_EQ(gauge.Progress(), 32768);
    EXPECT_EQ(gauge.Percent(), 100);
    EXPECT_TRUE(gauge.SetMaxValue(65536));
    EXPECT_EQ(gauge.Progress(), 32768);  // a larger maximum keeps it
    EXPECT_EQ(gauge.Percent(), 50);
}

TEST(GaugeModel, MaximumBelowMinimumIsRefusedAndChangesNothing)
{
    GaugeModel gauge;
    gauge.SetMaxValue(5000);
    gauge.SetProgress(1000);
    for (int32_t value : {-1, int32_t(0x80000000u), int32_t(0xFFFFFFFFu)}) {
        try {
            gauge.SetMaxValue(value);
            ADD_FAILURE() << "accepted " << value;
        } catch (const EInvalidOperation& error) {
            EXPECT_STREQ(error.what(), "Il valore deve essere tra 1 e 2147483647");
        }
    }
    EXPECT_EQ(gauge.MaxValue(), 5000);
    EXPECT_EQ(gauge.Progress(), 1000);
    EXPECT_TRUE(gauge.SetMaxValue(0));  // equal to the minimum is allowed
    EXPECT_EQ(gauge.Percent(), 0);
}

} // namespace
} // namespace tovik
