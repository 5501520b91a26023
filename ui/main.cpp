// tovik: the Game Boy ROM disassembler's window.
#include <QApplication>
#include <QFile>

#include "ui/Haupt.h"
#include "ui/application.h"
#include "ui/command_line.h"

int main(int argc, char* argv[])
{
    // Read before Qt starts: --help and --version need no display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    const tovik::CommandLine line = tovik::ParseCommandLine(arguments);
    if (line.action != tovik::CommandLine::Action::Run)
        return tovik::ReportCommandLine(line);

    // Qt sees the program's name only, so that no file name is taken for one of its options.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    tovik::InitApplication(argc > 0 && argv[0] ? QString::fromLocal8Bit(argv[0]) : QString());
    tovik::CreateForm1();
    if (!line.rom.isEmpty())
        tovik::OpenWhenShown(line.rom);
    QApplication::exec();
    tovik::DestroyForm1();
    return 0;
}
