#include "ui/memo_view.h"

#include <QTextCursor>

#include "ui/application.h"

namespace tovik {

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    QPalette colours = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, Qt::black);
        colours.setColor(group, QPalette::Text, QColor(0, 255, 0));
    }
    // The view paints its selection with the inactive colours while it lacks
    // the focus: making them the normal ones hides the selection.
    colours.setColor(QPalette::Inactive, QPalette::Highlight, Qt::black);
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(0, 255, 0));
    setPalette(colours);
    setFont(MemoFont());

    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
}

void TMemo::Clear()
{
    clear();
    appended_ = false;
}

void TMemo::AppendLine(std::string_view line)
{
    QString text(qsizetype(line.size()), Qt::Uninitialized);
    for (size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        text[qsizetype(i)] = byte < 0x20 && byte != '\t' ? QChar(QChar::ReplacementCharacter) : QChar(byte);
    }

    // appendPlainText would swallow an empty first line, so every line but
    // the first of an empty view starts its own block. The page is no edit
    // of the user's: keep it out of the undo history.
    document()->setUndoRedoEnabled(false);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (appended_ || !document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
    document()->setUndoRedoEnabled(true);
    appended_ = true;
}

} // namespace tovik
