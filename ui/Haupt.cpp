// Module Haupt: the main window TForm1, its components and click handlers.
#include "ui/Haupt.h"

#include <QCoreApplication>
#include <QFile>
#include <QPushButton>

#include "engine/disassembler.h"
#include "tovik_version.h"
#include "ui/adapters.h"
#include "ui/fonts.h"
#include "ui/gauge_widget.h"
#include "ui/invoke_handler.h"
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

// The eight buttons: field, name, caption (UTF-8), place and click handler.
// The only place the window's captions are written.
struct ButtonRow {
    QPushButton* TForm1::*field;
    const char* name;
    const char* caption;
    QRect geometry;
    void (TForm1::*handler)(QObject*);
};

const ButtonRow kButtons[] = {
    {&TForm1::Button1, "Button1", "Apri la ROM", {8, 8, 75, 25}, &TForm1::Button1Click},
    {&TForm1::Button3, "Button3", "Esci", {368, 368, 75, 25}, &TForm1::Button3Click},
    {&TForm1::Button4, "Button4", "1 linea su", {368, 48, 75, 25}, &TForm1::Button4Click},
    {&TForm1::Button5, "Button5", "1 linea giù", {368, 72, 75, 25}, &TForm1::Button5Click},
    {&TForm1::Button6, "Button6", "24 linee su", {368, 112, 75, 25}, &TForm1::Button6Click},
    {&TForm1::Button7, "Button7", "24 linee giù", {368, 136, 75, 25}, &TForm1::Button7Click},
    {&TForm1::Button8, "Button8", "Inizio", {368, 176, 75, 25}, &TForm1::Button8Click},
    {&TForm1::Button9, "Button9", "Fine", {368, 200, 75, 25}, &TForm1::Button9Click},
};

QPushButton* MakeButton(TForm1* form, const ButtonRow& row)
{
    auto* button = Make<QPushButton>(form, row.name);
    button->setText(QString::fromUtf8(row.caption));
    button->setGeometry(row.geometry);
    button->setAutoDefault(false);
    return button;
}

// Each click goes to its handler through InvokeHandler, so that whatever the
// handler throws ends in the error box and never unwinds through Qt.
void Bind(TForm1* form, const ButtonRow& row)
{
    QPushButton* button = form->*row.field;
    QObject::connect(button, &QPushButton::clicked, form, [form, button, handler = row.handler] {
        InvokeHandler(button, [&] { (form->*handler)(button); });
    });
}

// One navigation command on this window's view.
void RunNavigation(TForm1* form, NavCommand command)
{
    MemoAdapter view(*form->Memo1);
    Navigate(command, TopLine, LineCount, view);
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

    OpenDialog1 = Make<TOpenDialog>(this, "OpenDialog1");
    Memo1 = Make<TMemo>(this, "Memo1");
    Memo1->setGeometry(8, 40, 353, 353);
    Gauge1 = Make<TGauge>(this, "Gauge1");
    Gauge1->setGeometry(184, 8, 257, 25);
    for (const ButtonRow& row : kButtons)
        this->*row.field = MakeButton(this, row);

    QWidget* const tabOrder[] = {Button1, Memo1, Button3, Button4, Button5,
                                 Button6, Button7, Button8, Button9};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    for (const ButtonRow& row : kButtons)
        Bind(this, row);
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
    GaugeAdapter gauge(*form.Gauge1);
    DisassembleRom(QFile::encodeName(form.OpenDialog1->FileName()).toStdString(), gauge, LineCount);
    TopLine = 0;
    MemoAdapter view(*form.Memo1);
    ShowPage(0, view);
}

// The exit command; the window's close button ends the program the same way.
void TForm1::Button3Click(QObject*)
{
    QCoreApplication::quit();
}

void TForm1::Button4Click(QObject*) { RunNavigation(this, NavCommand::LineUp); }
void TForm1::Button5Click(QObject*) { RunNavigation(this, NavCommand::LineDown); }
void TForm1::Button6Click(QObject*) { RunNavigation(this, NavCommand::PageUp); }
void TForm1::Button7Click(QObject*) { RunNavigation(this, NavCommand::PageDown); }
void TForm1::Button8Click(QObject*) { RunNavigation(this, NavCommand::Start); }
void TForm1::Button9Click(QObject*) { RunNavigation(this, NavCommand::End); }

void CreateForm1()
{
    Form1 = new TForm1;
    Form1->show();
    // Without a window manager nobody else activates the window.
    Form1->activateWindow();
    Form1->Button1->setFocus(Qt::ActiveWindowFocusReason);
}

void DestroyForm1()
{
    delete Form1;
    Form1 = nullptr;
}

} // namespace tovik
