// Module Haupt: the main window TForm1, its one instance Form1, and the
// program-wide LineCount and TopLine.
#pragma once

#include <QWidget>

#include <cstdint>

class QPushButton;

namespace tovik {

class TGauge;
class TMemo;
class TOpenDialog;

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Builds the window with its components, as a form file would.
    explicit TForm1(QWidget* parent = nullptr);

    QPushButton* Button1 = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;
    TMemo* Memo1 = nullptr;
    QPushButton* Button3 = nullptr;
    TGauge* Gauge1 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button9 = nullptr;

    // Click handlers; Sender is the clicked button, unused.
    void Button1Click(QObject* Sender);
    void Button3Click(QObject* Sender);
    void Button4Click(QObject* Sender);
    void Button5Click(QObject* Sender);
    void Button6Click(QObject* Sender);
    void Button7Click(QObject* Sender);
    void Button8Click(QObject* Sender);
    void Button9Click(QObject* Sender);
};

extern TForm1* Form1;
extern int32_t LineCount;
extern int32_t TopLine;

// Creates Form1, shows it at its place and gives the focus to Button1.
void CreateForm1();
// Destroys Form1 with its components; Form1 is null afterwards.
void DestroyForm1();

// The open command's steps after the dialog: the run on the dialog's file,
// then the first page.
void OpenChosenRom(TForm1& form);

} // namespace tovik
