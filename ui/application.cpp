#include "ui/application.h"

#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTranslator>

#include <exception>

#include "engine/errors.h"
#include "ui/tovik.xpm"

namespace tovik {

namespace {

QString g_title;
ErrorBoxSink g_sink;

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

QString TitleFromProgramName(const QString& startedAs)
{
    QString name = startedAs.section(u'/', -1);
    if (qsizetype dot = name.indexOf(u'.'); dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    const qsizetype first = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(first) + name.mid(first).toLower();
}

void InitApplication(const QString& startedAs)
{
    g_title = TitleFromProgramName(startedAs);
    if (g_title.isEmpty())  // argv[0] empty or a hidden file's name: use the real one
        g_title = TitleFromProgramName(QCoreApplication::applicationFilePath());

    // Every text of the program is Italian, whatever the user's locale;
    // Qt's file dialog and buttons follow where its translation is installed.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    auto* qtTexts = new QTranslator(qApp);
    if (qtTexts->load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qtbase"),
                      QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
    else
        delete qtTexts;

    QGuiApplication::setDesktopFileName(QStringLiteral("tovik"));
    QApplication::setWindowIcon(QIcon(QPixmap(tovik_xpm)));
}

const QString& ApplicationTitle()
{
    return g_title;
}

QFont WindowFont()
{
    // Linux has no alias for "MS Sans Serif"; fontconfig's own pick is too
    // wide for the 75-pixel buttons.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont MemoFont()
{
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

QString ErrorBoxText(const QString& message)
{
    // The same rule as tovik-dump's messages; in UTF-8 a character beyond
    // ASCII ends in a byte above ".", as it sorts above it.
    return QString::fromStdString(WithFinalPeriod(message.toStdString()));
}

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

void ShowError(const QString& message, QWidget* origin)
{
    const QString text = ErrorBoxText(message);
    if (g_sink) {
        g_sink(g_title, text);
        return;
    }
    QPointer<QWidget> focus = FocusBeforeModal(origin);
    auto box = MakeErrorBox(g_title, text, origin ? origin->window() : QApplication::activeWindow());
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

ErrorBoxSink SetErrorBoxSink(ErrorBoxSink sink)
{
    std::swap(g_sink, sink);
    return sink;
}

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
