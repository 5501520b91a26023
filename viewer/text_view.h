// The text view as the pager sees it.
#pragma once

#include <string_view>

namespace tovik {

class TextView {
public:
    virtual ~TextView() = default;
    // Empties the view.
    virtual void Clear() = 0;
    // Appends one line as the view's new last line (8-bit text, may be empty).
    virtual void AppendLine(std::string_view line) = 0;
};

} // namespace tovik
