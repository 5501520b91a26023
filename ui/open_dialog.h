// OpenDialog1: the file-open dialog, remembering the last file and file type
// from one opening to the next, for as long as the program runs.
#pragma once

#include <QObject>
#include <QStringList>

class QWidget;

namespace tovik {

class TOpenDialog : public QObject {
    Q_OBJECT

public:
    explicit TOpenDialog(QObject* parent = nullptr);

    // Runs the dialog modally. On a confirmation remembers the file's full
    // path and the file type, makes the file's folder the process's current
    // directory (so the listing is written beside the ROM) and returns true.
    // A name of a file, or of a folder, that does not exist is accepted: the
    // run reports it. On a cancel nothing changes.
    bool Execute(QWidget* parent);

    // What confirming `path` in the dialog does, without the dialog (a ROM
    // named on the command line): remembers its full path, picks the first
    // file type that lists it, and makes its folder the current directory.
    void Choose(const QString& path);

    const QString& FileName() const noexcept { return fileName_; }
    int FilterIndex() const noexcept { return filterIndex_; }  // 1-based
    const QStringList& Filters() const noexcept { return filters_; }

private:
    void Confirm(const QString& path, qsizetype filter);

    QStringList filters_;
    QString initialDir_;
    QString fileName_;
    QStringList history_;  // folders visited, for the dialog's back list
    int filterIndex_ = 1;
};

} // namespace tovik
