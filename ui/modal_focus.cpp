// Saving the focus before a modal dialog and giving it back afterwards.
#include "ui/modal_focus.h"

#include <QApplication>

namespace tovik {

QPointer<QWidget> FocusBeforeModal(QWidget* origin)
{
    if (QWidget* focus = QApplication::focusWidget())
        return focus;
    if (!origin)
        return nullptr;
    QWidget* window = origin->window();
    return window->focusWidget() ? window->focusWidget() : window;
}

void RestoreAfterModal(const QPointer<QWidget>& focus)
{
    for (QWidget* last = nullptr; QWidget* popup = QApplication::activePopupWidget(); last = popup) {
        if (popup == last)  // refused to close
            break;
        popup->close();
    }
    if (focus) {
        focus->window()->activateWindow();
        focus->setFocus(Qt::ActiveWindowFocusReason);
    }
}

} // namespace tovik
