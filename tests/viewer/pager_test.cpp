// ShowPage: the pages it shows, how it reads lines, and how it fails.
#include "viewer/pager.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <set>

#include <gtest/gtest.h>

#include "engine/errors.h"
#include "tests/viewer/viewer_test_support.h"

namespace tovik::test {
namespace {

class PagerTest : public ::testing::Test {
protected:
    TempDir dir_;
    RecordingView view_;
};

// First lines worth asking for in a file of `count` lines: every row
// boundary of the page tables, and the extremes of a 32-bit n.
std::set<int64_t> InterestingStarts(int64_t count)
{
    // The set drops duplicates, which arise when count + d meets a fixed value, as with count 0
    // and d = -24. The offsets cover starts with 24 and 23 lines left, where the page changes
    // between 24 and 23 rows, and starts at and past the end of the file.
    std::set<int64_t> starts{INT32_MIN, -24, -1, 0, 1, 22, 23, 24, INT32_MAX};
    for (int64_t d = -27; d <= 2; ++d)
        starts.insert(count + d);
    return starts;
}

TEST_F(PagerTest, ShowsThePageOfTheTablesForEveryLineEnd)
{
    struct Ending {
        const char* name;
        std::string eol;
        bool lastLineEnded;
    };
    const Ending endings[] = {
        {"CR LF", "\r\n", true},
        {"LF", "\n", true},
        {"CR", "\r", true},
        {"CR LF, last line unended", "\r\n", false},
    };
    for (const Ending& ending : endings) {
        for (int count : {0, 1, 2, 10, 22, 23, 24, 25, 26, 30, 47, 100, 1000}) {
            const std::vector<std::string> lines = Lines(0, count - 1);
            std::string text;
            for (const std::string& line : lines)
                text += line + ending.eol;
            // Removes only the final line end. The expected page stays the same, because text
            // after the last break still counts as a line. Without the check for an empty list,
            // the subtraction would wrap around for a file of no lines.
            if (!ending.lastLineEnded && !lines.empty())
                text.resize(text.size() - ending.eol.size());
            WriteFile("temp.txt", text);
            for (int64_t n : InterestingStarts(count)) {
                SCOPED_TRACE(std::string(ending.name) + ", L = " + std::to_string(count) +
                             ", n = " + std::to_string(n));
                // The cast loses nothing: the starts all lie between INT32_MIN and INT32_MAX.
                ShowPage(int32_t(n), view_);
                EXPECT_EQ(view_.lines, ExpectedPage(n, lines));
            }
        }
    }
}

TEST_F(PagerTest, EmptiesTheViewBeforeFillingIt)
{
    WriteListing(Lines(0, 4));
    view_.lines = {"old page"};
    ShowPage(2, view_);
    EXPECT_EQ(view_.clears, 1);
    EXPECT_EQ(view_.lines, (std::vector<std::string>{"line 2", "line 3", "line 4"}));
}

TEST_F(PagerTest, ReadsAFileNamedByItsPath)
{
    std::filesystem::create_directory("sub");
    WriteListing({"elsewhere"}, "\r\n", "sub/listing.txt");
    ShowPage(0, view_, "sub/listing.txt");
    // The blank second row is part of the page: a listing with a single line is filled up to two
    // rows.
    EXPECT_EQ(view_.lines, (std::vector<std::string>{"elsewhere", ""}));
}

TEST_F(PagerTest, MixedLineEndsEachEndOneLine)
{
    // CR LF is one break; LF CR, CR CR and LF LF are two.
    WriteFile("temp.txt", std::string("a\r\nb\nc\rd\n\re\r\r\nf\n\ng"));
    // Traced through: LF ends "d" and the CR after it ends an empty line; then CR ends "e" and the
    // CR LF after it ends another empty line. With the text after the last break that makes ten
    // lines, 0 to 9.
    ShowPage(0, view_);
    EXPECT_EQ(view_.lines, (std::vector<std::string>{"a", "b", "c", "d", "", "e", "", "f", "", "g"}));
    // The same lines counted while skipping ahead of the page.
    ShowPage(4, view_);
    EXPECT_EQ(view_.lines, (std::vector<std::string>{"", "e", "", "f", "", "g"}));
    ShowPage(9, view_);
    EXPECT_EQ(view_.lines, (std::vector<std::string>{"g", ""}));
}

TEST_F(PagerTest, PassesBytesOnUnchanged)
{
    // The length is given because the zero byte would otherwise end the string after "nul". It
    // must match the literal: 20 bytes, counting the zero and the final tab. No byte in it may end
    // the line or the listing.
    const std::string odd("nul\0inside\x01\x1A\xE0\xF9\xFF tab\t", 20);
    WriteFile("temp.txt", "first\r\n" + odd + "\r\nlast\r\n");
    ShowPage(0, view_);
    EXPECT_EQ(view_.lines, (std::vector<std::string>{"first", odd, "last"}));
    ShowPage(1, view_);
    EXPECT_EQ(view_.lines, (std::vector<std::string>{odd, "last"}));
}

// One line of a test file, with its own line end, so that one file can mix several kinds.
struct Piece {
    std::string text;
    std::string eol;
};

// Lines "line k" with CR LF, then a padding line whose end `eol` starts at
// file offset `at`, then `after`, then 30 more lines.
std::vector<Piece> BreakAt(size_t at, const std::string& eol, const std::vector<Piece>& after)
{
    std::vector<Piece> pieces;
    size_t pos = 0;
    // Stops with at most 30 bytes left before `at`. A line added here is far shorter than 30
    // bytes, so pos stays below `at` and the padding length at - pos cannot wrap around.
    for (int k = 0; pos + 30 < at; ++k) {
        pieces.push_back({Line(k), "\r\n"});
        pos += Line(k).size() + 2;
    }
    pieces.push_back({std::string(at - pos, 'p'), eol});
    pieces.insert(pieces.end(), after.begin(), after.end());
    // Enough lines that the pages asked for around the break are full ones, not shortened by the
    // end of the file.
    for (int k = 0; k < 30; ++k)
        pieces.push_back({"tail " + std::to_string(k), "\r\n"});
    return pieces;
}

TEST_F(PagerTest, LineEndsOnReadBlockBoundaries)
{
    struct Case {
        const char* name;
        size_t at;  // offset of the first byte of the padding line's end
        std::string eol;
        std::vector<Piece> after;
    };
    const size_t block = kPagerReadBlock;
    // Offset block - 1 is the last byte of the first block, so a CR there is seen before the byte
    // that decides its meaning: an LF belongs to the same break, while text or another CR starts a
    // new line.
    const std::vector<Case> cases = {
        {"CR LF across a block", block - 1, "\r\n", {}},
        {"CR LF across the second block", 2 * block - 1, "\r\n", {}},
        {"CR LF across 4 KiB", 4095, "\r\n", {}},
        {"CR, then text in the next block", block - 1, "\r", {{"next", "\r\n"}}},
        {"CR, then CR LF in the next block", block - 1, "\r", {{"", "\r\n"}}},
        {"LF first in the next block", block, "\n", {{"next", "\n"}}},
        {"CR LF at the block's end", block - 2, "\r\n", {}},
    };
    for (const Case& c : cases) {
        const std::vector<Piece> pieces = BreakAt(c.at, c.eol, c.after);
        std::string text;
        std::vector<std::string> lines;
        size_t split = 0;
        for (const Piece& piece : pieces) {
            // Finds the index of the padding line: the piece whose text ends exactly at c.at. End
            // offsets grow with each piece, so only one can match.
            if (text.size() + piece.text.size() == c.at)
                split = lines.size();
            text += piece.text + piece.eol;
            lines.push_back(piece.text);
        }
        // Makes sure the break really sits at the wanted offset; otherwise the case would pass
        // without testing a block boundary.
        ASSERT_EQ(text.substr(c.at, c.eol.size()), c.eol) << c.name;
        WriteFile("temp.txt", text);
        const int64_t s = int64_t(split);
        // Starting at s - 23, the page ends with line s - 1, just before the padding line. From s
        // - 1 and s the padding line is on the page. From s + 1 and s + 2 its break is only
        // counted while skipping, where a CR LF taken as two breaks would shift the page by one
        // line.
        for (int64_t n : {s - 24, s - 23, s - 1, s, s + 1, s + 2}) {
            SCOPED_TRACE(std::string(c.name) + ", n = " + std::to_string(n));
            ShowPage(int32_t(n), view_);
            EXPECT_EQ(view_.lines, ExpectedPage(n, lines));
        }
    }
}

// Line lengths, for pages too long to print.
std::string Sizes(const std::vector<std::string>& lines)
{
    std::string sizes = "line sizes:";
    for (const std::string& line : lines)
        sizes += " " + std::to_string(line.size());
    return sizes;
}

TEST_F(PagerTest, CutsOverlongLinesAndGoesOnAfterThem)
{
    const size_t max = kMaxShownLineLength;
    struct Case {
        const char* name;
        size_t length;
    };
    const Case cases[] = {
        {"just fits", max},
        {"one byte over", max + 1},
        {"across several read blocks", 3 * kPagerReadBlock + 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string longLine(c.length, 'x');
        // Marks the front of the line, so the comparison shows that the cut keeps the beginning
        // and not some later stretch.
        longLine[0] = 'A';
        WriteListing({"before", longLine, "after"});
        const std::string shown = longLine.substr(0, max);
        ShowPage(0, view_);
        EXPECT_TRUE(view_.lines == (std::vector<std::string>{"before", shown, "after"})) << Sizes(view_.lines);
        ShowPage(1, view_);
        EXPECT_TRUE(view_.lines == (std::vector<std::string>{shown, "after"})) << Sizes(view_.lines);
        ShowPage(2, view_);
        EXPECT_EQ(view_.lines, (std::vector<std::string>{"after", ""}));
    }
}

TEST_F(PagerTest, AFileWithoutLineBreaksIsOneCutLine)
{
    WriteFile("temp.txt", std::string(2 * kPagerReadBlock, 'y'));
    ShowPage(0, view_);
    EXPECT_TRUE(view_.lines == (std::vector<std::string>{std::string(kMaxShownLineLength, 'y'), ""}))
        << Sizes(view_.lines);
    ShowPage(1, view_);
    EXPECT_EQ(view_.lines, (std::vector<std::string>{"", ""}));
}

TEST_F(PagerTest, LeavesNoDescriptorOpen)
{
    WriteListing(Lines(0, 40));
    const int before = OpenDescriptorCount();
    ShowPage(3, view_);
    ShowPage(-5, view_);
    // Checked after a positive and a negative start, and again below after a failed open, since a
    // leak on any of these paths would add up with each command.
    EXPECT_EQ(OpenDescriptorCount(), before);
    EXPECT_THROW(ShowPage(0, view_, "missing.txt"), EInOutError);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// --- Failures -------------------------------------------------------------

// Lowers the limit of open descriptors and uses them all up, for as long
// as it lives.
class DescriptorsExhausted {
public:
    DescriptorsExhausted()
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        // Starts from the saved limits so that the hard limit stays as it is; only the soft one
        // goes down, and it can be raised back without privileges.
        rlimit low = saved_;
        low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
        setrlimit(RLIMIT_NOFILE, &low);
        // Runs until an open fails. The lowered limit keeps this to a few hundred rounds at most.
        for (;;) {
            int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            fds_.push_back(fd);
        }
    }
    // Gives back the descriptors and the old limit even when a check in the enclosing block throws
    // or returns early.
    ~DescriptorsExhausted()
    {
        for (int fd : fds_)
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> fds_;
};

TEST_F(PagerTest, AFailedOpenLeavesTheViewAsItWas)
{
    WriteListing(Lines(0, 5));
    ShowPage(0, view_);
    // A real page is shown first, so that a view emptied before the failure would be noticed.
    const std::vector<std::string> page = view_.lines;
    const int clears = view_.clears;
    std::filesystem::create_directory("folder");

    struct Case {
        const char* name;
        const char* path;
        int code;
        const char* text;
    };
    // For the first two paths open reports the same error, ENOENT, yet the codes differ: 2 when
    // only the file is missing, 3 when its folder is. A folder can be opened for reading on Linux,
    // so that case checks that it is refused before the view is cleared.
    const Case cases[] = {
        {"missing file", "missing.txt", 2, "File non trovato"},
        {"missing folder", "nowhere/temp.txt", 3, "Nome file non valido"},
        {"a folder", "folder", 5, "Accesso al file negato"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ShowPage(0, view_, c.path);
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Code(), c.code);
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(view_.lines, page);
        EXPECT_EQ(view_.clears, clears);
    }

    {
        SCOPED_TRACE("too many open files");
        // Lives to the end of this block, so ShowPage runs with no descriptor free. The listing
        // itself is present and readable.
        DescriptorsExhausted exhausted;
        // Stays 0 if nothing is thrown, so the comparison with 4 also catches a missing error.
        int code = 0;
        try {
            ShowPage(0, view_);
        } catch (const EInOutError& e) {
            code = e.Code();
        }
        EXPECT_EQ(code, 4);
        EXPECT_EQ(view_.lines, page);
    }
}

TEST_F(PagerTest, AnUnreadableListingIsRefused)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: permissions do not refuse reads";
    WriteListing(Lines(0, 5));
    // Takes away the owner's permission too. Deleting the file later depends on the folder's
    // permissions, so this does not get in the way of cleaning up.
    chmod("temp.txt", 0);
    view_.lines = {"kept"};
    try {
        ShowPage(0, view_);
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Code(), 5);
    }
    EXPECT_EQ(view_.lines, std::vector<std::string>{"kept"});
}

TEST_F(PagerTest, AFailedReadKeepsTheLinesAppendedSoFar)
{
    // /proc/self/mem opens as a regular file, but reading its first bytes
    // (an address nothing is mapped at) fails with EIO.
    const char* path = "/proc/self/mem";
    {
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            GTEST_SKIP() << "cannot open " << path;
        char byte;
        // errno is read before the close below, which could overwrite it.
        const bool fails = ::read(fd, &byte, 1) < 0 && errno == EIO;
        ::close(fd);
        if (!fails)
            GTEST_SKIP() << path << " does not fail to read here";
    }
    // Counted after the probe has closed its own descriptor, so the final comparison covers
    // ShowPage alone.
    const int descriptors = OpenDescriptorCount();
    view_.lines = {"old page"};

    // A negative n appends the empty held line before its first read.
    EXPECT_THROW(ShowPage(-1, view_, path), EInOutError);
    EXPECT_EQ(view_.lines, std::vector<std::string>{""});
    // n = 0 reads before appending anything: the view is left empty.
    EXPECT_THROW(ShowPage(0, view_, path), EInOutError);
    EXPECT_TRUE(view_.lines.empty());
    // Both calls cleared the view, unlike a failed open: by the time a read fails, the old page is
    // already gone.
    EXPECT_EQ(view_.clears, 2);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

} // namespace
} // namespace tovik::test
