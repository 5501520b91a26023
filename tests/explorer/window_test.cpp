// tovik-esplora's window as a user drives it, key by key, on a small ROM
// built here: following, going back, going to, references, names, marks,
// search, copy, export, run, open, drop, quit, and the errors in the box.
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>

#include "explorer/explorer_window.h"
#include "explorer/listing_view.h"
#include "tests/explorer/test_rom.h"
#include "ui/application.h"
#include "ui/test_hooks.h"

using namespace tovik;
using namespace tovik::explorer;
namespace fs = std::filesystem;

namespace {

// Sends synthetic keys to a real ExplorerWindow and checks the cursor, the .sym on disk and the
// errors shown. Before each test, and each row of its data, init makes a new folder, ROM and
// window, and cleanup takes them away. The error box and the file dialogs are replaced by hooks,
// so nothing waits for a user: errors land in errors_, and a test that opens a dialog sets its
// answer first. Analyses and exports go on after the key returns, so tests wait for the window to
// be idle before looking at results; kWait is the longest such wait, in milliseconds.
constexpr int kWait = 20000;

// The files of a folder and their bytes, by name below it.
std::map<std::string, std::string> FolderFiles(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    // Names are taken relative to the folder, so that two folders in different places compare
    // equal when their contents do. Folders themselves are not listed, so an empty one makes no
    // difference.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = test::ReadFile(entry.path().string());
    return files;
}

// The line under the cursor as the export's file holds it.
std::string CursorText(ExplorerWindow& window)
{
    return window.Listing()->CursorText();
}

} // namespace

// Qt Test finds the tests through the private slots. A slot ending in _data is not a test but
// fills the rows for the one it is named after.
class ExplorerWindowTest : public QObject {
    Q_OBJECT

private:
    // Declared before window_, so that if cleanup did not run, the window would still be destroyed
    // before its folder.
    std::unique_ptr<test::TempDir> dir_;
    std::unique_ptr<ExplorerWindow> window_;
    // Filled by the sink from initTestCase; a test that provokes several errors clears it in
    // between.
    QStringList errors_;
    std::string rom_;
    std::string sym_;

    ListingView* Listing() { return window_->Listing(); }
    void Key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(widget, key, modifiers);
    }
    // Runs the event loop while it waits, which lets the window receive its results. Gives false
    // when the time is up, so callers wrap it in QVERIFY.
    bool WaitIdle() { return QTest::qWaitFor([this] { return !window_->Busy(); }, kWait); }
    // A failed QVERIFY returns from this helper only: the test is marked as failed, but its caller
    // goes on.
    void OpenTestRom()
    {
        window_->Open(QString::fromStdString(rom_));
        // Waiting for idle alone would also be satisfied by a window that had opened nothing, so
        // the ROM is asked for too.
        QVERIFY(QTest::qWaitFor([this] { return window_->Rom() && !window_->Busy(); }, kWait));
        QVERIFY(Listing()->hasFocus());
    }

