// The error box and its text.
#include "ui/error_box.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include "engine/errors.h"
#include "ui/app_title.h"
#include "ui/modal_focus.h"
#include "ui/test_hooks.h"

namespace tovik {

namespace {

// Qt copies a message box to the clipboard only on Windows; this box does it
// everywhere, in the layout users paste into reports.
class ErrorBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(PlainText());
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

private:
    QString PlainText() const
    {
        const QString separator = QStringLiteral("---------------------------\n");
        QString copy = separator + windowTitle() + u'\n' + separator + text() + u'\n' + separator;
        for (const QAbstractButton* button : buttons())
            copy += QString(button->text()).remove(u'&') + QStringLiteral("   ");
        return copy + u'\n' + separator;
    }
};

} // namespace

QString ErrorBoxText(const QString& message)
{
    // The same rule as tovik-dump's messages; in UTF-8 a character beyond
    // ASCII ends in a byte above ".", as it sorts above it.
    return QString::fromStdString(WithFinalPeriod(message.toStdString()));
}

void ShowError(const QString& message, QWidget* origin)
{
    const QString text = ErrorBoxText(message);
    if (const ErrorBoxSink& sink = CurrentErrorBoxSink()) {
        sink(ApplicationTitle(), text);
        return;
    }
    QPointer<QWidget> focus = FocusBeforeModal(origin);
    auto box = MakeErrorBox(ApplicationTitle(), text,
                            origin ? origin->window() : QApplication::activeWindow());
    box->exec();
    RestoreAfterModal(focus);
}

std::unique_ptr<QMessageBox> MakeErrorBox(const QString& title, const QString& text, QWidget* parent)
{
    auto box = std::make_unique<ErrorBox>(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

} // namespace tovik
