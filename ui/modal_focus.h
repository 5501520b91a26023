// Keeping the keyboard focus across a modal dialog (the file dialog, the
// error box), which a bare X server without a window manager would lose.
#pragma once

#include <QPointer>
#include <QWidget>

namespace tovik {

// Before a modal dialog opened from `origin`: the widget that has the focus.
// Qt learns of a window's activation only from the event loop, so right after
// another dialog it may know of no focus: then the one `origin`'s window
// gives to its focus child.
QPointer<QWidget> FocusBeforeModal(QWidget* origin);

// After a modal dialog: closes a popup it left open (a completer's list would
// swallow the next click) and gives the focus back to `focus` explicitly.
void RestoreAfterModal(const QPointer<QWidget>& focus);

} // namespace tovik
