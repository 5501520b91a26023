// The window's two fonts: "MS Sans Serif" for the buttons and the gauge,
// "Courier New" for the text view, both 11 pixels high.
#pragma once

#include <QFont>

namespace tovik {

// Each falls back to its metric-compatible Liberation substitute where the
// font itself is missing.
QFont WindowFont();
QFont MemoFont();

} // namespace tovik
