// tovik's command line, and the start-up open of a ROM named on it.
#include "ui/command_line.h"

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QPushButton>

#include <cstdio>
#include <functional>

#include "tovik_version.h"
#include "ui/Haupt.h"
#include "ui/invoke_handler.h"
#include "ui/open_dialog.h"

namespace tovik {

namespace {

CommandLine Wrong(const QString& problem)
{
    return {CommandLine::Action::Usage, QString(), problem};
}

QString Quoted(const QString& argument)
{
    return u'"' + argument + u'"';
}

// Calls `action` once, after the first paint of the watched widget has
// reached the screen: the run that follows repaints nothing but the gauge.
class FirstPaint : public QObject {
public:
    // The watched widget becomes the parent, so it owns this object and deletes it even if no
    // paint ever comes.
    FirstPaint(QWidget* widget, std::function<void()> action)
        : QObject(widget), action_(std::move(action))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !fired_) {
            // Set before the action is queued, so a further paint cannot queue it a second time.
            fired_ = true;
            watched->removeEventFilter(this);
            // Queued: the paint in progress ends and is flushed first.
            QMetaObject::invokeMethod(this, [this] {
                // Runs from the event loop with this object as context: if the widget is destroyed
                // first, the queued call is dropped.
                action_();
                deleteLater();
            }, Qt::QueuedConnection);
        }
        // False lets the paint event go on to the widget, which still has to draw itself.
        return false;
    }

private:
    std::function<void()> action_;
    bool fired_ = false;
};

// True only when every byte was written and flushed; the flush brings out write errors, such as a
// full disk, that buffering hides from fwrite.
bool Print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size()) &&
           std::fflush(stream) == 0;
}

} // namespace

// One pass over the arguments, in which the first wrong one returns at once. An error therefore
// wins over an earlier --help: "--help --foo" gives Usage, not Help.
CommandLine ParseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    CommandLine::Action asked = CommandLine::Action::Run;
    bool haveRom = false;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        // A lone "-" counts as a file name, and so does everything after "--": "-- -x.gb" opens
        // "-x.gb".
        const bool option = !optionsEnded && argument.startsWith(u'-') && argument != QStringLiteral("-");
        if (option && argument == QStringLiteral("--")) {
            optionsEnded = true;
        } else if (option && (argument == QStringLiteral("-h") || argument == QStringLiteral("--help"))) {
            // The first of --help and --version wins: "--version --help" prints the version.
            if (asked == CommandLine::Action::Run)
                asked = CommandLine::Action::Help;
        } else if (option && argument == QStringLiteral("--version")) {
            if (asked == CommandLine::Action::Run)
                asked = CommandLine::Action::Version;
        } else if (option) {
            return Wrong(QStringLiteral("opzione non riconosciuta ") + Quoted(argument));
        } else if (argument.isEmpty()) {
            // An empty rom means "none" to the caller, so an empty argument must not pass as a
            // file name.
            return Wrong(QStringLiteral("nome di file vuoto"));
        } else if (haveRom) {
            return Wrong(QStringLiteral("argomento in eccesso ") + Quoted(argument) +
                         QStringLiteral(": si può indicare una sola ROM"));
        } else {
            line.rom = argument;
            haveRom = true;
        }
    }
    // A ROM named beside --help or --version is dropped: "a.gb --help" only prints the usage.
    if (asked != CommandLine::Action::Run)
        return {asked, QString(), QString()};
    return line;
}

QString UsageText()
{
    return QStringLiteral(
        "Uso: tovik [ROM]\n"
        "\n"
        "Apre la finestra del disassemblatore di ROM di Game Boy o Game Boy Color.\n"
        "Se si indica ROM, la disassembla subito, come se fosse stata scelta con\n"
        "\"Apri la ROM\": il listato \"temp.txt\" viene scritto nella cartella della ROM,\n"
        "che diventa la cartella corrente.\n"
        "\n"
        "  ROM            il file da aprire all'avvio\n"
        "  -h, --help     mostra questo aiuto ed esce\n"
        "      --version  mostra la versione ed esce\n");
}

QString VersionText()
{
    return QStringLiteral("tovik " TOVIK_VERSION "\n");
}

// The status is 0 for a text printed in full, 1 when writing it failed and 2 for a wrong command
// line, whether or not its message could be written. Run prints nothing and gives 0.
int ReportCommandLine(const CommandLine& line)
{
    switch (line.action) {
    case CommandLine::Action::Help:
        return Print(stdout, UsageText()) ? 0 : 1;
    case CommandLine::Action::Version:
        return Print(stdout, VersionText()) ? 0 : 1;
    case CommandLine::Action::Usage:
        Print(stderr, QStringLiteral("tovik: ") + line.problem + u'\n' + UsageText());
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    return 0;
}

// Form1 must exist already and not have been painted yet, so this belongs between CreateForm1 and
// the event loop. The path is captured by value because the action runs after this function has
// returned.
void OpenWhenShown(const QString& rom)
{
    new FirstPaint(Form1, [rom] {
        // The open command's own steps, with the file as the dialog would
        // have confirmed it; errors end in the error box as after a click.
        InvokeHandler(Form1->Button1, [&] {
            LineCount = 0;
            // Must come before OpenChosenRom, which works on the dialog's file. Choose makes a
            // relative path absolute before it changes the current directory to the ROM's folder.
            Form1->OpenDialog1->Choose(rom);
            OpenChosenRom(*Form1);
        });
    });
}

} // namespace tovik