private slots:
    void initTestCase()
    {
        KeepNoSettings();
        SetErrorBoxSink([this](const QString&, const QString& text) { errors_ << text; });
    }

    void init()
    {
        dir_ = std::make_unique<test::TempDir>();
        rom_ = dir_->File("game.gb");
        // Only the path: no .sym exists at the start. A test that needs one writes it and opens
        // the ROM again, because the window has already loaded without it.
        sym_ = dir_->File("game.sym");
        test::WriteFile(rom_, test::ExplorerRom());
        errors_.clear();
        window_ = std::make_unique<ExplorerWindow>();
        window_->show();
        window_->activateWindow();
        // Focus, and with it most of the checks below, depends on the window being active.
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        OpenTestRom();
        QCOMPARE(Listing()->CursorOffset(), 0x100u);
        QVERIFY(window_->windowTitle().contains(QStringLiteral("game.gb")));
    }

    void cleanup()
    {
        // The window goes while the folder with its ROM and .sym is still there.
        window_.reset();
        // The runners capture a test's locals by reference, so none may outlive its test.
        SetDialogRunner({});
        dir_.reset();
    }

    void enterFollowsAndTheHistoryGoesBackAndForward()
    {
        // The path is 0x150, 0x200, 0x300. Two steps back and one forward end on 0x200, and Esc
        // then goes back once more, like Alt+Left.
        Listing()->GoTo(test::kMain);
        QVERIFY(CursorText(*window_).starts_with("\tcall "));
        Key(Listing(), Qt::Key_Return);
        QCOMPARE(Listing()->CursorOffset(), test::kRoutine);
        // The line is no jump: Enter follows the address it loads, 0x0300, as well.
        QVERIFY(CursorText(*window_).starts_with("\tld hl,#"));
        Key(Listing(), Qt::Key_Enter);  // the keypad's
        QCOMPARE(Listing()->CursorOffset(), test::kTable);
        Key(Listing(), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(Listing()->CursorOffset(), test::kRoutine);
        Key(Listing(), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(Listing()->CursorOffset(), test::kMain);
        Key(Listing(), Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(Listing()->CursorOffset(), test::kRoutine);
        Key(Listing(), Qt::Key_Escape);
        QCOMPARE(Listing()->CursorOffset(), test::kMain);
        QVERIFY(Listing()->hasFocus());
        // Back and forward wherever the focus is; the filter keeps its text.
        window_->Filter()->setFocus();
        window_->Filter()->setText(QStringLiteral("ma"));
        // The step forward is still there because going back does not drop it; only then can the
        // filter's Alt+Right reach 0x200.
        Key(window_->Filter(), Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(Listing()->CursorOffset(), test::kRoutine);
        Key(window_->Filter(), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(Listing()->CursorOffset(), test::kMain);
        QCOMPARE(window_->Filter()->text(), QStringLiteral("ma"));
        Listing()->setFocus();
        // A line that names no place stays where it is.
        Listing()->GoTo(0x100);
        Key(Listing(), Qt::Key_Return);
        QCOMPARE(Listing()->CursorOffset(), 0x100u);
    }

    void goTo_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<uint>("offset");
        QTest::newRow("bank and address") << "00:0300" << uint(test::kTable);
        QTest::newRow("address in bank 0") << "0200" << uint(test::kRoutine);
        // From bank 0 this means 01:4010. Bank 1 is one run of zeros, listed as an item that
        // starts at 0x4000, and the cursor goes to that item's line.
        QTest::newRow("inside an item: its first line") << "4010" << 0x4000u;
        QTest::newRow("label") << "call_00_0200" << uint(test::kRoutine);
        // 0x100 is where init leaves the cursor, so it stands for "did not move" and, in goTo,
        // also for "one error expected".
        QTest::newRow("not a place") << "zz_nessuno" << 0x100u;
        // Bank 5 would start at 0x14000, while the ROM ends at 0x8000.
        QTest::newRow("past the ROM") << "05:4000" << 0x100u;
    }
    void goTo()
    {
        QFETCH(QString, typed);
        QFETCH(uint, offset);
        Key(Listing(), Qt::Key_G);
        QVERIFY(window_->Prompt()->isVisible());
        QVERIFY(window_->Prompt()->hasFocus());
        QTest::keyClicks(window_->Prompt(), typed);
        Key(window_->Prompt(), Qt::Key_Return);
        QVERIFY(!window_->Prompt()->isVisible());
        QCOMPARE(Listing()->CursorOffset(), offset);
        // A row with a valid place must not expect 0x100, or this would ask for an error.
        QCOMPARE(errors_.size(), offset == 0x100u ? 1 : 0);
        QVERIFY(Listing()->hasFocus());
        // Esc leaves the input and goes nowhere.
        Key(Listing(), Qt::Key_G);
        QTest::keyClicks(window_->Prompt(), QStringLiteral("0150"));
        Key(window_->Prompt(), Qt::Key_Escape);
        QVERIFY(!window_->Prompt()->isVisible());
        QCOMPARE(Listing()->CursorOffset(), offset);
        QVERIFY(Listing()->hasFocus());
    }

    void referencesListTheCallersAndEnterGoesToOne()
    {
        Listing()->GoTo(test::kRoutine);
        Key(Listing(), Qt::Key_X);
        QListWidget* refs = window_->References();
        QVERIFY(refs->hasFocus());
        QCOMPARE(refs->count(), 2);
        QVERIFY(refs->item(0)->text().startsWith(QStringLiteral("00:0150")));
        QVERIFY(refs->item(0)->text().contains(QStringLiteral("chiamata")));
        QVERIFY(refs->item(1)->text().startsWith(QStringLiteral("00:0160")));
        // The list takes the focus with its first row current, so one step down reaches the second
        // call.
        Key(refs, Qt::Key_Down);
        Key(refs, Qt::Key_Return);
        QCOMPARE(Listing()->CursorOffset(), test::kSecondCall);
        QVERIFY(Listing()->hasFocus());
        // The references follow the cursor: here the loop's label, called by no one but jumped to by itself.
        QVERIFY(window_->References()->count() >= 1);
    }

    void nameWritesTheSymAndShowsAtOnce()
    {
        Listing()->GoTo(test::kRoutine);
        Key(Listing(), Qt::Key_N);
        QLineEdit* prompt = window_->Prompt();
        QVERIFY(prompt->hasFocus());
        QCOMPARE(prompt->text(), QStringLiteral("call_00_0200"));
        // The old name is selected whole, so typing replaces it instead of adding to it.
        QCOMPARE(prompt->selectedText(), prompt->text());
        QTest::keyClicks(prompt, QStringLiteral("Saluta"));
        Key(prompt, Qt::Key_Return);
        // Checked without waiting first: the file, the label and the listing are up to date as
        // soon as Return has been handled.
        QVERIFY(!window_->Busy());  // no new analysis
        QCOMPARE(test::ReadFile(sym_), std::string("00:0200 Saluta\n"));
        QCOMPARE(window_->Rom()->LabelAt(test::kRoutine), std::string("Saluta"));
        QCOMPARE(Listing()->CursorOffset(), test::kRoutine);
        QVERIFY(Listing()->hasFocus());
        Listing()->GoTo(test::kMain);
        QCOMPARE(CursorText(*window_), std::string("\tcall Saluta"));
        // The filter ignores case: "salu" finds Saluta.
        window_->Filter()->setText(QStringLiteral("salu"));
        QCOMPARE(window_->LabelList()->model()->rowCount(), 1);

        // Esc leaves the name as it was.
        Listing()->GoTo(test::kRoutine);
        Key(Listing(), Qt::Key_N);
        QTest::keyClicks(prompt, QStringLiteral("Altro"));
        Key(prompt, Qt::Key_Escape);
        QCOMPARE(test::ReadFile(sym_), std::string("00:0200 Saluta\n"));
        QVERIFY(errors_.isEmpty());
    }

    void badNamesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("starts with a digit") << "1nome" << "Nome non accettato: ";
        QTest::newRow("a space inside") << "due parole" << "Nome non accettato: ";
        // A label the analysis made up itself, not one from the .sym; it is taken all the same.
        QTest::newRow("another label's") << "jp_00_0150" << "è già il nome di un altro luogo";
        QTest::newRow("a name in the .sym") << "Dato" << "è già il nome di un altro luogo";
    }
    void badNamesAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        // Puts Dato into the .sym for the row that tries to use it twice. The file is read after
        // this, so before already holds that line.
        window_->Rename(test::kTable, QStringLiteral("Dato"));
        const std::string before = test::ReadFile(sym_);
        errors_.clear();
        Listing()->GoTo(test::kRoutine);
        Key(Listing(), Qt::Key_N);
        QTest::keyClicks(window_->Prompt(), name);
        Key(window_->Prompt(), Qt::Key_Return);
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].contains(message), qPrintable(errors_[0]));
        QCOMPARE(test::ReadFile(sym_), before);
        QCOMPARE(window_->Rom()->LabelAt(test::kRoutine), std::string("call_00_0200"));
    }

    void marksRunTheAnalysisAgainOnTheSamePlace_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<uint>("offset");
        QTest::addColumn<QString>("symLine");
        QTest::addColumn<QString>("lineStart");
        // The ranges follow the item under the cursor: the table is 16 bytes, while the routine's
        // first line is ld hl, 3 bytes, and leaves the ret out. The table starts 3E 42 C9: as code
        // that is ld a,#0x42, as text ">B", where the string ends because C9 is no printable
        // character.
        QTest::newRow("C: data as code") << int(Qt::Key_C) << uint(test::kTable) << "00:0300 .code:16" << "\tld a,#0x42";
        QTest::newRow("D: code as data") << int(Qt::Key_D) << uint(test::kRoutine) << "00:0200 .data:3" << "\t.db 0x21, 0x00, 0x03";
        QTest::newRow("T: data as text") << int(Qt::Key_T) << uint(test::kTable) << "00:0300 .text:16" << "\t.ascii \">B\"";
        QTest::newRow("I: data as an image") << int(Qt::Key_I) << uint(test::kTable) << "00:0300 .image:16" << "\t.incbin";
    }
    void marksRunTheAnalysisAgainOnTheSamePlace()
    {
        QFETCH(int, key);
        QFETCH(uint, offset);
        QFETCH(QString, symLine);
        QFETCH(QString, lineStart);
        // The user's line has to survive the mark, which goes in after it. The ROM is opened again
        // so that the window reads this file.
        test::WriteFile(sym_, std::string("; di chi gioca\n"));
        window_->Open(QString::fromStdString(rom_));
        QVERIFY(WaitIdle());
        Listing()->GoTo(offset);
        Key(Listing(), Qt::Key(key));
        // The mark is on disk before the new analysis has finished; only the listing has to wait
        // for it.
        QCOMPARE(test::ReadFile(sym_), "; di chi gioca\n" + symLine.toStdString() + "\n");
        QVERIFY(window_->Busy());
        QVERIFY(WaitIdle());
        QCOMPARE(Listing()->CursorOffset(), offset);
        QVERIFY2(CursorText(*window_).starts_with(lineStart.toStdString()), CursorText(*window_).c_str());
        if (key == Qt::Key_T)
            QVERIFY(CursorText(*window_).find("testo") != std::string::npos);
        if (key == Qt::Key_I) {
            // The picture's rows below its line, more of them once larger.
            auto pictureRows = [this] {
                int rows = 0;
                // Counts from the line below the cursor up to the first that is not a picture row,
                // so the .incbin line itself is left out.
                for (LinePos pos = Listing()->Step(Listing()->Cursor(), 1);
                     window_->Rom()->Lines(pos.bank).lines[pos.line].kind == ListingLine::Picture;
                     pos = Listing()->Step(pos, 1))
                    ++rows;
                return rows;
            };
            const int rows = pictureRows();
            QVERIFY(rows > 0);
            // Enlarging adds rows below the line, so the cursor has to stay on the item;
            // Ctrl+Minus then has to give back exactly the first count.
            Key(Listing(), Qt::Key_Plus, Qt::ControlModifier);
            QCOMPARE(Listing()->CursorOffset(), offset);
            QVERIFY(pictureRows() > rows);
            Key(Listing(), Qt::Key_Minus, Qt::ControlModifier);
            QCOMPARE(pictureRows(), rows);
        }
        QVERIFY(errors_.isEmpty());
    }

    void marksCoverTheSelectedLines()
    {
        Listing()->GoTo(test::kMain);
        Key(Listing(), Qt::Key_Down, Qt::ShiftModifier);  // call and jr: five bytes
        Key(Listing(), Qt::Key_D);
        QCOMPARE(test::ReadFile(sym_), std::string("00:0150 .data:5\n"));
        // Nothing is checked afterwards: the analysis begun by the mark is let finish before
        // cleanup removes its folder.
        QVERIFY(WaitIdle());
    }

    void findAndFindNext()
    {
        Key(Listing(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(window_->Prompt()->hasFocus());
        // The capitals show that the search ignores case, as the listing has "call". It starts
        // from the cursor at 0x100, so the call at 0x150 comes first.
        QTest::keyClicks(window_->Prompt(), QStringLiteral("CALL "));
        Key(window_->Prompt(), Qt::Key_Return);
        QCOMPARE(Listing()->CursorOffset(), test::kMain);
        QVERIFY(Listing()->hasFocus());
        Key(Listing(), Qt::Key_F3);
        QCOMPARE(Listing()->CursorOffset(), test::kSecondCall);
        Key(Listing(), Qt::Key_F3);  // round to the first again
        QCOMPARE(Listing()->CursorOffset(), test::kMain);
        Key(Listing(), Qt::Key_F, Qt::ControlModifier);
        // Empties whatever the prompt offers, so that only the new text is sought.
        window_->Prompt()->clear();
        QTest::keyClicks(window_->Prompt(), QStringLiteral("nulla di simile"));
        Key(window_->Prompt(), Qt::Key_Return);
        QCOMPARE(errors_.size(), 1);
        QCOMPARE(Listing()->CursorOffset(), test::kMain);
    }

    void copyTakesTheLinesAsShown()
    {
        Listing()->GoTo(test::kMain);
        Key(Listing(), Qt::Key_C, Qt::ControlModifier);
        // The place, padded to eleven columns, then the line with its tab as eight columns.
        const QString call = QStringLiteral("00:0150    ") + QStringLiteral("        call call_00_0200");
        QCOMPARE(QGuiApplication::clipboard()->text(), call);
        Key(Listing(), Qt::Key_Down, Qt::ShiftModifier);
        Key(Listing(), Qt::Key_C, Qt::ControlModifier);
        // The lines are joined by a newline with none at the end. The second place is 0x150 plus
        // the call's 3 bytes, and its jump leads to 0x155 + 0x0B = 0x160.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 call + QStringLiteral("\n00:0153    ") + QStringLiteral("        jr jr_00_0160"));
        QVERIFY(!fs::exists(sym_));  // a copy is no mark
    }

    void exportIsTheCommandLines()
    {
        // A name and a mark are made first, so that the export has something of the user's to
        // carry over through the .sym.
        window_->Rename(test::kRoutine, QStringLiteral("Saluta"));
        Listing()->GoTo(test::kTable);
        Key(Listing(), Qt::Key_C);
        QVERIFY(WaitIdle());
        const fs::path folder = dir_->Path() / "dalla finestra";
        // Stands in for the user in the dialog: picks the folder and accepts.
        SetDialogRunner([&](QFileDialog& dialog) {
            dialog.selectFile(QString::fromStdString(folder.string()));
            return int(QDialog::Accepted);
        });
        Key(Listing(), Qt::Key_E, Qt::ControlModifier);
        QVERIFY(WaitIdle());
        QVERIFY(errors_.isEmpty());
        QVERIFY(fs::exists(folder / "game.sym"));

        QProcess dump;
        // Works from the files alone, so it sees the name and the mark only because the window has
        // already written them.
        dump.start(QStringLiteral(TOVIK_DUMP_PATH),
                   {QStringLiteral("--asm"), QString::fromStdString((dir_->Path() / "riga di comando").string()),
                    QString::fromStdString(rom_)});
        QVERIFY(dump.waitForFinished(kWait));
        QCOMPARE(dump.exitCode(), 0);
        const auto window = FolderFiles(folder);
        // Compares names and bytes together; a file present on one side only is a difference too.
        QCOMPARE(window, FolderFiles(dir_->Path() / "riga di comando"));
        QVERIFY(test::ReadFile(sym_).find("00:0200 Saluta") != std::string::npos);
        // Two exports that both ignored the .sym would also be equal. This makes sure the name
        // really reached the text.
        bool named = false;
        for (const auto& [name, bytes] : window)
            named = named || bytes.find("call Saluta") != std::string::npos;
        QVERIFY(named);
    }

    void refusedRomsShowTovikDumpsTextAndTheWindowGoesOn()
    {
        test::WriteFile(dir_->File("vuota.gb"), std::string());
        for (const char* name : {"vuota.gb", "manca.gb"}) {
            errors_.clear();
            const QString path = QString::fromStdString(dir_->File(name));
            window_->Open(path);
            QVERIFY(WaitIdle());
            QProcess dump;
            dump.start(QStringLiteral(TOVIK_DUMP_PATH), {QStringLiteral("--asm"), QString::fromStdString(dir_->File("x")), path});
            QVERIFY(dump.waitForFinished(kWait));
            QString said = QString::fromUtf8(dump.readAllStandardError()).trimmed();
            QVERIFY(said.startsWith(QStringLiteral("tovik-dump: ")));
            // Removes "tovik-dump: ", 12 characters, which the command line puts before the
            // message and the window does not.
            said.remove(0, 12);
            // Comparing the whole list also requires that the box came up exactly once.
            QCOMPARE(errors_, QStringList{said});
            // The ROM open before is still there.
            QVERIFY(window_->windowTitle().contains(QStringLiteral("game.gb")));
            QVERIFY(window_->Rom());
        }
    }

    void anUnreadableSymIsNeverWritten()
    {
        const std::string bad = "00:0200 Buono\nquesta riga non va\n";
        test::WriteFile(sym_, bad);
        window_->Open(QString::fromStdString(rom_));
        QVERIFY(WaitIdle());
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].contains(QStringLiteral("game.sym:2:")), qPrintable(errors_[0]));
        QVERIFY(errors_[0].contains(QStringLiteral("non saranno salvati")));
        // Names still work for this session; the file stays as it was.
        QVERIFY(window_->Rename(test::kRoutine, QStringLiteral("Saluta")));
        QCOMPARE(window_->Rom()->LabelAt(test::kRoutine), std::string("Saluta"));
        Listing()->GoTo(test::kTable);
        Key(Listing(), Qt::Key_C);
        // Unlike the name, the mark is met with a second error, and the file is not touched.
        QCOMPARE(errors_.size(), 2);
        QCOMPARE(test::ReadFile(sym_), bad);
        // Just game.gb and game.sym: no temporary file was left.
        QCOMPARE(int(std::distance(fs::directory_iterator(dir_->Path()), fs::directory_iterator())), 2);
    }

    void aFailedWriteIsReportedAndLosesNothing()
    {
        const std::string before = "; di chi gioca\n00:0150 Inizio\n";
        test::WriteFile(sym_, before);
        window_->Open(QString::fromStdString(rom_));
        QVERIFY(WaitIdle());
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        // The present text would fit exactly, so the added line for Saluta goes over. SIGXFSZ is
        // ignored above, or it would end the process.
        small.rlim_cur = before.size();
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // Kept until the limit is back: a failing QVERIFY returns at once and would leave the
        // limit on for the tests that follow.
        const bool renamed = window_->Rename(test::kRoutine, QStringLiteral("Saluta"));
        ::setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(!renamed);
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].startsWith(QString::fromStdString(sym_) + QStringLiteral(": ")), qPrintable(errors_[0]));
        QVERIFY(errors_[0].contains(QStringLiteral("rimasto com'era")));
        QCOMPARE(test::ReadFile(sym_), before);
        // The label goes back as well, so the listing does not show a name the file lacks.
        QCOMPARE(window_->Rom()->LabelAt(test::kRoutine), std::string("call_00_0200"));
    }

    void runLearnsAndCanBeCancelled()
    {
        Key(Listing(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(window_->Busy());
        QVERIFY(window_->Progress()->isVisible());
        QVERIFY(window_->CancelButton()->isVisible());
        // While the window is busy Esc cancels the work, and it is idle again at once, without a
        // wait.
        Key(Listing(), Qt::Key_Escape);
        QVERIFY(!window_->Busy());
        QVERIFY(!window_->Progress()->isVisible());
        // Gives a late result of the cancelled run time to arrive; if it were taken, the ROM's
        // request would say run.
        QTest::qWait(300);
        QVERIFY(!window_->Rom()->Request().run);

        Key(Listing(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(WaitIdle());
        if (!errors_.isEmpty()) {
            // Without mGBA's library the module does not load: said in the box.
            QVERIFY2(errors_[0].contains(QStringLiteral("modulo dell'emulatore")), qPrintable(errors_[0]));
            QSKIP("the emulator's module cannot be loaded here");
        }
        QVERIFY(window_->Rom()->Request().run);
        QCOMPARE(window_->Rom()->LabelAt(test::kRoutine), std::string("call_00_0200"));
    }

    void openDropAndQuit()
    {
        // The same bytes under another name, so the title is what tells which of the two is open.
        test::WriteFile(dir_->File("altro.gbc"), test::ExplorerRom());
        SetDialogRunner([&](QFileDialog& dialog) {
            dialog.selectFile(QString::fromStdString(dir_->File("altro.gbc")));
            return int(QDialog::Accepted);
        });
        Key(Listing(), Qt::Key_O, Qt::ControlModifier);
        QVERIFY(WaitIdle());
        QVERIFY(window_->windowTitle().startsWith(QStringLiteral("altro.gbc")));

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(rom_))});
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // QWidget makes event protected while QObject has it public, hence the cast. The call is
        // virtual and still reaches the window's own handler.
        static_cast<QObject*>(window_.get())->event(&drop);
        QVERIFY(WaitIdle());
        QVERIFY(window_->windowTitle().startsWith(QStringLiteral("game.gb")));
        QVERIFY(Listing()->hasFocus());

        Key(Listing(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!window_->isVisible());
        QVERIFY(errors_.isEmpty());
    }

    void labelsFilterAsYouTypeAndEnterGoes()
    {
        // Generated names carry their address, so "0300" leaves just the table's label, and Return
        // in the filter goes to it.
        QTest::keyClicks(window_->Filter(), QStringLiteral("0300"));
        QCOMPARE(window_->LabelList()->model()->rowCount(), 1);
        QVERIFY(window_->LabelList()->model()->index(0, 0).data().toString().startsWith(QStringLiteral("data_00_0300")));
        Key(window_->Filter(), Qt::Key_Return);
        QCOMPARE(Listing()->CursorOffset(), test::kTable);
        QVERIFY(Listing()->hasFocus());
        window_->Filter()->clear();
        // Every label again, among them the main code, the loop, the routine and the table.
        QAbstractItemModel* labels = window_->LabelList()->model();
        QCOMPARE(size_t(labels->rowCount()), window_->Rom()->Labels().size());
        QStringList places;
        // A row shows the name, two spaces, then the place, so field 1 is the place.
        for (int row = 0; row < labels->rowCount(); ++row)
            places << labels->index(row, 0).data().toString().section(QStringLiteral("  "), 1, 1);
        for (const char* place : {"00:0150", "00:0160", "00:0200", "00:0300"})
            QVERIFY2(places.contains(QString::fromLatin1(place)), place);
    }
};

// The application has to exist before any widget. Being declared first, it is also destroyed after
// the test object and whatever window that still holds.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ExplorerWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
