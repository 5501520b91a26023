// The application title: the name the program was started by, shown as the
// error box's title.
#pragma once

#include <QString>

namespace tovik {

// The application title for a program started as `startedAs`: the file name
// without its folder and without everything from its first "." on, every
// character after the first in lower case ("/usr/bin/TOVIK.bin" -> "Tovik").
QString TitleFromProgramName(const QString& startedAs);

// Sets the title from `startedAs` (argv[0]); a name that leaves no title
// (empty, or a hidden file's) falls back to the program's real file name.
void SetApplicationTitle(const QString& startedAs);
const QString& ApplicationTitle();

} // namespace tovik
