#include "ui/Haupt.h"

#include <QCoreApplication>
#include <QFile>
#include <QPushButton>

#include "engine/disassembler.h"
#include "tovik_version.h"
#include "ui/application.h"
#include "ui/gauge_widget.h"
#include "ui/memo_view.h"
#include "ui/open_dialog.h"
#include "viewer/navigation.h"
#include "viewer/pager.h"

namespace tovik {

TForm1* Form1 = nullptr;
int32_t LineCount = 0;
int32_t TopLine = 0;

namespace {

// Every component is named like its field, for tests and accessibility tools.
template <class T>
T* Make(QWidget* parent, const char* name)
{
    auto* component = new T(parent);
    component->setObjectName(QString::fromLatin1(name));
    return component;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QRect& geometry)
{
    auto* button = Make<QPushButton>(parent, name);
    button->setText(caption);
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    return button;
}

QString Caption(NavCommand command)
{
    return QString::fromUtf8(RuleFor(command).caption);
}

// Each click goes to its handler through InvokeHandler, so that whatever the
// handler throws ends in the error box and never unwinds through Qt.
void Bind(TForm1* form, QPushButton* button, void (TForm1::*handler)(QObject*))
{
    QObject::connect(button, &QPushButton::clicked, form, [form, button, handler] {
        InvokeHandler(button, [&] { (form->*handler)(button); });
    });
}

} // namespace

TForm1::TForm1(QWidget* parent)
    // A normal window with only a close button: Qt::Tool would keep the
    // program running, or end it with the error box, on the last close.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Tovik v" TOVIK_VERSION));
    setFixedSize(448, 400);
    move(131, 107);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFont(WindowFont());

    Button1 = MakeButton(this, "Button1", QStringLiteral("Apri la ROM"), {8, 8, 75, 25});
    OpenDialog1 = Make<TOpenDialog>(this, "OpenDialog1");
    Memo1 = Make<TMemo>(this, "Memo1");
    Memo1->setGeometry(8, 40, 353, 353);
    Button3 = MakeButton(this, "Button3", QStringLiteral("Esci"), {368, 368, 75, 25});
    Gauge1 = Make<TGauge>(this, "Gauge1");
    Gauge1->setGeometry(184, 8, 257, 25);
    Button4 = MakeButton(this, "Button4", Caption(NavCommand::LineUp), {368, 48, 75, 25});
    Button5 = MakeButton(this, "Button5", Caption(NavCommand::LineDown), {368, 72, 75, 25});
    Button6 = MakeButton(this, "Button6", Caption(NavCommand::PageUp), {368, 112, 75, 25});
    Button7 = MakeButton(this, "Button7", Caption(NavCommand::PageDown), {368, 136, 75, 25});
    Button8 = MakeButton(this, "Button8", Caption(NavCommand::Start), {368, 176, 75, 25});
    Button9 = MakeButton(this, "Button9", Caption(NavCommand::End), {368, 200, 75, 25});

    QWidget* const tabOrder[] = {Button1, Memo1, Button3, Button4, Button5,
                                 Button6, Button7, Button8, Button9};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    Bind(this, Button1, &TForm1::Button1Click);
    Bind(this, Button3, &TForm1::Button3Click);
    Bind(this, Button4, &TForm1::Button4Click);
    Bind(this, Button5, &TForm1::Button5Click);
    Bind(this, Button6, &TForm1::Button6Click);
    Bind(this, Button7, &TForm1::Button7Click);
    Bind(this, Button8, &TForm1::Button8Click);
    Bind(this, Button9, &TForm1::Button9Click);
}

// The open command. The run and the first page happen inside this click:
// no event is handled meanwhile, and only the gauge paints itself.
void TForm1::Button1Click(QObject*)
{
    LineCount = 0;
    if (!OpenDialog1->Execute(this))
        return;
    OpenChosenRom(*this);
}

void OpenChosenRom(TForm1& form)
{
    DisassembleRom(QFile::encodeName(form.OpenDialog1->FileName()).toStdString(), *form.Gauge1, LineCount);
    TopLine = 0;
    ShowPage(0, *form.Memo1);
}

// The exit command; the window's close button ends the program the same way.
void TForm1::Button3Click(QObject*)
{
    QCoreApplication::quit();
}

void TForm1::Button4Click(QObject*) { Navigate(NavCommand::LineUp, TopLine, LineCount, *Memo1); }
void TForm1::Button5Click(QObject*) { Navigate(NavCommand::LineDown, TopLine, LineCount, *Memo1); }
void TForm1::Button6Click(QObject*) { Navigate(NavCommand::PageUp, TopLine, LineCount, *Memo1); }
void TForm1::Button7Click(QObject*) { Navigate(NavCommand::PageDown, TopLine, LineCount, *Memo1); }
void TForm1::Button8Click(QObject*) { Navigate(NavCommand::Start, TopLine, LineCount, *Memo1); }
void TForm1::Button9Click(QObject*) { Navigate(NavCommand::End, TopLine, LineCount, *Memo1); }

void CreateForm1()
{
    Form1 = new TForm1;
    Form1->show();
    // Without a window manager nobody else activates the window.
    Form1->activateWindow();
    Form1->Button1->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace tovik
