// What the program needs of its application object: the application title,
// the fonts, and the error box that reports every error escaping a click
// handler.
#pragma once

#include <QFont>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace tovik {

// The application title for a program started as `startedAs`: the file name
// without its folder and without everything from its first "." on, every
// character after the first in lower case ("/usr/bin/TOVIK.bin" -> "Tovik").
QString TitleFromProgramName(const QString& startedAs);

// Set-up before the window is created: the application title (from
// `startedAs`, argv[0]), Italian texts in Qt's own dialogs, the icon.
void InitApplication(const QString& startedAs);
const QString& ApplicationTitle();

// "MS Sans Serif" and "Courier New", 11 pixels high, with their
// metric-compatible Liberation substitutes where they are missing.
QFont WindowFont();
QFont MemoFont();

// The error box's text: the message with a final "." added when its last
// character's code is above that of ".".
QString ErrorBoxText(const QString& message);

// Runs one click handler of `origin` (the clicked control) and shows
// whatever it throws in the error box; the event loop then goes on.
void InvokeHandler(QWidget* origin, const std::function<void()>& handler) noexcept;

// Shows the error box for `message` (ErrorBoxText applied) over the window
// of `origin`, modal for the whole application, then gives the focus back
// to where it was.
void ShowError(const QString& message, QWidget* origin = nullptr);

// The box ShowError shows; Ctrl+C in it copies its title, text and button.
std::unique_ptr<QMessageBox> MakeErrorBox(const QString& title, const QString& text,
                                          QWidget* parent = nullptr);

// Test seam: when set, ShowError hands the box's title and text to the sink
// instead of showing it. Returns the previous sink.
using ErrorBoxSink = std::function<void(const QString& title, const QString& text)>;
ErrorBoxSink SetErrorBoxSink(ErrorBoxSink sink);

// Before a modal dialog opened from `origin`: the widget that has the focus.
// Qt learns of a window's activation only from the event loop, so right after
// another dialog it may know of no focus: then the one `origin`'s window
// gives to its focus child.
QPointer<QWidget> FocusBeforeModal(QWidget* origin);

// After a modal dialog: closes a popup it left open (a completer's list would
// swallow the next click) and gives the focus back to `focus` explicitly,
// since a bare X server has no window manager to do it.
void RestoreAfterModal(const QPointer<QWidget>& focus);

} // namespace tovik
