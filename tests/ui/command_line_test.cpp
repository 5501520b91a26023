// tovik's command line: the arguments it takes and refuses, the real program
// answering --help and --version without a display, and a ROM named at
// start-up opened as the open command would.
#include <QFileDialog>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include <filesystem>
#include <memory>

#include "tests/support/test_support.h"
#include "tovik_version.h"
#include "ui/Haupt.h"
#include "ui/application.h"
#include "ui/command_line.h"
#include "ui/memo_view.h"
#include "ui/open_dialog.h"
#include "ui/test_hooks.h"

using namespace tovik;
namespace fs = std::filesystem;

// The table columns and QFETCH carry values through Qt's meta-type system, so the enum has to be
// declared to it before addColumn uses it. The macro specialises a Qt template and must stay
// outside every namespace.
Q_DECLARE_METATYPE(CommandLine::Action)

namespace {

// The help as users read it, copied here by hand: a changed letter fails.
const char* const kHelp =
    "Uso: tovik [ROM]\n"
    "\n"
    "Apre la finestra del disassemblatore di ROM di Game Boy o Game Boy Color.\n"
    "Se si indica ROM, la disassembla subito, come se fosse stata scelta con\n"
    "\"Apri la ROM\": il listato \"temp.txt\" viene scritto nella cartella della ROM,\n"
    "che diventa la cartella corrente.\n"
    "\n"
    "  ROM            il file da aprire all'avvio\n"
    "  -h, --help     mostra questo aiuto ed esce\n"
    "      --version  mostra la versione ed esce\n";

// Follows from the first three bytes of kCode, 01 34 12, at address 150h: the operand is stored
// low byte first, so 34 12 reads $1234. Change those bytes and this text together.
const char* const kFirstLine = "00000150  013412    ld BC,$1234";
// romAtStartUp expects LineCount 6 from these bytes, so adding or removing some can change that
// number too.
const std::vector<uint8_t> kCode = {0x01, 0x34, 0x12, 0x3E, 0x0A, 0x00, 0x18, 0xFE, 0xCB, 0x7C};

// Needs a live Form1. An empty document still has one empty block, so before the listing arrives
// this gives an empty string and can be polled.
QString FirstShownLine()
{
    return Form1->Memo1->document()->firstBlock().text();
}

} // namespace

// Qt Test calls initTestCase once, then init and cleanup around every test and every row of a
// _data table. The members are shared with the callbacks installed in initTestCase, which is why
// init empties them each time.
class CommandLineTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> dir_;
    QStringList boxes_;
    QStringList proposed_;  // the file each opening of the dialog proposed
    // Left empty, it stands for a user who cancels the dialog.
    QString typed_;         // what the user types into the next dialog

    QString Path(const char* name) const
    {
        // cleanPath gives forward slashes and no redundant parts, so the result compares equal, as
        // text, to paths that come from Qt.
        return QDir::cleanPath(QString::fromStdString((dir_->Path() / name).string()));
    }

