// Arrays of one value per ROM byte, as the map keeps them: they start at
// zero (data, unreached, unlabelled), and come back so when made again in
// memory they held before.
#include "analysis/map/per_byte.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "analysis/map/rom_map.h"

namespace tovik {
namespace {

TEST(PerByte, StartsZeroAndComesBackZero)
{
    PerByte<DataWhy> why(4096);
    EXPECT_TRUE(std::all_of(why.begin(), why.end(), [](DataWhy w) { return w == DataWhy::Unreached; }));
    std::fill(why.begin(), why.end(), DataWhy::Image);
    why.clear();
    why.resize(4096);  // the same storage, written before
    EXPECT_TRUE(std::all_of(why.begin(), why.end(), [](DataWhy w) { return w == DataWhy::Unreached; }));
    why.resize(8);
    why.resize(16, DataWhy::Text);  // a value given is the value stored
    EXPECT_EQ(why[7], DataWhy::Unreached);
    EXPECT_EQ(why[8], DataWhy::Text);
}

} // namespace
} // namespace tovik
