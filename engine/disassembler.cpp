// The disassembly run: reads the ROM in blocks, writes the listing in blocks.
#include "engine/disassembler.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "engine/cartridge_header.h"
#include "engine/decoder.h"
#include "engine/errors.h"
#include "engine/posix_file.h"

namespace tovik {

namespace {

constexpr uint32_t kProgressStep = 1000;  // bytes of the ROM between gauge updates
constexpr size_t kReadBlock = size_t(1) << 20;
constexpr size_t kWriteBlock = size_t(1) << 20;

// Reads the ROM forward in large blocks, keeping the bytes of an unfinished
// instruction window for the next block. Window bytes past the end of the
// file read as 00.
class RomReader {
public:
    RomReader(const File& rom, uint32_t size, uint32_t first)
        : rom_(rom), size_(size), buffer_(kReadBlock + kInstructionWindow), start_(first), end_(first)
    {
    }

    // Makes the window at offset p available (p below the file size, never
    // smaller than the previous p). Afterwards every window from p up to
    // ReadyUntil() can be taken with At() without reading.
    void Prepare(uint32_t p)
    {
        if (uint64_t(p) + kInstructionWindow > end_ && end_ < size_)
            Refill(p);
    }
    uint32_t ReadyUntil() const { return uint32_t(end_ < size_ ? end_ - (kInstructionWindow - 1) : size_); }
    const uint8_t* At(uint32_t p) const { return buffer_.data() + (p - start_); }

private:
    void Refill(uint32_t p)
    {
        size_t keep = size_t(end_ - p);
        std::memmove(buffer_.data(), buffer_.data() + (p - start_), keep);
        start_ = p;
        end_ = p + keep;
        while (end_ - start_ < kReadBlock && end_ < size_) {
            size_t want = size_t(std::min<uint64_t>(kReadBlock - (end_ - start_), size_ - end_));
            size_t got = rom_.ReadAt(buffer_.data() + (end_ - start_), want, end_);
            if (got == 0)  // the file shrank since its size was taken
                throw EInOutError(kReadPastEndCode, rom_.Path());
            end_ += got;
        }
        std::memset(buffer_.data() + (end_ - start_), 0, kInstructionWindow);
    }

    const File& rom_;
    uint64_t size_;
    std::vector<uint8_t> buffer_;
    uint64_t start_;  // file offset of buffer_[0]
    uint64_t end_;    // file offset just past the buffered bytes
};

// Collects listing lines and writes them in large blocks.
class ListingWriter {
public:
    explicit ListingWriter(File file) : file_(std::move(file)), buffer_(kWriteBlock + kListingLineRoom) {}

    // Lines go to Room() onward while they start before RoomEnd();
    // CommitUpTo takes them, writing a full block out.
    char* Room() { return buffer_.data() + used_; }
    char* RoomEnd() { return buffer_.data() + kWriteBlock; }
    void CommitUpTo(const char* end)
    {
        used_ = size_t(end - buffer_.data());
        if (used_ >= kWriteBlock)
            Flush();
    }

    void Flush()
    {
        size_t size = std::exchange(used_, 0);
        file_.WriteAll(buffer_.data(), size);
    }

