// Memo1: the black text view with lime fixed-pitch text that shows a page
// of the listing.
#pragma once

#include <QPlainTextEdit>

#include "viewer/text_view.h"

namespace tovik {

class TMemo : public QPlainTextEdit, public TextView {
public:
    explicit TMemo(QWidget* parent = nullptr);

    void Clear() override;
    // The line's bytes are read as Latin-1, so that every byte shows as one
    // character. Control characters other than tab (NUL, CR, LF...) show as
    // U+FFFD: they would otherwise cut or split the line.
    void AppendLine(std::string_view line) override;

private:
    bool appended_ = false;  // a line was appended since the last Clear
};

} // namespace tovik
