// The window's parts on their own: the application title, the error box and
// its text, the gauge's rules and drawing, and the text view.
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

#include "engine/errors.h"
#include "tests/ui/paint_counter.h"
#include "ui/adapters.h"
#include "ui/app_title.h"
#include "ui/application.h"
#include "ui/error_box.h"
#include "ui/gauge_widget.h"
#include "ui/invoke_handler.h"
#include "ui/memo_view.h"
#include "ui/modal_focus.h"
#include "ui/test_hooks.h"

using namespace tovik;

namespace {

// Pixels in `area` of `image` lighter (or darker) than mid grey.
int CountPixels(const QImage& image, const QRect& area, bool light)
{
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside the area, so both loops run
    // up to and including them.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Grey 129 to 255 is light and 0 to 128 dark, so each pixel falls in exactly one of
            // the two classes.
            if ((qGray(image.pixel(x, y)) > 128) == light)
                ++count;
        }
    }
    return count;
}

// Pixels of neither the view's black nor its green: selection colours.
int CountSelectionPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Black and pure green have no red or blue, and neither do the blends between them at
            // the edges of letters, so these stay uncounted. A selection's colour shows as red or
            // blue above 60.
            if (qRed(pixel) > 60 || qBlue(pixel) > 60)
                ++count;
        }
    }
    return count;
}

} // namespace

