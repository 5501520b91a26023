// Test doubles that record what the engine and the pager do to the window's
// gauge and text view, and a run that reports how it ended.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/disassembler.h"
#include "engine/errors.h"
#include "engine/gauge.h"
#include "viewer/text_view.h"

namespace tovik::test {

// Keeps the real gauge's rules and records every setting.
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

    std::vector<std::string> calls;
    GaugeModel model;
    bool visible = false;
};

class RecordingView : public TextView {
public:
    void Clear() override
    {
        lines.clear();
        ++clears;
    }
    void AppendLine(std::string_view line) override
    {
        appendsBeforeClear += clears == 0;
        lines.emplace_back(line);
    }

    std::vector<std::string> lines;
    int clears = 0;
    int appendsBeforeClear = 0;  // lines the view was given before it was first emptied
};

// How a command ended: normally, with an I/O error's code and text, or with
// another error's text.
struct Outcome {
    std::optional<int> code;
    std::string text;
    std::string path;  // the I/O error's Path(): the file it was met on, as given
    bool ok() const { return !code && text.empty(); }
};

inline Outcome RunRom(const std::string& rom, Gauge& gauge, int32_t& lineCount, const ListingTarget& target = {})
{
    try {
        DisassembleRom(rom, gauge, lineCount, target);
        return {};
    } catch (const EInOutError& error) {
        return {error.Code(), error.what(), error.Path()};
    } catch (const std::exception& error) {
        return {std::nullopt, error.what(), {}};
    }
}

} // namespace tovik::test
