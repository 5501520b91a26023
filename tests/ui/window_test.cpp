// The main window as a user meets it: start-up, layout, the eight buttons,
// the open command through the file dialog, and the errors that end in the
// error box. The dialog's answers and the box are replaced by seams.
#include <QComboBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QStandardPaths>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <memory>

#include "engine/errors.h"
#include "tests/support/test_support.h"
#include "tests/ui/paint_counter.h"
#include "tovik_version.h"
#include "ui/Haupt.h"
#include "ui/adapters.h"
#include "ui/app_title.h"
#include "ui/application.h"
#include "ui/gauge_widget.h"
#include "ui/invoke_handler.h"
#include "ui/memo_view.h"
#include "ui/open_dialog.h"
#include "ui/test_hooks.h"

using namespace tovik;
namespace fs = std::filesystem;

namespace {

// The bytes of a few instructions at 0x150, with their listing lines.
const std::vector<uint8_t> kCode = {0x01, 0x34, 0x12, 0x3E, 0x0A, 0x00, 0x18, 0xFE, 0xCB, 0x7C};
const char* const kFirstLine = "00000150  013412    ld BC,$1234";
const char* const kSecondLine = "00000153  3E0A      ld A,0A";

// kCode and NOPs up to `lines` (5 or more) instructions in all.
std::vector<uint8_t> RomOfLines(int lines)
{
    Q_ASSERT(lines >= 5);
    std::vector<uint8_t> code = kCode;
    code.resize(code.size() + size_t(lines - 5), 0x00);
    return test::MakeRom(0x150, code);
}

// "temp.txt" with lines "riga 00", "riga 01"... as a run would leave it.
void WriteListing(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("riga %1\r\n").arg(i, 2, 10, QChar(u'0')).toStdString();
    test::WriteFile("temp.txt", text);
}

QString FirstShownLine()
{
    return Form1->Memo1->document()->firstBlock().text();
}

int ShownLines()
{
    return Form1->Memo1->document()->blockCount();
}

// Every file in the user's config, data and state folders (the XDG ones) and
// at the top of the home folder, with its size and time of change.
QMap<QString, QString> UserFiles()
{
    const QString home = QDir::homePath();
    const QString state = qEnvironmentVariableIsSet("XDG_STATE_HOME") ? qEnvironmentVariable("XDG_STATE_HOME")
                                                                      : home + QStringLiteral("/.local/state");
    QMap<QString, QString> files;
    auto add = [&](const QString& folder, QDirIterator::IteratorFlags flags) {
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, flags);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            files.insert(info.filePath(), QStringLiteral("%1 %2").arg(info.size()).arg(
                                              info.lastModified().toMSecsSinceEpoch()));
        }
    };
    add(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), QDirIterator::Subdirectories);
    add(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), QDirIterator::Subdirectories);
    add(state, QDirIterator::Subdirectories);
    add(home, QDirIterator::NoIteratorFlags);
    return files;
}

// Puts a recognisable page in the view, to see whether a command replaced it.
void ShowSentinel()
{
    MemoAdapter view(*Form1->Memo1);
    view.Clear();
    view.AppendLine("pagina di prima");
}

