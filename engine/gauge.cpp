// The gauge's own rules (clamping, refusal, when it must repaint), shared by
// the window's gauge and the command-line tool.
#include "engine/gauge.h"

#include <limits>
#include <string>

#include "engine/errors.h"

namespace tovik {

std::string MaxValueRefusalText(int32_t minValue)
{
    // The minimum is widened to 64 bits before the 1 is added, so a minimum of 2147483647 does not
    // overflow.
    return "Il valore deve essere tra " + std::to_string(int64_t(minValue) + 1) + " e " +
           std::to_string(std::numeric_limits<int32_t>::max());
}

int GaugeModel::Percent() const noexcept
{
    // Equal bounds would make `whole` zero and the division below fail.
    if (max_ == min_)
        return 0;
    int64_t part = int64_t(progress_) - min_;
    int64_t whole = int64_t(max_) - min_;
    return int(part * 100 / whole);
}

bool GaugeModel::SetMaxValue(int32_t value)
{
    if (value == max_)
        return false;
    if (value < min_) {
        throw EInvalidOperation(MaxValueRefusalText(min_));
    }
    max_ = value;
    if (progress_ > max_)
        progress_ = max_;
    return true;
}

bool GaugeModel::SetProgress(int32_t value)
{
    if (value < min_)
        value = min_;
    if (value > max_)
        value = max_;
    if (value == progress_)
        return false;
    // The percentage is taken before the store: from 0 to 1000, going from 10 to 19 stores 19 but
    // stays at 1%, so the result is false.
    int before = Percent();
    progress_ = value;
    return Percent() != before;
}

} // namespace tovik
