// The progress gauge as the disassembly run sees it, and the gauge's own
// rules (GaugeModel) shared by the window's widget and the tests.
#pragma once

#include <cstdint>
#include <string>

namespace tovik {

// "Il valore deve essere tra MinValue+1 e 2147483647": the refusal of a
// maximum below the minimum.
std::string MaxValueRefusalText(int32_t minValue);

// What the run sets on the gauge. SetMaxValue may throw EInvalidOperation.
class Gauge {
public:
    virtual ~Gauge() = default;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetMaxValue(int32_t value) = 0;
    virtual void SetProgress(int32_t value) = 0;
};

// MinValue/MaxValue/Progress with the gauge's clamping and refusal rules.
// The setters say whether what the gauge shows changed, so a widget knows
// when to repaint at once.
class GaugeModel {
public:
    int32_t MinValue() const noexcept { return min_; }
    int32_t MaxValue() const noexcept { return max_; }
    int32_t Progress() const noexcept { return progress_; }
    // Whole percentage of Progress between MinValue and MaxValue, truncated.
    int Percent() const noexcept;

    // Refuses a value below MinValue with "Il valore deve essere tra
    // MinValue+1 e 2147483647". Returns true when the maximum changed (a
    // visible gauge then repaints); lowers Progress to a smaller maximum.
    bool SetMaxValue(int32_t value);
    // Clamps into [MinValue, MaxValue]; returns true when the whole
    // percentage changed (the only case that repaints).
    bool SetProgress(int32_t value);

private:
    int32_t min_ = 0;
    int32_t max_ = 100;
    int32_t progress_ = 0;
};

} // namespace tovik
