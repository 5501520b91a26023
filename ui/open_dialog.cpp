// The file-open dialog: its settings and what it keeps between openings.
#include "ui/open_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QRegularExpression>

#include "ui/modal_focus.h"
#include "ui/test_hooks.h"

namespace tovik {

TOpenDialog::TOpenDialog(QObject* parent)
    : QObject(parent),
      // Shown by name only; "*" stands for the "*.*" that means every file elsewhere.
      filters_{QStringLiteral("File GB (*.gb)"), QStringLiteral("File GBC (*.gbc)"),
               QStringLiteral("Tutti i file (*)")},
      initialDir_(QStringLiteral("."))
{
}

bool TOpenDialog::Execute(QWidget* parent)
{
    QPointer<QWidget> focus = FocusBeforeModal(parent);

    // Qt's own dialog on every desktop, so that it behaves the same for all.
    QFileDialog dialog(parent);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters_);
    dialog.selectNameFilter(filters_.value(filterIndex_ - 1, filters_.first()));
    dialog.setDirectory(QDir(initialDir_).absolutePath());
    if (!fileName_.isEmpty())
        dialog.selectFile(fileName_);
    // Qt would keep this list in its settings file; here it lasts the session.
    dialog.setHistory(history_);

    const DialogRunner& runner = CurrentDialogRunner();
    const int result = runner ? runner(dialog) : dialog.exec();
    history_ = dialog.history();
    const QStringList chosen = dialog.selectedFiles();
    // With the patterns hidden the dialog names the type by its name only.
    const QString type = dialog.selectedNameFilter();
    qsizetype filter = -1;
    for (qsizetype i = 0; i < filters_.size() && filter < 0; ++i) {
        if (filters_[i] == type || filters_[i].startsWith(type + QStringLiteral(" (")))
            filter = i;
    }
    RestoreAfterModal(focus);

    if (result != QDialog::Accepted || chosen.isEmpty())
        return false;
    Confirm(chosen.first(), filter);
    return true;
}

void TOpenDialog::Choose(const QString& path)
{
    const QString fullPath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString name = QFileInfo(fullPath).fileName();
    qsizetype filter = -1;
    for (qsizetype i = 0; i < filters_.size() && filter < 0; ++i) {
        // The patterns between the parentheses, matched as the dialog's list
        // matches them (case-sensitive on this system).
        const QString& type = filters_[i];
        const qsizetype open = type.lastIndexOf(u'(');
        const QStringList patterns = type.mid(open + 1).chopped(1).split(u' ', Qt::SkipEmptyParts);
        for (const QString& pattern : patterns) {
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)).match(name).hasMatch())
                filter = i;
        }
    }
    Confirm(fullPath, filter);
}

void TOpenDialog::Confirm(const QString& path, qsizetype filter)
{
    fileName_ = path;
    if (filter >= 0)
        filterIndex_ = int(filter) + 1;
    // A folder that does not exist leaves the current directory as it is.
    QDir::setCurrent(QFileInfo(fileName_).absolutePath());
}

} // namespace tovik
