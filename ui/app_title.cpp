// The application title, taken once at start-up from the program's name.
#include "ui/app_title.h"

#include <QCoreApplication>

namespace tovik {

namespace {

QString g_title;

} // namespace

QString TitleFromProgramName(const QString& startedAs)
{
    QString name = startedAs.section(u'/', -1);
    if (qsizetype dot = name.indexOf(u'.'); dot >= 0)
        name.truncate(dot);
    // ".tovik" is cut at index 0 and returns here as an empty title; at(0) below needs at least
    // one character.
    if (name.isEmpty())
        return name;
    // A character stored as a surrogate pair takes two QChars, so both stay in the part kept as
    // typed.
    const qsizetype first = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(first) + name.mid(first).toLower();
}

void SetApplicationTitle(const QString& startedAs)
{
    g_title = TitleFromProgramName(startedAs);
    // applicationFilePath() needs the application object to exist already.
    if (g_title.isEmpty())
        g_title = TitleFromProgramName(QCoreApplication::applicationFilePath());
}

const QString& ApplicationTitle()
{
    return g_title;
}

} // namespace tovik
