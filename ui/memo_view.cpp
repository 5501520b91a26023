// The text view's look: colours, font, wrapping, frame and focus.
#include "ui/memo_view.h"

#include "ui/fonts.h"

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

} // namespace tovik
