// Memo1: the black text view with lime fixed-pitch text that shows a page
// of the listing. The pager writes it through MemoAdapter (ui/adapters.h).
#pragma once

#include <QPlainTextEdit>

namespace tovik {

class TMemo : public QPlainTextEdit {
public:
    explicit TMemo(QWidget* parent = nullptr);
};

} // namespace tovik