    void Close()
    {
        Flush();
        file_.Close();
    }

private:
    File file_;
    std::vector<char> buffer_;
    size_t used_ = 0;
};

// The gauge shows the position after a window read when it is a multiple
// of kProgressStep, and is left alone otherwise.
constexpr bool IsProgressMark(uint32_t position)
{
    return position % kProgressStep == 0;
}

// The next position at or after `position` where IsProgressMark can hold:
// the run tests no position below it.
constexpr uint32_t NextProgressMark(uint32_t position)
{
    return (position + kProgressStep - 1) / kProgressStep * kProgressStep;
}

// Writes the local line count back to the owner's LineCount on every exit.
struct LineCountSync {
    int32_t& target;
    int32_t value;
    ~LineCountSync() { target = value; }
};

// After a failure, writes out the lines already counted, so that the
// listing holds every line LineCount counts; the failure that ends the run
// is the first one, so a write refused now goes unreported.
void KeepCountedLines(ListingWriter& listing) noexcept
{
    try {
        listing.Flush();
    } catch (const EInOutError&) {
    }
}

File OpenListing(const ListingTarget& target)
{
    if (target.fd >= 0)
        return File(target.fd, /*owned=*/false);
    return File::CreateForWriting(target.path);
}

// The file size as the gauge's 32-bit count. Sizes from 2 GiB come out
// negative and are refused by the gauge; sizes from 4 GiB would wrap to a
// small positive number, so they are given as -1 to be refused the same way.
int32_t GaugeCount(uint64_t size)
{
    if (size > std::numeric_limits<uint32_t>::max())
        return -1;
    return int32_t(uint32_t(size));
}

} // namespace

std::string LineCountRefusalText()
{
    return MaxValueRefusalText(0);
}

void DisassembleRom(const std::string& path, Gauge& gauge, int32_t& lineCount, const ListingTarget& target)
{
    File rom = File::OpenForReading(path);

    uint8_t entryBytes[2];
    if (rom.ReadAt(entryBytes, 2, kEntryWordOffset) < 2)
        throw EInOutError(kReadPastEndCode, path);
    const uint32_t entry = entryBytes[0] | uint32_t(entryBytes[1]) << 8;

    gauge.SetVisible(true);
    const int32_t size = GaugeCount(rom.Size());
    gauge.SetMaxValue(size);
    if (size < 0)  // a gauge that took it anyway still cannot count it
        throw EInvalidOperation(MaxValueRefusalText(0));

    ListingWriter listing(OpenListing(target));
    if (entry >= uint32_t(size))
        throw EInOutError(kReadPastEndCode, path);

    LineCountSync count{lineCount, lineCount};
    RomReader reader(rom, uint32_t(size), entry);
    uint32_t nextMark = 0;  // no position below it is a progress mark
    for (uint32_t p = entry; p < uint32_t(size);) {
        try {
            reader.Prepare(p);
        } catch (const EInOutError&) {
            KeepCountedLines(listing);
            throw;
        }
        // LineCount must stay a signed 32-bit count: stop where it is full.
        // Every line takes at least one byte, so a block that reads no
        // further than `room` bytes ahead counts no more than `room` lines.
        const uint32_t room = uint32_t(int64_t(kMaxLineCount) - count.value);
        if (room == 0) {
            KeepCountedLines(listing);
            throw EInvalidOperation(LineCountRefusalText());
        }
        // The inner loop keeps its state in locals: stores through char
        // pointers would otherwise force members to be reloaded per line.
        const uint32_t ready = std::min(reader.ReadyUntil() - p, room) + p;
        char* out = listing.Room();
        char* const outEnd = listing.RoomEnd();
        int32_t lines = 0;
        do {
            const uint8_t* window = reader.At(p);
            const uint32_t position = std::min<uint32_t>(p + kInstructionWindow, uint32_t(size));
            if (position >= nextMark) {
                if (IsProgressMark(position))
                    gauge.SetProgress(int32_t(position));
                nextMark = NextProgressMark(position);
            }

            int length = 0;
            out += FormatListingLine(out, p, window[0], window[1], window[2], &length);
            ++lines;
            // The same length, from the small table: the next offset then
            // waits on fewer loads than through the line's template.
            p += uint32_t(InstructionLength(window[0]));
        } while (p < ready && out < outEnd);
        count.value += lines;
        listing.CommitUpTo(out);
    }
    if (count.value == kMaxLineCount) {
        KeepCountedLines(listing);
        throw EInvalidOperation(LineCountRefusalText());
    }
    ++count.value;

    rom.Close();
    listing.Close();
    gauge.SetVisible(false);
}

} // namespace tovik
