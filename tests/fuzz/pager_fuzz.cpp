// Fuzz target for the pager: the first 4 bytes of the input are n (little
// endian, signed), the rest is the content of "temp.txt". Whatever the bytes
// (NUL, bare CR or LF, a line of megabytes), a page holds 2 to 24 lines and
// is exactly the page of the listing's tables for the lines the file holds.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tests/support/recorders.h"
#include "viewer/pager.h"

namespace {

// The file's lines as a reader sees them: a line ends at CR LF, at a bare LF
// or at a bare CR; a last line without a break still counts; a line longer
// than the pager shows is cut. (Left out of the coverage the fuzzer steers
// by, and fast on inputs of megabytes.)
TOVIK_FUZZ_ORACLE std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    auto next = [end](const char* from, char c) {
        const void* hit = std::memchr(from, c, size_t(end - from));
        return hit ? static_cast<const char*>(hit) : end;
    };
    const char* cr = next(begin, '\r');
    const char* lf = next(begin, '\n');
    for (const char* start = begin; start < end;) {
        if (cr < start)
            cr = next(start, '\r');
        if (lf < start)
            lf = next(start, '\n');
        const char* brk = std::min(cr, lf);
        lines.emplace_back(start, std::min(size_t(brk - start), tovik::kMaxShownLineLength));
        if (brk == end)
            break;
        start = brk + 1;
        if (*brk == '\r' && start < end && *start == '\n')
            ++start;
    }
    return lines;
}

// The page for first line n of a file holding `lines`.
TOVIK_FUZZ_ORACLE std::vector<std::string> ExpectedPage(int32_t n, const std::vector<std::string>& lines)
{
    const int64_t count = int64_t(lines.size());
    auto from = [&](int64_t first, int64_t last) {
        return std::vector<std::string>(lines.begin() + first, lines.begin() + last + 1);
    };
    if (n < 0) {
        std::vector<std::string> page{""};
        const int64_t shown = count == 0 ? 0 : count <= 23 ? count : 22;
        page.insert(page.end(), lines.begin(), lines.begin() + shown);
        if (count == 0)
            page.push_back("");
        return page;
    }
    if (n <= count - 25)
        return from(n, n + 22);
    if (n <= count - 2)
        return from(n, count - 1);
    if (n == count - 1)
        return {lines.back(), ""};
    return {"", ""};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t head[4] = {};
    std::memcpy(head, data, std::min<size_t>(size, 4));
    const int32_t n = int32_t(uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24);
    const size_t skip = std::min<size_t>(size, 4);
    const std::string path = tovik::fuzz::ScratchDir() + "/temp.txt";
    tovik::fuzz::WriteWhole(path, data + skip, size - skip);

    tovik::test::RecordingView view;
    tovik::ShowPage(n, view, path.c_str());

    FUZZ_CHECK(view.clears == 1 && view.appendsBeforeClear == 0);  // emptied once, before the first line
    FUZZ_CHECK(view.lines.size() >= 2 && view.lines.size() <= 24);
    const std::string_view content(reinterpret_cast<const char*>(data + skip), size - skip);
    FUZZ_CHECK(view.lines == ExpectedPage(n, SplitLines(content)));
    return 0;
}
