// tovik-esplora: the analysed ROM in a window, to read, follow, name and mark.
#include <QApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

#include "explorer/explorer_window.h"
#include "ui/application.h"
#include "tovik_version.h"

namespace {

constexpr const char* kUsage =
    "Uso: tovik-esplora [ROM]\n"
    "Apre la ROM di Game Boy o Game Boy Color analizzata: il listato dei sorgenti,\n"
    "le etichette, i riferimenti e le immagini; nomi e segni vanno nel file .sym\n"
    "accanto alla ROM.\n"
    "  -h, --help      mostra questo aiuto\n"
    "      --version   mostra la versione\n";

} // namespace

int main(int argc, char* argv[])
{
    // Read before Qt starts: --help and --version need no display.
    QString rom;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QFile::decodeName(argv[i]);
        if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h")) {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (arg == QStringLiteral("--version")) {
            std::fputs("tovik-esplora " TOVIK_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (arg == QStringLiteral("--"))
            continue;
        if ((arg.startsWith(u'-') && arg != QStringLiteral("-")) || arg.isEmpty() || !rom.isEmpty()) {
            std::fprintf(stderr, "tovik-esplora: argomento non valido \"%s\"\n%s", argv[i], kUsage);
            return 2;
        }
        rom = arg;
    }

    // Qt sees the program's name only, so that no file name is taken for one of its options.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    tovik::InitApplication(argc > 0 && argv[0] ? QString::fromLocal8Bit(argv[0]) : QString());
    QGuiApplication::setDesktopFileName(QStringLiteral("tovik-esplora"));
    tovik::explorer::ExplorerWindow window;
    window.show();
    if (!rom.isEmpty())
        QTimer::singleShot(0, &window, [&window, rom] { window.Open(rom); });
    return QApplication::exec();
}
