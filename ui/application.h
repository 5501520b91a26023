// Set-up of the application object before the window is created.
#pragma once

#include <QString>

namespace tovik {

// The application title (from `startedAs`, argv[0]), Italian texts in Qt's
// own dialogs, the icon, and no settings kept on disk.
void InitApplication(const QString& startedAs);

// Points Qt's per-user settings (where its file dialog keeps its history and
// last folder, ~/.config/QtProject.conf) at a place that cannot hold a file,
// so that nothing of a session is written or read back. Within a session the
// open dialog remembers the last file and type itself.
void KeepNoSettings();

} // namespace tovik