// Qt Test runs the private slots in order: initTestCase() once, then each test, once per row where
// a matching _data() slot supplies rows, with cleanup() after every run. The tests build their own
// widgets on the stack; what they share is the application title and the error box sink, so a test
// that changes either relies on it being put back.
class ControlsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        InitApplication(QCoreApplication::arguments().first());
    }

    // The sink set in handlerErrors() holds references to that test's local variables, so it must
    // go before the next row or test. Without a sink the real box opens, which errorBoxCopies()
    // needs.
    void cleanup()
    {
        SetErrorBoxSink(nullptr);
    }

    void applicationTitle_data()
    {
        QTest::addColumn<QString>("startedAs");
        QTest::addColumn<QString>("title");

        QTest::newRow("plain name") << "tovik" << "tovik";
        QTest::newRow("folder dropped") << "/usr/bin/tovik" << "tovik";
        QTest::newRow("capitals after the first") << "./build/TOVIK" << "Tovik";
        // The cut is at the first dot, not the last: cutting at the last would leave "Tovik.bin".
        QTest::newRow("from the first dot") << "/opt/Tovik.Bin.old" << "Tovik";
        // The folder is dropped before the dot is looked for, otherwise the one in "a.b" would end
        // the name. The D after the hyphen is lowered too: only the very first letter keeps its
        // case.
        QTest::newRow("dot in a folder") << "/home/a.b/tovik-Dump" << "tovik-dump";
        QTest::newRow("accented") << "ÉDITEUR.exe" << "Éditeur";
        QTest::newRow("hidden file") << ".tovik" << "";
        QTest::newRow("empty") << "" << "";
    }

    void applicationTitle()
    {
        QFETCH(QString, startedAs);
        QFETCH(QString, title);
        QCOMPARE(TitleFromProgramName(startedAs), title);
    }

    // A name that leaves no title falls back to the program's real file.
    void applicationTitleFallback()
    {
        // ".nascosto" has its first dot at the start, so nothing is left for a title, as in the
        // "hidden file" row above.
        InitApplication(QStringLiteral("/tmp/.nascosto"));
        QCOMPARE(ApplicationTitle(), QStringLiteral("tovik_controls_test"));
        InitApplication(QStringLiteral("/usr/bin/TOVIK"));
        QCOMPARE(ApplicationTitle(), QStringLiteral("Tovik"));
        // Puts back the title that initTestCase() set, for the tests that follow.
        InitApplication(QCoreApplication::arguments().first());
    }

    void errorBoxText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");

        // The rows pin down one comparison: a full stop is added when the last character's code is
        // above that of the dot, 0x2E. So "/" (0x2F), digits, letters and "ù" (0xF9) get one,
        // while "-" (0x2D), a space (0x20) and the dot itself do not. An empty message stays
        // empty.
        QTest::newRow("letter") << "File non trovato" << "File non trovato.";
        QTest::newRow("digit") << "Errore I/O 32" << "Errore I/O 32.";
        QTest::newRow("slash, just above the dot") << "a/" << "a/.";
        QTest::newRow("accented letter") << "giù" << "giù.";
        QTest::newRow("dot") << "Fatto." << "Fatto.";
        QTest::newRow("hyphen, just below the dot") << "a-" << "a-";
        QTest::newRow("space") << "a " << "a ";
        QTest::newRow("empty") << "" << "";
    }

    void errorBoxText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(message), shown);
    }

    // Whatever a handler throws reaches the box, once, with the title.
    void handlerErrors_data()
    {
        QTest::addColumn<QString>("thrown");
        QTest::addColumn<QStringList>("shown");

        QTest::newRow("I/O error 2") << "io2" << QStringList{"File non trovato."};
        QTest::newRow("I/O error 100") << "io100" << QStringList{"Lettura doppo la fine del file."};
        // 32 has no wording of its own, so the text is built from the number, and the box then
        // adds the full stop after the digit.
        QTest::newRow("I/O error 32") << "io32" << QStringList{"Errore I/O 32."};
        // The gauge's own message has no full stop, as the refusals in gauge_data() show; the box
        // adds it.
        QTest::newRow("gauge refusal") << "invalid"
                                       << QStringList{"Il valore deve essere tra 1 e 2147483647."};
        QTest::newRow("other std::exception") << "runtime" << QStringList{"già fatto."};
        QTest::newRow("not an exception") << "int" << QStringList{"Errore sconosciuto."};
        // An empty list means that the box must not appear at all.
        QTest::newRow("nothing thrown") << "none" << QStringList{};
    }

    void handlerErrors()
    {
        QFETCH(QString, thrown);
        QFETCH(QStringList, shown);

        QStringList texts;
        // A QCOMPARE in this lambda leaves only the lambda: with a wrong title the failure is
        // recorded and the text is not collected.
        SetErrorBoxSink([&](const QString& title, const QString& text) {
            QCOMPARE(title, ApplicationTitle());
            texts << text;
        });
        bool ranToTheEnd = false;
        InvokeHandler(nullptr, [&] {
            if (thrown == "io2") throw EInOutError(2);
            if (thrown == "io100") throw EInOutError(100);
            if (thrown == "io32") throw EInOutError(32);
            if (thrown == "invalid") {
                GaugeModel gauge;
                // The minimum is 0, so this call itself throws and the lines below it are not
                // reached.
                gauge.SetMaxValue(-1);
            }
            if (thrown == "runtime") throw std::runtime_error("già fatto.");
            if (thrown == "int") throw 42;
            ranToTheEnd = true;
        });
        QCOMPARE(texts, shown);
        // The flag is set only when nothing was thrown, which are also the rows that expect no
        // box.
        QCOMPARE(ranToTheEnd, shown.isEmpty());
    }

    // The real box: critical, one OK button, modal; Ctrl+C copies it in the
    // familiar layout; the focus goes back where it was.
    void errorBoxCopies()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* first = new QPushButton(QStringLiteral("uno"));
        auto* second = new QPushButton(QStringLiteral("due"));
        layout->addWidget(first);
        layout->addWidget(second);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The second button takes the focus, not the first in tab order, so the last check proves
        // that the focus came back to its old place and did not just land on a default.
        second->setFocus();
        QGuiApplication::clipboard()->clear();

        QString checked;
        // ShowError() below does not return until the box is closed, so the checks are queued
        // beforehand and run from the box's own event loop.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Leaving early keeps `checked` empty: the watchdog then closes the box and the
            // comparison after ShowError() fails.
            if (!box || !QTest::qWaitForWindowActive(box))
                return;
            // Title and text go in through one arg() call, so a percent sign in the title cannot
            // be taken for a place marker. The three last values are printed as numbers, and a
            // true condition reads 1.
            checked = QStringLiteral("%1|%2|%3|%4|%5")
                          .arg(box->windowTitle(), box->text())
                          .arg(box->icon() == QMessageBox::Critical)
                          .arg(box->buttons().size())
                          .arg(box->windowModality() == Qt::ApplicationModal);
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            box->activateWindow();
            ok->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), ok);
            // The copy has to come before Return, which presses OK and ends the box.
            QTest::keyClick(ok, Qt::Key_C, Qt::ControlModifier);
            QTest::keyClick(ok, Qt::Key_Return);
        });
        QTimer watchdog;  // a box that did not close would hang the test
        connect(&watchdog, &QTimer::timeout, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        watchdog.start(3000);
        ShowError(QStringLiteral("Accesso al file negato"));

        // The message was passed without a full stop; the box adds it after the "o" of "negato",
        // by the rule tested in errorBoxText().
        QCOMPARE(checked, ApplicationTitle() + QStringLiteral("|Accesso al file negato.|1|1|1"));
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("---------------------------\n") + ApplicationTitle() +
                     QStringLiteral("\n---------------------------\n"
                                    "Accesso al file negato.\n"
                                    "---------------------------\n"
                                    "OK   \n"
                                    "---------------------------\n"));
        // The window becomes active again only as events are handled, so the focus is waited for.
        QTRY_COMPARE(QApplication::focusWidget(), second);
    }

    // A popup a dialog left open (a completer's list) is closed, and the
    // focus is given back explicitly.
    void strayPopupClosedAfterModal()
    {
        QPushButton button(QStringLiteral("uno"));
        button.show();
        QVERIFY(QTest::qWaitForWindowActive(&button));
        QMenu popup;
        popup.addAction(QStringLiteral("voce"));
        // popup() returns at once and leaves the menu open, as a dialog's leftover list would be.
        popup.popup(QPoint(10, 10));
        QTRY_VERIFY(QApplication::activePopupWidget());

        RestoreAfterModal(&button);
        // Checked without waiting: the popup must be gone by the time RestoreAfterModal() returns.
        // The focus on the next line may take some events to arrive.
        QVERIFY(!QApplication::activePopupWidget());
        QTRY_COMPARE(QApplication::focusWidget(), &button);
    }

    // Each row: a gauge set up as given, one setting, then what it holds
    // and how often it painted during that setting.
    void gauge_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("maxBefore");
        QTest::addColumn<int>("progressBefore");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maxAfter");
        QTest::addColumn<int>("progressAfter");
        QTest::addColumn<int>("paints");
        QTest::addColumn<QString>("refusal");

        // The percentage is cut to a whole number: 9 of 1000 is 0.9%, still 0, so nothing is
        // painted, while 10 of 1000 reaches 1 and paints once.
        QTest::newRow("progress within the same percent") << true << 1000 << 0 << "progress" << 9 << 1000 << 9 << 0 << "";
        QTest::newRow("progress to a new percent") << true << 1000 << 0 << "progress" << 10 << 1000 << 10 << 1 << "";
        QTest::newRow("progress above the maximum") << true << 1000 << 10 << "progress" << 5000 << 1000 << 1000 << 1 << "";
        QTest::newRow("progress below the minimum") << true << 1000 << 500 << "progress" << -7 << 1000 << 0 << 1 << "";
        QTest::newRow("same progress") << true << 1000 << 500 << "progress" << 500 << 1000 << 500 << 0 << "";
        // A changed maximum paints even though the percentage stays at 0.
        QTest::newRow("new maximum, same percent") << true << 1000 << 0 << "max" << 2000 << 2000 << 0 << 1 << "";
        QTest::newRow("same maximum") << true << 1000 << 0 << "max" << 1000 << 1000 << 0 << 0 << "";
        // Progress 800 does not fit under 500 and is lowered with the maximum, in one paint and
        // not two.
        QTest::newRow("lower maximum lowers progress") << true << 1000 << 800 << "max" << 500 << 500 << 500 << 1 << "";
        QTest::newRow("maximum equal to the minimum") << true << 1000 << 300 << "max" << 0 << 0 << 0 << 1 << "";
        // A refused maximum leaves both the old maximum and the progress untouched.
        QTest::newRow("maximum below the minimum") << true << 1000 << 300 << "max" << -1 << 1000 << 300 << 0
                                                   << "Il valore deve essere tra 1 e 2147483647";
        // 0x80000000 does not fit in an int and becomes -2147483648, so it is refused like any
        // maximum below 0.
        QTest::newRow("ROM size past 2 GiB") << true << 1000 << 300 << "max" << int(0x80000000u) << 1000 << 300 << 0
                                             << "Il valore deve essere tra 1 e 2147483647";
        QTest::newRow("hidden: progress") << false << 1000 << 0 << "progress" << 500 << 1000 << 500 << 0 << "";
        QTest::newRow("hidden: maximum") << false << 1000 << 0 << "max" << 3000 << 3000 << 0 << 0 << "";
        // Showing only schedules a paint, which comes later from the event loop; the count is read
        // before that.
        QTest::newRow("showing paints nothing at once") << false << 1000 << 0 << "show" << 0 << 1000 << 0 << 0 << "";
    }

    void gauge()
    {
        QFETCH(bool, shown);
        QFETCH(int, maxBefore);
        QFETCH(int, progressBefore);
        QFETCH(QString, setting);
        QFETCH(int, value);
        QFETCH(int, maxAfter);
        QFETCH(int, progressAfter);
        QFETCH(int, paints);
        QFETCH(QString, refusal);

        QWidget window;
        window.resize(300, 40);
        TGauge widget(&window);
        widget.setGeometry(10, 8, 257, 25);
        GaugeAdapter gauge(widget);
        QCOMPARE(widget.Model().MinValue(), 0);
        QCOMPARE(widget.Model().MaxValue(), 100);
        QCOMPARE(widget.Model().Progress(), 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A gauge starts hidden and stays so when its window is shown, until SetVisible() asks for
        // it.
        QVERIFY(!widget.isVisible());
        gauge.SetVisible(shown);
        gauge.SetMaxValue(maxBefore);
        gauge.SetProgress(progressBefore);
        QTest::qWait(20);  // paint what is pending

        // Installed only after the setup has been painted, so the count covers the one setting
        // under test.
        PaintCounter counter;
        widget.installEventFilter(&counter);
        QString refused;
        try {
            if (setting == "progress")
                gauge.SetProgress(value);
            else if (setting == "max")
                gauge.SetMaxValue(value);
            else
                gauge.SetVisible(true);
        } catch (const EInvalidOperation& error) {
            refused = QString::fromUtf8(error.what());
        }

        // No events are handled between the setting and this line, so only paints made inside the
        // call itself are counted.
        QCOMPARE(counter.paints, paints);
        QCOMPARE(refused, refusal);
        QCOMPARE(widget.Model().MaxValue(), maxAfter);
        QCOMPARE(widget.Model().Progress(), progressAfter);
        QCOMPARE(widget.isVisible(), shown || setting == "show");
    }

    // Black frame, black bar on white, and the percentage readable over both.
    void gaugeDrawing_data()
    {
        QTest::addColumn<int>("progress");
        QTest::newRow("0%") << 0;
        QTest::newRow("50%") << 50;
        QTest::newRow("100%") << 100;
    }

    void gaugeDrawing()
    {
        QFETCH(int, progress);
        TGauge gauge;
        gauge.resize(257, 25);
        gauge.SetProgress(progress);
        // grab() draws the gauge into a picture without showing it.
        const QImage image = gauge.grab().toImage();
        const int w = image.width(), h = image.height();
        QCOMPARE(image.size(), QSize(257, 25));

        QCOMPARE(QColor(image.pixel(0, 0)), QColor(Qt::black));
        QCOMPARE(QColor(image.pixel(w - 1, h - 1)), QColor(Qt::black));
        // Just inside the frame at the left, clear of the text: black as soon as there is a bar.
        // The next line looks at the right end, which stays white until 100%.
        QCOMPARE(QColor(image.pixel(3, 3)), QColor(progress > 0 ? Qt::black : Qt::white));
        QCOMPARE(QColor(image.pixel(w - 4, 3)), QColor(progress < 100 ? Qt::white : Qt::black));

        // The text sits in the middle: light over the bar, dark beside it.
        const int barEnd = 1 + (w - 2) * progress / 100;
        const QRect text(w / 2 - 20, 4, 40, h - 8);
        // With w = 257 and 50%, barEnd is 1 + 255 * 50 / 100 = 128. The text area spans columns
        // 108 to 147, so 108 to 127 lie over the bar and 128 to 147 over the white. At 0% the
        // first part is empty and at 100% the second, hence the checks below.
        const QRect overBar = text.intersected(QRect(1, 1, barEnd - 1, h - 2));
        const QRect overWhite = text.intersected(QRect(barEnd, 1, w - 1 - barEnd, h - 2));
        if (!overBar.isEmpty())
            QVERIFY(CountPixels(image, overBar, true) > 5);
        if (!overWhite.isEmpty())
            QVERIFY(CountPixels(image, overWhite, false) > 5);
    }

    void memoAppend_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QString>("text");

        // An empty first line leaves the document looking empty, yet it counts as a line: "A" must
        // go below it, not into its place.
        QTest::newRow("empty first line") << QList<QByteArray>{"", "A"} << "\nA";
        QTest::newRow("two empty lines") << QList<QByteArray>{"", ""} << "\n";
        QTest::newRow("page end") << QList<QByteArray>{"A", "B", ""} << "A\nB\n";
        QTest::newRow("Latin-1 bytes") << QList<QByteArray>{"1 linea gi\xf9"} << "1 linea giù";
        // The length is given because the zero byte would otherwise end the literal. Zero,
        // carriage return and line feed each become U+FFFD, so a line feed in the data cannot
        // split the line in two; the tab is kept.
        QTest::newRow("control bytes") << QList<QByteArray>{QByteArray("a\0b\rc\nd\te", 9)}
                                       << "a\uFFFDb\uFFFDc\uFFFDd\te";
    }

    void memoAppend()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QString, text);

        TMemo memo;
        MemoAdapter view(memo);
        // An older page comes first, so that Clear() has something to remove.
        view.AppendLine("pagina di prima");
        view.Clear();
        for (const QByteArray& line : lines)
            view.AppendLine(std::string_view(line.constData(), size_t(line.size())));
        QCOMPARE(memo.toPlainText(), text);
        // The count is one block per appended line, so no empty block may be left from the view
        // before its first line.
        QCOMPARE(memo.document()->blockCount(), lines.size());
    }

    // However the view was emptied (the pager's Clear, Qt's own clear(), or
    // through another adapter), the next page starts with its own first
    // line: no empty line is left over from the page before.
    void memoNoStrayLineAfterClear_data()
    {
        QTest::addColumn<QString>("emptiedBy");
        QTest::newRow("pager's Clear") << "Clear";
        QTest::newRow("Qt's clear()") << "clear";
        QTest::newRow("Qt's setPlainText") << "setPlainText";
    }

    void memoNoStrayLineAfterClear()
    {
        QFETCH(QString, emptiedBy);
        TMemo memo;
        MemoAdapter view(memo);
        view.Clear();
        // After this line the document still looks empty, so the view must remember by other means
        // that its page has begun. The test checks that this memory ends with each way of emptying
        // it.
        view.AppendLine("");
        view.AppendLine("riga vecchia");

        if (emptiedBy == "Clear") {
            view.Clear();
        } else if (emptiedBy == "clear") {
            memo.clear();
        } else {
            memo.setPlainText(QString());
        }
        QVERIFY(memo.document()->isEmpty());

        // A page as the pager appends it, but without emptying the view first.
        MemoAdapter(memo).AppendLine("riga 1");
        // The page begun through a temporary adapter goes on through this older one, so both must
        // agree that a first line is already there.
        view.AppendLine("riga 2");
        QCOMPARE(memo.toPlainText(), QStringLiteral("riga 1\nriga 2"));
        QCOMPARE(memo.document()->blockCount(), 2);
    }

    // The user's typing can be undone, the page cannot.
    void memoUndoKeepsThePage()
    {
        TMemo memo;
        memo.show();
        QVERIFY(QTest::qWaitForWindowActive(&memo));
        MemoAdapter view(memo);
        view.Clear();
        view.AppendLine("riga 1");
        view.AppendLine("riga 2");
        memo.moveCursor(QTextCursor::End);
        QTest::keyClicks(&memo, "xy");
        QCOMPARE(memo.toPlainText(), QStringLiteral("riga 1\nriga 2xy"));
        // Two typed letters need at most two undo steps. The extra ones would take away lines of
        // the page if appending could be undone.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(memo.toPlainText(), QStringLiteral("riga 1\nriga 2"));
    }

    void memoHidesSelectionWithoutFocus()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* memo = new TMemo;
        auto* button = new QPushButton(QStringLiteral("altro"));
        layout->addWidget(memo);
        layout->addWidget(button);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        MemoAdapter(*memo).AppendLine("00000150  013412    ld BC,$1234");
        memo->selectAll();

        memo->setFocus();
        QTRY_VERIFY(memo->hasFocus());
        // The focused view is the control case: it proves that the selection's colours are
        // counted, so the 0 below means something.
        QVERIFY(CountSelectionPixels(memo->viewport()->grab().toImage()) > 100);

        button->setFocus();
        QTRY_VERIFY(!memo->hasFocus());
        QCOMPARE(CountSelectionPixels(memo->viewport()->grab().toImage()), 0);
        // The selection itself is still there; only its drawing depends on the focus.
        QVERIFY(memo->textCursor().hasSelection());
    }
};

// The macro's main() creates the QApplication before the test object, so the slots can use widgets
// and the program's arguments.
QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