// Every text the window and its dialogs show, as the program's description
// words them: where it shows, and the text.
struct ShownText {
    const char* where;
    const char* text;
};
const ShownText kShownTexts[] = {
    {"window title", "Tovik v" TOVIK_VERSION},
    {"Button1", "Apri la ROM"},
    {"Button3", "Esci"},
    {"Button4", "1 linea su"},
    {"Button5", "1 linea giù"},
    {"Button6", "24 linee su"},
    {"Button7", "24 linee giù"},
    {"Button8", "Inizio"},
    {"Button9", "Fine"},
    {"file type 1", "File GB"},
    {"file type 2", "File GBC"},
    {"file type 3", "Tutti i file"},
    {"error box title, started as /usr/bin/tovik", "tovik"},
    {"error box, I/O error 2", "File non trovato."},
    {"error box, I/O error 3", "Nome file non valido."},
    {"error box, I/O error 4", "Troppi file aperti."},
    {"error box, I/O error 5", "Accesso al file negato."},
    {"error box, I/O error 100", "Lettura doppo la fine del file."},
    {"error box, I/O error 32", "Errore I/O 32."},
    {"error box, I/O error 112", "Errore I/O 112."},
    {"error box, gauge maximum below its minimum", "Il valore deve essere tra 1 e 2147483647."},
    {"error box, an error of no known kind", "Errore sconosciuto."},
};

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

    // What the user does in the file dialog: types `typed` (empty: cancels),
    // after choosing `filter` if it is set; `check` looks at the dialog first.
    struct Answer {
        QString typed = {};
        QString filter = {};
        std::function<void(QFileDialog&)> check = {};
    };

    std::unique_ptr<test::TempDir> dir_;
    std::deque<Answer> answers_;
    int unexpectedDialogs_ = 0;
    struct Box {
        QString title, text;
    };
    QList<Box> boxes_;

    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const Box& box : boxes_)
            texts << box.text;
        return texts;
    }

    void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    QString Path(const QString& name) const
    {
        return QDir::cleanPath(QString::fromStdString((dir_->Path() / name.toStdString()).string()));
    }

    // The text shown at `where` (a row of kShownTexts), read where the user
    // reads it: on the window, in the file dialog, in the error box.
    QString TextShownAt(const QString& where)
    {
        if (where == "window title")
            return Form1->windowTitle();
        if (where.startsWith("Button")) {
            auto* button = Form1->findChild<QPushButton*>(where, Qt::FindDirectChildrenOnly);
            return button ? button->text() : QStringLiteral("(no such button)");
        }
        if (where.startsWith("file type ")) {
            const int index = where.section(u' ', -1).toInt() - 1;
            QString shown = QStringLiteral("(no file type list)");
            answers_.push_back({QString(), QString(), [&](QFileDialog& dialog) {
                                    if (auto* types = dialog.findChild<QComboBox*>("fileTypeCombo"))
                                        shown = types->itemText(index);
                                }});
            Click(Form1->Button1);
            return shown;
        }
        // The error box: what the handler of a click shows for each error.
        boxes_.clear();
        if (where.startsWith("error box title, started as ")) {
            InitApplication(where.section(u' ', -1));
            InvokeHandler(Form1->Button8, [] { throw EInOutError(2); });
            InitApplication(QCoreApplication::arguments().first());
            return boxes_.size() == 1 ? boxes_[0].title : QStringLiteral("(%1 boxes)").arg(boxes_.size());
        }
        InvokeHandler(Form1->Button1, [&] {
            if (where.startsWith("error box, I/O error "))
                throw EInOutError(where.section(u' ', -1).toInt());
            if (where == "error box, gauge maximum below its minimum")
                GaugeAdapter(*Form1->Gauge1).SetMaxValue(-1);
            throw 0;
        });
        return boxes_.size() == 1 ? boxes_[0].text : QStringLiteral("(%1 boxes)").arg(boxes_.size());
    }

