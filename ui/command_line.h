// tovik's command line: an optional ROM to open at start-up, --help and
// --version.
#pragma once

#include <QString>
#include <QStringList>

namespace tovik {

struct CommandLine {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    QString rom;      // Run: the ROM to open once the window is shown; empty: none
    QString problem;  // Usage: what is wrong, printed before the usage
};

// Reads the arguments that follow the program's name. Qt's own options
// (-platform, -style...) are not among them: its environment variables
// serve instead, so that no file name is ever taken for one.
CommandLine ParseCommandLine(const QStringList& arguments);

// The usage, printed for --help and after a wrong command line.
QString UsageText();
// "tovik 1.0".
QString VersionText();

// For Help, Version and Usage: prints the text where it belongs (the usage
// after a wrong command line on standard error) and returns the exit status.
int ReportCommandLine(const CommandLine& line);

// Once Form1 has been painted for the first time, runs the open command on
// `rom` as if it had been chosen in the file dialog; a failure shows the
// error box like any failed open.
void OpenWhenShown(const QString& rom);

} // namespace tovik
