// The engine's gauge and the pager's text view on the window's widgets:
// small adapters that hold the widget, so that the widgets carry no second
// Visible or Clear beside Qt's own.
#pragma once

#include <string_view>

#include "engine/gauge.h"
#include "viewer/text_view.h"

namespace tovik {

class TGauge;
class TMemo;

// What the run sets on Gauge1.
class GaugeAdapter : public Gauge {
public:
    explicit GaugeAdapter(TGauge& gauge) noexcept : gauge_(gauge) {}

    // Shows or hides the gauge; draws nothing by itself.
    void SetVisible(bool visible) override;
    void SetMaxValue(int32_t value) override;
    void SetProgress(int32_t value) override;

private:
    TGauge& gauge_;
};

// What the pager does to Memo1. It keeps no state of its own: whether a
// line was appended since the view was last emptied is read from the view's
// document, so emptying it any other way (Qt's clear()) leaves nothing stale.
class MemoAdapter : public TextView {
public:
    explicit MemoAdapter(TMemo& memo) noexcept : memo_(memo) {}

    void Clear() override;
    // The line's bytes are read as Latin-1, so that every byte shows as one
    // character. Control characters other than tab (NUL, CR, LF...) show as
    // U+FFFD: they would otherwise cut or split the line.
    void AppendLine(std::string_view line) override;

private:
    TMemo& memo_;
};

} // namespace tovik
