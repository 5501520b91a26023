// A gauge that keeps the real gauge's rules and records every setting.
#pragma once

#include <string>
#include <vector>

#include "engine/gauge.h"

namespace tovik::test {

// Writes each setting into calls as text before applying it, numbers through model and the flag to
// visible, so a test can check both the order of the settings and the state they lead to.
class RecordingGauge : public Gauge {
public:
    void SetVisible(bool visible) override
    {
        calls.push_back(visible ? "Visible(true)" : "Visible(false)");
        this->visible = visible;
    }
    void SetMaxValue(int32_t value) override
    {
        calls.push_back("MaxValue(" + std::to_string(value) + ")");
        model.SetMaxValue(value);
    }
    void SetProgress(int32_t value) override
    {
        calls.push_back("Progress(" + std::to_string(value) + ")");
        model.SetProgress(value);
    }

    // In order of arrival, repeated settings included.
    std::vector<std::string> calls;
    GaugeModel model;
    bool visible = false;
};

} // namespace tovik::test
