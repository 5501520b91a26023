// Showing one page of the listing: a block reader that skips lines by
// counting line breaks in place and builds strings only for shown lines.
#include "viewer/pager.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "engine/posix_file.h"

namespace tovik {

namespace {

// Line breaks are CRs, and LFs whose previous byte is not a CR. The scans
// below look at p[-1] to tell, which the reader keeps valid (see LineReader).

#ifdef __SSE2__
// 0xFF in each byte of the 16 at p that is a line break, 0 elsewhere.
inline __m128i LineBreaks16(const char* p)
{
    const __m128i crs = _mm_set1_epi8('\r');
    const __m128i lfs = _mm_set1_epi8('\n');
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
    return _mm_or_si128(_mm_cmpeq_epi8(v, crs),
                        _mm_andnot_si128(_mm_cmpeq_epi8(before, crs), _mm_cmpeq_epi8(v, lfs)));
}
#endif

// Bit i set when p[i] is a line break, for 64 bytes.
inline uint64_t LineBreaks64(const char* p)
{
#ifdef __SSE2__
    uint64_t bits = 0;
    for (int i = 0; i < 64; i += 16)
        bits |= uint64_t(uint16_t(_mm_movemask_epi8(LineBreaks16(p + i)))) << i;
    return bits;
#else
    uint64_t bits = 0;
    for (int i = 0; i < 64; ++i)
        bits |= uint64_t(p[i] == '\r' || (p[i] == '\n' && p[i - 1] != '\r')) << i;
    return bits;
#endif
}

// The same for the first `count` (< 64) bytes; the bits above stay clear.
inline uint64_t LineBreaksTail(const char* p, size_t count)
{
    char chunk[65] = {};
    std::memcpy(chunk, p - 1, count + 1);
    return LineBreaks64(chunk + 1);
}

// Skipping counts the line breaks of whole groups of this many bytes first,
// and looks for single breaks only in the group where the wanted line starts.
constexpr size_t kCountGroup = 2048;

// Number of line breaks in the kCountGroup bytes at p.
inline unsigned CountBreaks(const char* p)
{
#ifdef __SSE2__
    static_assert(kCountGroup / 16 <= 255, "byte counters must not overflow");
    __m128i counts = _mm_setzero_si128();  // one counter per byte lane
    for (size_t i = 0; i < kCountGroup; i += 16)
        counts = _mm_sub_epi8(counts, LineBreaks16(p + i));
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return unsigned(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
#else
    unsigned breaks = 0;
    for (size_t i = 0; i < kCountGroup; ++i)
        breaks += p[i] == '\r' || (p[i] == '\n' && p[i - 1] != '\r');
    return breaks;
#endif
}

// Reads the listing front to back in blocks. A line ends at CR LF, at a bare
// LF or at a bare CR; CR LF is one break even when a block boundary splits
// it. Once a read returns nothing the reader stays at the end.
//
// The byte before the block (data_[-1]) holds the last byte of the previous
// block, so that the scans can always look one byte back. The read position
// never rests on the LF of a CR LF: SkipLineFeed takes it with its CR.
class LineReader {
public:
    explicit LineReader(const File& file)
        : file_(file),
          buffer_(std::make_unique_for_overwrite<char[]>(kPagerReadBlock + 1)),
          data_(buffer_.get() + 1)
    {
        data_[-1] = 0;
    }

    // No byte follows the read position.
    bool AtEnd() { return pos_ == len_ && !Fill(); }

    // Reads the next line into `line` (empty at the end), at most
    // kMaxShownLineLength bytes of it; the rest is skipped.
    void ReadLine(std::string& line)
    {
        line.clear();
        while (!AtEnd()) {
            const char* p = data_ + pos_;
            const size_t available = len_ - pos_;
            const size_t brk = FindBreak(p, available);
            line.append(p, std::min(brk, kMaxShownLineLength - line.size()));
            if (brk < available) {
                pos_ += brk + 1;
                if (p[brk] == '\r')
                    SkipLineFeed();
                return;
            }
            pos_ = len_;
        }
    }

    // Reads `count` lines and drops them, stopping early at the end.
    void SkipLines(uint64_t count)
    {
        while (count > 0 && !AtEnd()) {
            const char* p = data_ + pos_;
            const size_t available = len_ - pos_;
            size_t offset = 0;
            for (; offset + kCountGroup <= available; offset += kCountGroup) {
                const unsigned found = CountBreaks(p + offset);
                if (found >= count)
                    break;
                count -= found;
            }
            for (; offset < available; offset += 64) {
                const size_t n = std::min<size_t>(64, available - offset);
                uint64_t breaks = n == 64 ? LineBreaks64(p + offset) : LineBreaksTail(p + offset, n);
                const unsigned found = unsigned(std::popcount(breaks));
                if (found < count) {
                    count -= found;
                    continue;
                }
                for (; count > 1; --count)
                    breaks &= breaks - 1;  // drop the lowest break
                const size_t brk = offset + size_t(std::countr_zero(breaks));
                pos_ += brk + 1;
                if (p[brk] == '\r')
                    SkipLineFeed();
                return;
            }
            pos_ = len_;
        }
    }

private:
    // Refills the empty buffer; false at the end of the file.
    bool Fill()
    {
        if (atEof_)
            return false;
        if (len_ > 0)
            data_[-1] = data_[len_ - 1];
        pos_ = 0;
        len_ = file_.Read(data_, kPagerReadBlock);
        atEof_ = len_ == 0;
        return !atEof_;
    }

    // After a CR: an LF that follows, possibly in the next block, is part of
    // the same break.
    void SkipLineFeed()
    {
        if (!AtEnd() && data_[pos_] == '\n')
            ++pos_;
    }

    // Index of the first line break in p[0, count), or count. As p starts a
    // line or follows a byte that did not end one, this is its first CR or LF.
    static size_t FindBreak(const char* p, size_t count)
    {
        for (size_t offset = 0; offset < count; offset += 64) {
            const size_t n = std::min<size_t>(64, count - offset);
            const uint64_t breaks = n == 64 ? LineBreaks64(p + offset) : LineBreaksTail(p + offset, n);
            if (breaks)
                return offset + size_t(std::countr_zero(breaks));
        }
        return count;
    }

    const File& file_;
    std::unique_ptr<char[]> buffer_;
    char* data_;  // the block, one byte into buffer_
    size_t pos_ = 0;
    size_t len_ = 0;
    bool atEof_ = false;
};

} // namespace

void ShowPage(int32_t n, TextView& view, const char* path)
{
    File file = File::OpenForReading(path);
    view.Clear();

    LineReader reader(file);
    std::string held;
    if (n >= 0) {
        reader.SkipLines(uint64_t(n));
        reader.ReadLine(held);
    }
    int appended = 0;
    for (;;) {
        view.AppendLine(held);
        reader.ReadLine(held);
        ++appended;
        if (reader.AtEnd() || appended == kPageLines)
            break;
    }
    if (reader.AtEnd())
        view.AppendLine(held);
    file.Close();
}

} // namespace tovik
