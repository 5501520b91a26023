// tovik: the Game Boy ROM disassembler's window.
#include <QApplication>

#include "ui/Haupt.h"
#include "ui/application.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    tovik::InitApplication(argc > 0 && argv[0] ? QString::fromLocal8Bit(argv[0]) : QString());
    tovik::CreateForm1();
    QApplication::exec();
    tovik::DestroyForm1();
    return 0;
}
