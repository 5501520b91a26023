// Gauge1 and Memo1 as the engine and the pager see them.
#include "ui/adapters.h"

#include <QTextBlock>
#include <QTextCursor>

#include "ui/gauge_widget.h"
#include "ui/memo_view.h"

namespace tovik {

namespace {

// The user state of a block that holds an appended line. An emptied
// document starts with one block in Qt's default state (-1).
constexpr int kAppendedLine = 1;

} // namespace

void GaugeAdapter::SetVisible(bool visible)
{
    gauge_.setVisible(visible);
}

void GaugeAdapter::SetMaxValue(int32_t value)
{
    gauge_.SetMaxValue(value);
}

void GaugeAdapter::SetProgress(int32_t value)
{
    gauge_.SetProgress(value);
}

void MemoAdapter::Clear()
{
    memo_.clear();
}

void MemoAdapter::AppendLine(std::string_view line)
{
    QString text(qsizetype(line.size()), Qt::Uninitialized);
    for (size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        text[qsizetype(i)] = byte < 0x20 && byte != '\t' ? QChar(QChar::ReplacementCharacter) : QChar(byte);
    }

    // The empty block of an emptied view takes the first line; every other
    // line starts its own block (appendPlainText would swallow an empty
    // first line). The page is no edit of the user's: keep it out of the
    // undo history.
    QTextDocument* document = memo_.document();
    const bool emptied = document->isEmpty() && document->firstBlock().userState() != kAppendedLine;
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    if (!emptied)
        cursor.insertBlock();
    cursor.insertText(text);
    cursor.block().setUserState(kAppendedLine);
    document->setUndoRedoEnabled(true);
}

} // namespace tovik
