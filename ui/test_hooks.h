// Seams for the window's tests: they replace the two modal dialogs (the
// error box and the file dialog), which would otherwise wait for a user.
#pragma once

#include <QString>

#include <functional>

class QFileDialog;

namespace tovik {

// When set, ShowError hands the box's title and text to the sink instead of
// showing it. Returns the previous sink.
using ErrorBoxSink = std::function<void(const QString& title, const QString& text)>;
ErrorBoxSink SetErrorBoxSink(ErrorBoxSink sink);
const ErrorBoxSink& CurrentErrorBoxSink();

// When set, the open dialog runs its configured QFileDialog through the
// runner in place of exec(), which returns QDialog::Accepted or Rejected.
// Returns the previous runner.
using DialogRunner = std::function<int(QFileDialog&)>;
DialogRunner SetDialogRunner(DialogRunner runner);
const DialogRunner& CurrentDialogRunner();

} // namespace tovik
