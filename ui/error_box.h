// The error box: how an error that escapes a click handler is reported.
#pragma once

#include <QString>

#include <memory>

class QMessageBox;
class QWidget;

namespace tovik {

// The error box's text: the message with a final "." added when its last
// character's code is above that of ".".
QString ErrorBoxText(const QString& message);

// Shows the error box for `message` (ErrorBoxText applied) over the window
// of `origin`, with the application title, modal for the whole application,
// then gives the focus back to where it was.
void ShowError(const QString& message, QWidget* origin = nullptr);

// The box ShowError shows: the stop icon, one OK button; Ctrl+C in it copies
// its title, text and button.
std::unique_ptr<QMessageBox> MakeErrorBox(const QString& title, const QString& text,
                                          QWidget* parent = nullptr);

} // namespace tovik