private slots:
    // Run rows may carry a ROM, Usage rows carry only a problem, and Help and Version rows leave
    // both empty, even when a ROM was among the arguments.
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<QString>("rom");
        QTest::addColumn<QString>("problem");

        using A = CommandLine::Action;
        QTest::newRow("none") << QStringList() << A::Run << "" << "";
        QTest::newRow("a ROM") << QStringList{"giochi/zelda.gb"} << A::Run << "giochi/zelda.gb" << "";
        QTest::newRow("a name with spaces") << QStringList{"a b.gbc"} << A::Run << "a b.gbc" << "";
        QTest::newRow("dash is a file") << QStringList{"-"} << A::Run << "-" << "";
        QTest::newRow("after --") << QStringList{"--", "-x.gb"} << A::Run << "-x.gb" << "";
        QTest::newRow("-- then --help is a file") << QStringList{"--", "--help"} << A::Run << "--help" << "";
        QTest::newRow("--help") << QStringList{"--help"} << A::Help << "" << "";
        QTest::newRow("-h") << QStringList{"-h"} << A::Help << "" << "";
        QTest::newRow("--help with a ROM") << QStringList{"a.gb", "--help"} << A::Help << "" << "";
        QTest::newRow("--version") << QStringList{"--version"} << A::Version << "" << "";
        QTest::newRow("the first of the two wins") << QStringList{"--version", "-h"} << A::Version << "" << "";
        QTest::newRow("unknown long option") << QStringList{"--bogus"} << A::Usage << ""
                                             << "opzione non riconosciuta \"--bogus\"";
        QTest::newRow("unknown short option") << QStringList{"a.gb", "-v"} << A::Usage << ""
                                              << "opzione non riconosciuta \"-v\"";
        QTest::newRow("Qt's own option") << QStringList{"-platform", "offscreen"} << A::Usage << ""
                                         << "opzione non riconosciuta \"-platform\"";
        // The parser cannot stop at --help: it has to look at the later arguments before it
        // settles on an action.
        QTest::newRow("an error beats --help") << QStringList{"--help", "--bogus"} << A::Usage << ""
                                               << "opzione non riconosciuta \"--bogus\"";
        // \xC3\xB2 is the UTF-8 form of an accented o. A hex escape swallows every hex digit after
        // it, so the space that follows is what ends it here.
        QTest::newRow("a second file") << QStringList{"a.gb", "b.gb"} << A::Usage << ""
                                       << "argomento in eccesso \"b.gb\": si pu\xC3\xB2 indicare una sola ROM";
        QTest::newRow("a second file after --") << QStringList{"a.gb", "--", "b.gb"} << A::Usage << ""
                                                << "argomento in eccesso \"b.gb\": si pu\xC3\xB2 indicare una sola ROM";
        // An empty argument is not the same as no argument: the row "none" runs without a ROM,
        // this one is refused.
        QTest::newRow("an empty name") << QStringList{""} << A::Usage << "" << "nome di file vuoto";
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Action, action);
        QFETCH(QString, rom);
        QFETCH(QString, problem);

        // The list holds only the user's arguments, without the program name in front.
        const CommandLine line = ParseCommandLine(arguments);
        QCOMPARE(line.action, action);
        QCOMPARE(line.rom, rom);
        QCOMPARE(line.problem, problem);
    }

    // The real program, with no display to open a window on: what does not
    // need the window must not try.
    void program_data()
    {
        // "out" must match the whole standard output, while "errStart" is only the beginning of
        // standard error; left empty, it demands that nothing at all is written there.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("errStart");

        QTest::newRow("--version") << QStringList{"--version"} << 0 << "tovik " TOVIK_VERSION "\n" << "";
        QTest::newRow("--help") << QStringList{"--help"} << 0 << QString::fromUtf8(kHelp) << "";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << QString::fromUtf8(kHelp) << "";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << ""
                                        << "tovik: opzione non riconosciuta \"--bogus\"\n" + QString::fromUtf8(kHelp);
        QTest::newRow("two files")
            << QStringList{"a.gb", "b.gb"} << 2 << ""
            << "tovik: argomento in eccesso \"b.gb\": si pu\xC3\xB2 indicare una sola ROM\nUso: tovik [ROM]\n";
    }

    void helpWithinEightyColumns()
    {
        // The newline at the end of the help yields a last, empty piece, which passes. The longest
        // line allowed has 79 characters.
        for (const QString& line : UsageText().split(u'\n'))
            QVERIFY2(line.size() < 80, qPrintable(line));
    }

    void program()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, errStart);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Forcing xcb overrides any platform inherited from the test run, such as offscreen, that
        // would work without a display. With both display variables gone, creating the GUI
        // application aborts, and the exit checks below fail.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess tovik;
        tovik.setProcessEnvironment(environment);
        tovik.start(QStringLiteral(TOVIK_PATH), arguments);
        // Also false when the program cannot be started at all.
        QVERIFY(tovik.waitForFinished(30000));
        const QString err = QString::fromUtf8(tovik.readAllStandardError());
        // Checked first because an exit code means something only after a normal exit.
        QCOMPARE(tovik.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tovik.exitCode(), exitCode);
        QCOMPARE(QString::fromUtf8(tovik.readAllStandardOutput()), out);
        QVERIFY2(errStart.isEmpty() ? err.isEmpty() : err.startsWith(errStart), qPrintable(err));
    }

    void initTestCase()
    {
        InitApplication(QCoreApplication::arguments().first());
        // Collects the text instead of showing a modal box, which would wait for a click that
        // never comes.
        SetErrorBoxSink([this](const QString&, const QString& text) { boxes_ << text; });
        SetDialogRunner([this](QFileDialog& dialog) {
            const QStringList selected = dialog.selectedFiles();
            // Recorded before typed_ is applied, so it is the dialog's own proposal and not the
            // test's choice.
            proposed_ << (selected.isEmpty() ? QString() : selected.first());
            if (typed_.isEmpty())
                return int(QDialog::Rejected);
            dialog.selectFile(typed_);
            // accept is protected in QFileDialog but public in QDialog, hence the cast. The call
            // is virtual, so QFileDialog's own checks still run and may refuse the name; that is
            // why the result is read back rather than assumed.
            static_cast<QDialog&>(dialog).accept();
            return dialog.result();
        });
    }

    void init()
    {
        dir_ = std::make_unique<test::TempDir>();
        // The relative names count on TempDir having made its folder the current one, as the tests
        // later look for these folders under dir_->Path().
        fs::create_directory("start");
        fs::create_directory("roms");
        fs::current_path("start");
        // These two live outside Form1, so deleting the form does not reset them.
        LineCount = 0;
        TopLine = 0;
        boxes_.clear();
        proposed_.clear();
        typed_.clear();
    }

    void cleanup()
    {
        // Runs after a failed test too. Tests that never create the form leave a null pointer,
        // which delete accepts; the reset below keeps the next cleanup from deleting the same form
        // twice.
        delete Form1;
        Form1 = nullptr;
        dir_.reset();
    }

    // A relative name, from another folder: the listing goes beside the
    // ROM, which becomes the current folder, and the dialog proposes it next.
    void romAtStartUp()
    {
        test::WriteFile("../roms/gioco.gbc", test::MakeRom(0x150, kCode));
        CreateForm1();
        // Asked for before the window is up; the opening happens later, in the event loop, so the
        // first check has to poll.
        OpenWhenShown(QStringLiteral("../roms/gioco.gbc"));
        QVERIFY(QTest::qWaitForWindowExposed(Form1));

        QTRY_COMPARE(FirstShownLine(), QString::fromLatin1(kFirstLine));
        QCOMPARE(boxes_, QStringList());
        QCOMPARE(LineCount, 6);
        QCOMPARE(TopLine, 0);
        QVERIFY(fs::exists(dir_->Path() / "roms" / "temp.txt"));
        QVERIFY(!fs::exists(dir_->Path() / "start" / "temp.txt"));
        QCOMPARE(QDir::currentPath(), Path("roms"));
        QCOMPARE(Form1->OpenDialog1->FileName(), Path("roms/gioco.gbc"));
        QCOMPARE(Form1->OpenDialog1->FilterIndex(), 2);  // "File GBC" lists it

        // The next opening proposes the file; cancelled, nothing changes.
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        // typed_ is empty here, so the runner cancels. The click returns only after the dialog has
        // run, and no polling is needed.
        QCOMPARE(proposed_, QStringList{Path("roms/gioco.gbc")});
        QCOMPARE(FirstShownLine(), QString::fromLatin1(kFirstLine));
    }

    void filterOfTheFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("filterIndex");
        QTest::newRow(".gb") << "a.gb" << 1;
        QTest::newRow(".gbc") << "a.gbc" << 2;
        QTest::newRow("other") << "a.bin" << 3;
        QTest::newRow("upper case, as the dialog's list matches") << "A.GB" << 3;
    }

    void filterOfTheFile()
    {
        QFETCH(QString, name);
        QFETCH(int, filterIndex);
        TOpenDialog dialog;
        // No such file exists in "start": the filter and the full path come from the name alone.
        dialog.Choose(name);
        QCOMPARE(dialog.FilterIndex(), filterIndex);
        QCOMPARE(dialog.FileName(), Path("start") + u'/' + name);
    }

    // A missing file: the error box, then the window works as before.
    void missingRomAtStartUp()
    {
        test::WriteFile("../roms/gioco.gb", test::MakeRom(0x150, kCode));
        CreateForm1();
        OpenWhenShown(QStringLiteral("manca.gb"));
        QVERIFY(QTest::qWaitForWindowExposed(Form1));

        // The whole list is compared, so a second box would fail as well.
        QTRY_COMPARE(boxes_, QStringList{"File non trovato."});
        QCOMPARE(LineCount, 0);
        QVERIFY(Form1->Memo1->document()->isEmpty());
        QVERIFY(!fs::exists("temp.txt"));

        typed_ = Path("roms/gioco.gb");
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        // The name that failed is still proposed, made absolute from the folder the program
        // started in.
        QCOMPARE(proposed_, QStringList{Path("start/manca.gb")});
        // Still the one box from start-up: the second opening added none.
        QCOMPARE(boxes_, QStringList{"File non trovato."});
        QCOMPARE(FirstShownLine(), QString::fromLatin1(kFirstLine));
        QVERIFY(fs::exists(dir_->Path() / "roms" / "temp.txt"));
    }
};

// Creates the application object before any slot runs, which initTestCase relies on for its
// arguments. The moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(CommandLineTest)
#include "command_line_test.moc"
