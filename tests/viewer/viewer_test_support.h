// Helpers for the viewer tests: a text view that records what it is told,
// listings written from lines, and the page the pager must show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/recorders.h"
#include "tests/support/test_support.h"
#include "viewer/text_view.h"

namespace tovik::test {

// The text of line k of the listings the tests write.
inline std::string Line(int k) { return "line " + std::to_string(k); }

// Line(first) .. Line(last); empty when last < first.
inline std::vector<std::string> Lines(int first, int last)
{
    std::vector<std::string> lines;
    for (int k = first; k <= last; ++k)
        lines.push_back(Line(k));
    return lines;
}

// Writes `lines` to `path`, each followed by `eol`.
inline void WriteListing(const std::vector<std::string>& lines, const std::string& eol = "\r\n",
                         const std::string& path = "temp.txt")
{
    std::string text;
    for (const std::string& line : lines)
        text += line + eol;
    WriteFile(path, text);
}

// The page for first line n of a file holding `lines`, as the pager's
// tables state it, row by row.
inline std::vector<std::string> ExpectedPage(int64_t n, const std::vector<std::string>& lines)
{
    const int64_t count = int64_t(lines.size());
    auto range = [&](int64_t first, int64_t last) {
        return std::vector<std::string>(lines.begin() + first, lines.begin() + last + 1);
    };
    if (n < 0) {
        std::vector<std::string> page{""};
        if (count == 0)
            page.push_back("");
        else if (count <= 23)
            page.insert(page.end(), lines.begin(), lines.end());
        else
            page.insert(page.end(), lines.begin(), lines.begin() + 22);
        return page;
    }
    if (n <= count - 25)
        return range(n, n + 22);
    if (n == count - 24)
        return range(n, count - 1);
    if (n <= count - 2)
        return range(n, count - 1);
    if (n == count - 1)
        return {lines.back(), ""};
    return {"", ""};
}

} // namespace tovik::test
