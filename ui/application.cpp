// Set-up of the application object: title, language, icon, no settings.
#include "ui/application.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QSettings>
#include <QTranslator>

#include "ui/app_title.h"
#include "ui/tovik.xpm"

namespace tovik {

void InitApplication(const QString& startedAs)
{
    SetApplicationTitle(startedAs);
    KeepNoSettings();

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

void KeepNoSettings()
{
    // A folder below /dev/null can never be created: QSettings finds no file
    // to read, fails to make one, and writes nothing (not even a lock file).
    const QString nowhere = QStringLiteral("/dev/null/tovik-keeps-no-settings");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
}

} // namespace tovik
