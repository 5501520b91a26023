// Running a click handler so that whatever it throws ends in the error box
// and never unwinds through Qt.
#pragma once

#include <functional>

class QWidget;

namespace tovik {

// Runs one click handler of `origin` (the clicked control) and shows
// whatever it throws in the error box; the event loop then goes on.
void InvokeHandler(QWidget* origin, const std::function<void()>& handler) noexcept;

} // namespace tovik