private slots:
    void initTestCase()
    {
        InitApplication(QCoreApplication::arguments().first());
        SetErrorBoxSink([this](const QString& title, const QString& text) { boxes_.append({title, text}); });
        SetDialogRunner([this](QFileDialog& dialog) {
            if (answers_.empty()) {
                ++unexpectedDialogs_;
                return int(QDialog::Rejected);
            }
            const Answer answer = answers_.front();
            answers_.pop_front();
            if (answer.check)
                answer.check(dialog);
            if (answer.typed.isEmpty())
                return int(QDialog::Rejected);
            if (!answer.filter.isEmpty())
                dialog.selectNameFilter(answer.filter);
            // Put into the file name box (as a full path: selectFile keeps only
            // the file name of a relative one), then confirmed through the
            // dialog's own checks. A refusal there would open a message box:
            // close it rather than hang.
            dialog.selectFile(dialog.directory().absoluteFilePath(answer.typed));
            QTimer::singleShot(0, [] {
                if (QWidget* box = QApplication::activeModalWidget())
                    box->close();
            });
            static_cast<QDialog&>(dialog).accept();  // QFileDialog::accept, protected there
            if (dialog.result() != QDialog::Accepted)
                ++unexpectedDialogs_;
            return dialog.result();
        });
    }

    void init()
    {
        dir_ = std::make_unique<test::TempDir>();
        LineCount = 0;
        TopLine = 0;
        boxes_.clear();
        answers_.clear();
        unexpectedDialogs_ = 0;
        CreateForm1();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
    }

    void cleanup()
    {
        DestroyForm1();
        QVERIFY(!Form1);
        dir_.reset();
        QCOMPARE(unexpectedDialogs_, 0);
        QVERIFY2(answers_.empty(), "the dialog was opened fewer times than expected");
    }

    void startUp()
    {
        QCOMPARE(Form1->windowTitle(), QStringLiteral("Tovik v" TOVIK_VERSION));
        QCOMPARE(Form1->frameGeometry().topLeft(), QPoint(131, 107));
        QCOMPARE(Form1->size(), QSize(448, 400));
        QCOMPARE(Form1->minimumSize(), Form1->maximumSize());
        QCOMPARE(Form1->windowType(), Qt::Window);
        const Qt::WindowFlags flags = Form1->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(QApplication::focusWidget(), Form1->Button1);
        QCOMPARE(ApplicationTitle(), QStringLiteral("tovik_window_test"));

        QCOMPARE(LineCount, 0);
        QCOMPARE(TopLine, 0);
        QVERIFY(Form1->Memo1->document()->isEmpty());
        QVERIFY(!Form1->Gauge1->isVisible());
        QCOMPARE(Form1->OpenDialog1->FileName(), QString());
        QVERIFY(!fs::exists("temp.txt"));
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");

        QTest::newRow("Button1") << "Button1" << QRect(8, 8, 75, 25);
        QTest::newRow("Memo1") << "Memo1" << QRect(8, 40, 353, 353);
        QTest::newRow("Button3") << "Button3" << QRect(368, 368, 75, 25);
        QTest::newRow("Button4") << "Button4" << QRect(368, 48, 75, 25);
        QTest::newRow("Button5") << "Button5" << QRect(368, 72, 75, 25);
        QTest::newRow("Button6") << "Button6" << QRect(368, 112, 75, 25);
        QTest::newRow("Button7") << "Button7" << QRect(368, 136, 75, 25);
        QTest::newRow("Button8") << "Button8" << QRect(368, 176, 75, 25);
        QTest::newRow("Button9") << "Button9" << QRect(368, 200, 75, 25);
        QTest::newRow("Gauge1") << "Gauge1" << QRect(184, 8, 257, 25);
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);

        auto* widget = Form1->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget(), Form1);
        QCOMPARE(widget->geometry(), geometry);

        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            const QString caption = button->text();  // checked in shownTexts
            QVERIFY(!button->isDefault() && !button->autoDefault());
            // The substitute font must keep the caption inside the button.
            const QFontInfo font(button->font());
            QCOMPARE(font.family(), QStringLiteral("Liberation Sans"));
            QCOMPARE(font.pixelSize(), 11);
            QVERIFY2(QFontMetrics(button->font()).horizontalAdvance(caption) <= geometry.width() - 8,
                     qPrintable(caption));
        }
    }

    // Each text where the user sees it, against the table above.
    void shownTexts_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("text");
        for (const ShownText& row : kShownTexts)
            QTest::newRow(row.where) << QString::fromUtf8(row.where) << QString::fromUtf8(row.text);
    }

    void shownTexts()
    {
        QFETCH(QString, where);
        QFETCH(QString, text);
        QCOMPARE(TextShownAt(where), text);
    }

    // The window shows no caption that the table does not hold.
    void noOtherCaptions()
    {
        QStringList shown, listed;
        for (const QPushButton* button : Form1->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
            shown << button->objectName() + u'=' + button->text();
        for (const ShownText& row : kShownTexts) {
            if (QByteArray(row.where).startsWith("Button"))
                listed << QString::fromUtf8(row.where) + u'=' + QString::fromUtf8(row.text);
        }
        shown.sort();
        listed.sort();
        QCOMPARE(shown, listed);
    }

    void memoLook()
    {
        TMemo* memo = Form1->Memo1;
        const QFontInfo font(memo->font());
        QCOMPARE(font.family(), QStringLiteral("Liberation Mono"));
        QCOMPARE(font.pixelSize(), 11);
        QVERIFY(font.fixedPitch());
        QCOMPARE(memo->palette().color(QPalette::Base), QColor(Qt::black));
        QCOMPARE(memo->palette().color(QPalette::Text), QColor(0, 255, 0));
        QVERIFY(!memo->isReadOnly());
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->frameShadow(), QFrame::Sunken);
        // A full page (24 lines) fits without scrolling.
        QVERIFY(24 * QFontMetrics(memo->font()).lineSpacing() < memo->viewport()->height());
        QCOMPARE(Form1->Gauge1->focusPolicy(), Qt::NoFocus);
    }

    // Tab from Button1 visits the controls in their tab order and comes back.
    void tabOrder()
    {
        const QList<QWidget*> expected = {Form1->Memo1,   Form1->Button3, Form1->Button4,
                                          Form1->Button5, Form1->Button6, Form1->Button7,
                                          Form1->Button8, Form1->Button9, Form1->Button1};
        QCOMPARE(QApplication::focusWidget(), Form1->Button1);
        for (QWidget* next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    // Each navigation button runs its own command on a listing of 39 lines.
    void navigationButtons_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("topBefore");
        QTest::addColumn<int>("topAfter");
        QTest::addColumn<QString>("firstLine");  // empty: the page is not replaced
        QTest::addColumn<int>("lines");

        QTest::newRow("1 linea su") << 4 << 5 << 4 << "riga 04" << 23;
        QTest::newRow("1 linea su at 0 does nothing") << 4 << 0 << 0 << "" << 0;
        QTest::newRow("1 linea giù") << 5 << 5 << 6 << "riga 06" << 23;
        QTest::newRow("24 linee su") << 6 << 30 << 7 << "riga 07" << 23;
        QTest::newRow("24 linee su at 23 does nothing") << 6 << 23 << 23 << "" << 0;
        QTest::newRow("24 linee giù") << 7 << 5 << 28 << "riga 28" << 11;
        QTest::newRow("Inizio") << 8 << 5 << 0 << "riga 00" << 23;
        QTest::newRow("Fine") << 9 << 5 << 16 << "riga 16" << 23;
    }

    void navigationButtons()
    {
        QFETCH(int, button);
        QFETCH(int, topBefore);
        QFETCH(int, topAfter);
        QFETCH(QString, firstLine);
        QFETCH(int, lines);

        WriteListing(39);
        LineCount = 40;
        TopLine = topBefore;
        ShowSentinel();
        QPushButton* const buttons[] = {Form1->Button4, Form1->Button5, Form1->Button6,
                                        Form1->Button7, Form1->Button8, Form1->Button9};
        Click(buttons[button - 4]);

        QCOMPARE(BoxTexts(), QStringList());
        QCOMPARE(TopLine, topAfter);
        QCOMPARE(LineCount, 40);
        if (firstLine.isEmpty()) {
            QCOMPARE(Form1->Memo1->toPlainText(), QStringLiteral("pagina di prima"));
        } else {
            QCOMPARE(FirstShownLine(), firstLine);
            QCOMPARE(ShownLines(), lines);
        }
    }

    // A ROM in another folder, typed as a relative name: the listing goes
    // beside it, page 0 shows, and the next opening proposes it again.
    void openCommand()
    {
        fs::create_directory("roms");
        test::WriteFile("roms/game.gb", RomOfLines(30));
        const QString romPath = Path("roms/game.gb");
        const QString romDir = Path("roms");
        WriteListing(5);  // an older listing here stays as it is

        TopLine = 7;  // as "Fine" left it
        ShowSentinel();
        answers_.push_back({QStringLiteral("roms/game.gb"), QStringLiteral("File GBC (*.gbc)"),
                            [this](QFileDialog& dialog) {
                                // First opening: the current folder, the first file type.
                                QCOMPARE(dialog.directory().absolutePath(), Path("."));
                                QCOMPARE(dialog.selectedNameFilter(), QStringLiteral("File GB"));
                                QCOMPARE(dialog.nameFilters(),
                                         QStringList({"File GB (*.gb)", "File GBC (*.gbc)", "Tutti i file (*)"}));
                                QCOMPARE(dialog.fileMode(), QFileDialog::AnyFile);
                                QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
                                QVERIFY(dialog.testOption(QFileDialog::HideNameFilterDetails));
                            }});
        Click(Form1->Button1);

        QCOMPARE(BoxTexts(), QStringList());
        QCOMPARE(LineCount, 31);
        QCOMPARE(TopLine, 0);
        QCOMPARE(FirstShownLine(), QString::fromLatin1(kFirstLine));
        QCOMPARE(Form1->Memo1->document()->findBlockByNumber(1).text(), QString::fromLatin1(kSecondLine));
        QCOMPARE(ShownLines(), 23);
        QVERIFY(!Form1->Gauge1->isVisible());
        QCOMPARE(Form1->OpenDialog1->FileName(), romPath);
        QCOMPARE(Form1->OpenDialog1->FilterIndex(), 2);
        QCOMPARE(QDir::currentPath(), romDir);
        QVERIFY(fs::file_size("temp.txt") > 0);
        QCOMPARE(test::ReadFile((dir_->Path() / "temp.txt").string()).size(), size_t(5 * 9));

        // The next opening starts where the last one ended; a cancel there
        // keeps the file and the type for the opening after.
        for (int opening = 0; opening < 2; ++opening) {
            answers_.push_back({QString(), QString(), [&](QFileDialog& dialog) {
                                    QCOMPARE(dialog.directory().absolutePath(), romDir);
                                    QCOMPARE(dialog.selectedFiles(), QStringList(romPath));
                                    QCOMPARE(dialog.selectedNameFilter(), QStringLiteral("File GBC"));
                                }});
            Click(Form1->Button1);
        }
        QCOMPARE(LineCount, 0);
        QCOMPARE(TopLine, 0);
        QCOMPARE(Form1->OpenDialog1->FileName(), romPath);
        QCOMPARE(BoxTexts(), QStringList());
    }

    // The dialog remembers the last file and type for the session only: Qt's
    // own dialog would keep its history and last folder in QtProject.conf.
    // No file of the user's is created or changed.
    void keepsNoSettings()
    {
        const QMap<QString, QString> before = UserFiles();
        fs::create_directory("roms");
        test::WriteFile("roms/gioco.gbc", RomOfLines(6));
        answers_.push_back({QStringLiteral("roms/gioco.gbc"), QStringLiteral("File GBC (*.gbc)")});
        Click(Form1->Button1);
        answers_.push_back({QString(), QString(), [this](QFileDialog& dialog) {
                                QCOMPARE(dialog.selectedFiles(), QStringList(Path("roms/gioco.gbc")));
                                QCOMPARE(dialog.selectedNameFilter(), QStringLiteral("File GBC"));
                            }});
        Click(Form1->Button1);

        QCOMPARE(BoxTexts(), QStringList());
        QCOMPARE(UserFiles(), before);
    }

    // A cancel sets LineCount to 0 and changes nothing else.
    void cancelChangesNothing()
    {
        WriteListing(10);
        LineCount = 11;
        TopLine = 3;
        ShowSentinel();
        answers_.push_back({});
        Click(Form1->Button1);

        QCOMPARE(LineCount, 0);
        QCOMPARE(TopLine, 3);
        QCOMPARE(Form1->Memo1->toPlainText(), QStringLiteral("pagina di prima"));
        QCOMPARE(QDir::currentPath(), Path("."));
        QCOMPARE(Form1->OpenDialog1->FileName(), QString());
        QCOMPARE(fs::file_size("temp.txt"), uintmax_t(10 * 9));
        QVERIFY(!Form1->Gauge1->isVisible());

        // With LineCount 0 the steps down no longer act.
        Click(Form1->Button5);
        Click(Form1->Button7);
        QCOMPARE(TopLine, 3);
        QCOMPARE(Form1->Memo1->toPlainText(), QStringLiteral("pagina di prima"));
        QCOMPARE(BoxTexts(), QStringList());
    }

    // A failed open command shows its error in the box and undoes nothing;
    // the window goes on working.
    void failedOpen_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("gaugeShown");
        QTest::addColumn<QString>("cwdAfter");  // relative to the test folder

        QTest::newRow("missing file") << "roms/nessuno.gb" << "File non trovato." << false << "roms";
        QTest::newRow("missing folder") << "manca/rom.gb" << "Nome file non valido." << false << ".";
        QTest::newRow("shorter than the header") << "roms/corta.gb" << "Lettura doppo la fine del file."
                                                 << false << "roms";
        QTest::newRow("entry past the end") << "roms/vuota.gb" << "Lettura doppo la fine del file."
                                            << true << "roms";
    }

    void failedOpen()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(bool, gaugeShown);
        QFETCH(QString, cwdAfter);

        fs::create_directory("roms");
        test::WriteFile("roms/corta.gb", std::vector<uint8_t>(0x103, 0));
        test::WriteFile("roms/vuota.gb", test::MakeRom(0x180, {}, 0x180));
        test::WriteFile("roms/buona.gb", RomOfLines(6));
        TopLine = 5;
        ShowSentinel();

        answers_.push_back({typed});
        Click(Form1->Button1);

        QCOMPARE(BoxTexts(), QStringList(message));
        QCOMPARE(boxes_[0].title, ApplicationTitle());
        QCOMPARE(LineCount, 0);
        QCOMPARE(TopLine, 5);
        QCOMPARE(Form1->Memo1->toPlainText(), QStringLiteral("pagina di prima"));
        QCOMPARE(Form1->Gauge1->isVisible(), gaugeShown);
        QCOMPARE(QDir::currentPath(), Path(cwdAfter));

        // The gauge a failed run left up goes away with the next complete run.
        answers_.push_back({Path("roms/buona.gb")});
        Click(Form1->Button1);
        QCOMPARE(BoxTexts(), QStringList(message));
        QCOMPARE(LineCount, 7);
        QCOMPARE(FirstShownLine(), QString::fromLatin1(kFirstLine));
        QVERIFY(!Form1->Gauge1->isVisible());
    }

    // A page command that fails ends in the box too, with TopLine moved.
    void failedPage()
    {
        ShowSentinel();
        Click(Form1->Button8);
        Click(Form1->Button9);

        QCOMPARE(BoxTexts(), QStringList({"File non trovato.", "File non trovato."}));
        QCOMPARE(TopLine, -24);
        QCOMPARE(Form1->Memo1->toPlainText(), QStringLiteral("pagina di prima"));
    }

    // The run happens inside the click: no event is handled meanwhile, and
    // only the gauge paints, once for the new maximum and once per
    // percentage it passes (every 5% for 20000 bytes stepped by 1000).
    void runPaintsOnlyTheGauge()
    {
        test::WriteFile("rom.gb", test::MakeRom(0x150, {}, 20000));
        PaintCounter gaugePaints, memoPaints;
        Form1->Gauge1->installEventFilter(&gaugePaints);
        Form1->Memo1->viewport()->installEventFilter(&memoPaints);
        QTest::qWait(50);  // nothing left to paint from start-up
        gaugePaints.paints = memoPaints.paints = 0;

        bool timerRan = false;
        QTimer::singleShot(0, [&] { timerRan = true; });
        answers_.push_back({QStringLiteral("rom.gb")});
        Form1->Button1->click();

        QCOMPARE(BoxTexts(), QStringList());
        QVERIFY(!timerRan);
        QCOMPARE(gaugePaints.paints, 21);
        QCOMPARE(memoPaints.paints, 0);
        QCOMPARE(Form1->Gauge1->Model().MaxValue(), 20000);
        QCOMPARE(Form1->Gauge1->Model().Progress(), 20000);
        QVERIFY(!Form1->Gauge1->isVisible());
        QCOMPARE(LineCount, 20000 - 0x150 + 1);
        QTRY_VERIFY(timerRan);
    }

    // "Esci" and the window's close button both end the event loop with 0,
    // leaving the listing on disk.
    void exitCommands_data()
    {
        QTest::addColumn<bool>("closeButton");
        QTest::newRow("Esci") << false;
        QTest::newRow("close button") << true;
    }

    void exitCommands()
    {
        QFETCH(bool, closeButton);
        WriteListing(3);
        QTimer::singleShot(0, [closeButton] {
            if (closeButton)
                Form1->close();
            else
                QTest::mouseClick(Form1->Button3, Qt::LeftButton);
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(5000);

        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!Form1->isVisible());
        QVERIFY(fs::exists("temp.txt"));
        QCOMPARE(BoxTexts(), QStringList());
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
