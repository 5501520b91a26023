// The toolkit's default handler for an error escaping a click handler.
#include "ui/invoke_handler.h"

#include <QString>

#include <exception>

#include "ui/error_box.h"

namespace tovik {

void InvokeHandler(QWidget* origin, const std::function<void()>& handler) noexcept
{
    // ShowError itself may fail (out of memory); nothing is left to report to then.
    try {
        try {
            handler();
        } catch (const std::exception& error) {
            ShowError(QString::fromUtf8(error.what()), origin);
        } catch (...) {
            ShowError(QStringLiteral("Errore sconosciuto"), origin);
        }
    } catch (...) {
    }
}

} // namespace tovik
