// Faults that the real system produces while a command runs: a full disk, a
// listing that cannot be written, a ROM cut short while it is being read, a
// device error at the first read or in the middle of the run. Each must end with its own text, hold no descriptor, leave
// the ROM as it was, and let the next run and the next page work.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/disassembler.h"
#include "engine/errors.h"
#include "tests/support/listing_lines.h"
#include "tests/support/random_bytes.h"
#include "tests/support/recorders.h"
#include "tests/support/reference_tables.h"
#include "tests/support/test_support.h"
#include "viewer/pager.h"

namespace tovik {
namespace {

using test::MakeRom;
using test::OpenDescriptorCount;
using test::ReadFile;
using test::RecordingGauge;
using test::TempDir;
using test::WriteFile;
using Lines = std::vector<std::string>;

using test::Outcome;
using test::RecordingView;
using test::RunRom;

Outcome Page(int32_t n, RecordingView& view, const char* path = kListingFileName)
{
    try {
        ShowPage(n, view, path);
        return {};
    } catch (const EInOutError& error) {
        return {error.Code(), error.what(), error.Path()};
    }
}

// Checks that `listing` holds whole lines only, each the line of `rom` in
// order from its entry word on (the start of the listing, or all of it when
// `complete`), and returns how many lines it holds.
size_t ExpectListingOf(const std::vector<uint8_t>& rom, const std::string& listing, bool complete)
{
    const std::string expected = test::ExpectedListing(rom);
    std::string unended;
    const size_t lines = test::SplitListing(listing, &unended).size();
    EXPECT_EQ(unended, "") << "the listing ends inside a line";
    if (complete) {
        EXPECT_EQ(listing.size(), expected.size()) << "the listing is not complete";
    }
    EXPECT_EQ(expected.compare(0, listing.size(), listing), 0) << "the listing is not the start of the ROM's listing";
    return lines;
}

// The ROM's bytes and modification time, to show a run never changes it.
struct RomSnapshot {
    explicit RomSnapshot(const std::string& path) : path(path), bytes(ReadFile(path))
    {
        EXPECT_EQ(stat(path.c_str(), &st), 0);
    }
    void ExpectUnchanged() const
    {
        struct stat now {};
        ASSERT_EQ(stat(path.c_str(), &now), 0);
        EXPECT_EQ(ReadFile(path), bytes) << path << " was changed";
        EXPECT_EQ(now.st_mtim.tv_sec, st.st_mtim.tv_sec);
        EXPECT_EQ(now.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
    }
    std::string path;
    std::string bytes;
    struct stat st {};
};

// After a fault, the next commands work in the current folder: a run
// creates the listing anew and a page shows it. The ROM goes into
// `romFolder`, which may differ from a full or read-only current folder.
void ExpectNextRunAndPageWork(const std::filesystem::path& romFolder)
{
    SCOPED_TRACE("the next run and page");
    const std::string rom = (romFolder / "next.gb").string();
    WriteFile(rom, MakeRom(0x150, {0x3E, 0x0A}));
    RecordingGauge gauge;
    int32_t lineCount = 0;
    const Outcome run = RunRom(rom, gauge, lineCount);
    ASSERT_TRUE(run.ok()) << run.text;
    EXPECT_EQ(lineCount, 2);
    EXPECT_FALSE(gauge.visible);
    EXPECT_EQ(ReadFile(kListingFileName), "00000150  3E0A      ld A,0A\r\n");

    RecordingView view;
    const Outcome page = Page(0, view);
    ASSERT_TRUE(page.ok()) << page.text;
    EXPECT_EQ(view.lines, (Lines{"00000150  3E0A      ld A,0A", ""}));
}

// ROM images of `size` bytes starting at 0x150, random from the entry word
// on (every instruction length, every line width).
std::vector<uint8_t> RandomRom(size_t size, uint32_t seed)
{
    std::vector<uint8_t> rom = MakeRom(0x150, {}, size);
    test::FillRandom(rom, 0x150, seed);
    return rom;
}

// ---------------------------------------------------------------------------
// A small file system of our own, mounted for the test (root only).

class Tmpfs {
public:
    // Mounts a tmpfs with `options` at `path` (created); `SkipReason` tells
    // why not when it could not.
    Tmpfs(const std::filesystem::path& path, const char* options) : path_(path)
    {
        if (geteuid() != 0) {
            skipReason_ = "mounting a tmpfs needs root; run the tests as root to cover this fault";
            return;
        }
        std::filesystem::create_directory(path_);
        if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) {
            skipReason_ = std::string("mounting a tmpfs is not permitted here: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~Tmpfs()
    {
        if (mounted_)
            umount2(path_.c_str(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    const std::string& SkipReason() const { return skipReason_; }
    const std::filesystem::path& Path() const { return path_; }

    bool RemountReadOnly()
    {
        return mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }

    // Unmounts without forcing: fails (EBUSY) while anything still holds a
    // file or the current directory in it.
    int Unmount()
    {
        if (!mounted_)
            return 0;
        if (umount2(path_.c_str(), 0) != 0)
            return errno;
        mounted_ = false;
        return 0;
    }

private:
    std::filesystem::path path_;
    std::string skipReason_;
    bool mounted_ = false;
};

// ---------------------------------------------------------------------------
// A full disk while the listing is written.

TEST(FullDisk, ListingOnA64KiBTmpfs)
{
    // ROM sizes whose listings are far larger than the disk (the refusal
    // shows at a write in the loop) and a little larger (it may show only
    // when the rest is written at the close).
    for (const size_t romSize : {size_t(0x150 + 256 * 1024), size_t(0x150 + 8000)}) {
        SCOPED_TRACE("ROM of " + std::to_string(romSize) + " bytes");
        TempDir dir;
        Tmpfs disk(dir.Path() / "disk", "size=64k,mode=0755");
        if (!disk.SkipReason().empty())
            GTEST_SKIP() << disk.SkipReason();

        const std::vector<uint8_t> rom = RandomRom(romSize, 7);
        WriteFile("rom.gb", rom);
        const RomSnapshot snapshot(dir.File("rom.gb"));
        std::filesystem::current_path(disk.Path());
        const int descriptors = OpenDescriptorCount();

        RecordingGauge gauge;
        int32_t lineCount = 0;
        const Outcome outcome = RunRom(dir.File("rom.gb"), gauge, lineCount);
        EXPECT_EQ(outcome.code, 112);
        EXPECT_EQ(outcome.text, "Errore I/O 112");
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
        EXPECT_TRUE(gauge.visible) << "a failed run leaves the gauge shown";
        snapshot.ExpectUnchanged();

        // What reached the disk is the start of the listing. LineCount
        // counts the lines handed to the file before the refusal came to
        // light: at least the whole lines on disk; all of them, plus the
        // final addition, when it came at the close.
        const std::string written = ReadFile(kListingFileName);
        EXPECT_GT(written.size(), 0u);
        EXPECT_LE(written.size(), 64u * 1024);
        ASSERT_FALSE(HasFailure());
        const std::string full = [&] {
            RecordingGauge g;
            int32_t n = 0;
            EXPECT_TRUE(RunRom(dir.File("rom.gb"), g, n, {dir.File("full.txt")}).ok());
            return ReadFile(dir.File("full.txt"));
        }();
        EXPECT_EQ(full.compare(0, written.size(), written), 0) << "the partial listing is not the listing's start";
        const int32_t wholeLines = int32_t(std::count(written.begin(), written.end(), '\n'));
        const int32_t totalLines = int32_t(std::count(full.begin(), full.end(), '\n'));
        EXPECT_GE(lineCount, wholeLines);
        EXPECT_TRUE(lineCount <= totalLines || lineCount == totalLines + 1)
            << "LineCount " << lineCount << " for a listing of " << totalLines << " lines";

        // A page of what was written, then a run that creates the listing
        // anew on the same disk.
        RecordingView view;
        ASSERT_TRUE(Page(0, view).ok());
        const Lines fullLines = test::SplitListing(full);
        EXPECT_EQ(view.lines, Lines(fullLines.begin(), fullLines.begin() + 23));
        ExpectNextRunAndPageWork(dir.Path());

        std::filesystem::current_path(dir.Path());
        EXPECT_EQ(disk.Unmount(), 0) << "something still holds a file on the full disk";
    }
}

// ---------------------------------------------------------------------------
// A "temp.txt" that the run may not write.

// Sets or clears the immutable attribute (chattr +i / -i); returns errno.
int SetImmutable(const std::string& path, bool on)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    int flags = 0;
    int result = ioctl(fd, FS_IOC_GETFLAGS, &flags);
    if (result == 0) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        result = ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    const int err = result == 0 ? 0 : errno;
    close(fd);
    return err;
}

// The run over a good ROM must fail at the listing with "Accesso al file
// negato", leave the old listing and the ROM as they were, hold nothing, and
// a page must still show the old listing.
void ExpectListingRefused(const std::string& rom)
{
    const RomSnapshot snapshot(rom);
    const int descriptors = OpenDescriptorCount();
    RecordingGauge gauge;
    int32_t lineCount = 0;
    const Outcome outcome = RunRom(rom, gauge, lineCount);
    EXPECT_EQ(outcome.code, 5);
    EXPECT_EQ(outcome.text, "Accesso al file negato");
    EXPECT_EQ(lineCount, 0);
    EXPECT_EQ(gauge.calls, (std::vector<std::string>{"Visible(true)", "MaxValue(" + std::to_string(snapshot.bytes.size()) + ")"}));
    EXPECT_EQ(ReadFile(kListingFileName), "OLD\r\n");
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    snapshot.ExpectUnchanged();

    RecordingView view;
    ASSERT_TRUE(Page(0, view).ok());
    EXPECT_EQ(view.lines, (Lines{"OLD", ""}));
}

// tovik-dump -o FILE on a full disk: the listing goes to a temporary file
// that is never renamed, so an earlier FILE stays as it was and nothing is
// left of the part written.
TEST(FullDisk, TovikDumpKeepsAnEarlierListingFile)
{
    TempDir dir;
    Tmpfs disk(dir.Path() / "disk", "size=64k,mode=0755");
    if (!disk.SkipReason().empty())
        GTEST_SKIP() << disk.SkipReason();
    WriteFile("rom.gb", RandomRom(0x150 + 256 * 1024, 9));
    const std::string earlier(1000, 'x');
    WriteFile((disk.Path() / "list.txt").string(), earlier);
    const std::string command = std::string("'") + TOVIK_DUMP_PATH + "' rom.gb -o disk/list.txt 2> err.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(ReadFile("err.txt"), "tovik-dump: disk/list.txt: Errore I/O 112.\n");
    EXPECT_EQ(ReadFile((disk.Path() / "list.txt").string()), earlier);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.Path()), std::filesystem::directory_iterator()), 1)
        << "a part of the listing is left on the disk";
    EXPECT_EQ(disk.Unmount(), 0);
}

TEST(ReadOnlyListing, ImmutableOrWithoutWritePermission)
{
    TempDir dir;
    WriteFile("rom.gb", MakeRom(0x150, {0x00, 0xC9}));
    WriteFile(kListingFileName, std::string("OLD\r\n"));
    // Root writes past permission bits; only the immutable attribute stops
    // it. The guard lifts it on every path, or the folder could not be removed.
    const bool root = geteuid() == 0;
    struct Unlock {
        bool root;
        bool Lift() const { return root ? SetImmutable(kListingFileName, false) == 0 : chmod(kListingFileName, 0644) == 0; }
        ~Unlock() { Lift(); }
    } unlock{root};
    if (root) {
        const int err = SetImmutable(kListingFileName, true);
        if (err != 0)
            GTEST_SKIP() << "chattr +i is not possible on " << dir.Path() << ": " << std::strerror(err);
    } else {
        ASSERT_EQ(chmod(kListingFileName, 0444), 0);
    }

    ExpectListingRefused(dir.File("rom.gb"));

    ASSERT_TRUE(unlock.Lift());
    ExpectNextRunAndPageWork(dir.Path());
}

TEST(ReadOnlyListing, OnAReadOnlyFileSystem)
{
    TempDir dir;
    WriteFile("rom.gb", MakeRom(0x150, {0x00, 0xC9}));
    Tmpfs disk(dir.Path() / "disk", "size=64k,mode=0755");
    if (!disk.SkipReason().empty())
        GTEST_SKIP() << disk.SkipReason();
    WriteFile((disk.Path() / kListingFileName).string(), std::string("OLD\r\n"));
    ASSERT_TRUE(disk.RemountReadOnly()) << std::strerror(errno);
    std::filesystem::current_path(disk.Path());

    ExpectListingRefused(dir.File("rom.gb"));

    std::filesystem::current_path(dir.Path());
    EXPECT_EQ(disk.Unmount(), 0) << "something still holds a file on the read-only disk";
    ExpectNextRunAndPageWork(dir.Path());
}

// ---------------------------------------------------------------------------
// A page that fails, then a run.

TEST(FailedPage, TheNextRunAndPageWork)
{
    struct Case {
        const char* name;
        std::function<void()> setup;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"no temp.txt", [] {}, 2, "File non trovato"},
        {"temp.txt is a folder", [] { std::filesystem::create_directory(kListingFileName); }, 5,
         "Accesso al file negato"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.setup();
        const int descriptors = OpenDescriptorCount();
        RecordingView view;
        view.lines = {"old page"};
        const Outcome outcome = Page(0, view);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.text, c.text);
        EXPECT_EQ(view.lines, Lines{"old page"});
        EXPECT_EQ(OpenDescriptorCount(), descriptors);

        std::error_code ec;
        std::filesystem::remove(kListingFileName, ec);  // the folder, if any
        ExpectNextRunAndPageWork(dir.Path());
    }
}

// ---------------------------------------------------------------------------
// A ROM whose read fails on the device.

TEST(RomReadError, IsAnIoErrorWithTheSystemsCode)
{
    // /proc/self/mem opens as a regular file, but reading at offset 0x102
    // (an address nothing is mapped at) fails with EIO.
    const char* path = "/proc/self/mem";
    {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            GTEST_SKIP() << "cannot open " << path;
        char byte;
        const bool fails = pread(fd, &byte, 1, 0x102) < 0 && errno == EIO;
        close(fd);
        if (!fails)
            GTEST_SKIP() << path << " does not fail to read here";
    }
    TempDir dir;
    WriteFile(kListingFileName, std::string("OLD\r\n"));
    const int descriptors = OpenDescriptorCount();
    RecordingGauge gauge;
    int32_t lineCount = 0;
    const Outcome outcome = RunRom(path, gauge, lineCount);
    EXPECT_EQ(outcome.code, 1117);
    EXPECT_EQ(outcome.text, "Errore I/O 1117");
    EXPECT_EQ(lineCount, 0);
    EXPECT_TRUE(gauge.calls.empty());
    EXPECT_EQ(ReadFile(kListingFileName), "OLD\r\n");
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    ExpectNextRunAndPageWork(dir.Path());
}

// A ROM on a disk whose blocks past a point cannot be read: an ext2 image
// mounted through a read-only loop device, whose backing file is then cut
// short, so that the kernel answers reads of the lost blocks with EIO.
class FailingDisk {
public:
    // Puts `rom` on the disk as "rom.gb"; reads from `readableBytes` of the
    // file on fail. `SkipReason` tells why not when it could not.
    FailingDisk(const std::filesystem::path& folder, const std::vector<uint8_t>& rom, size_t readableBytes)
        : image_(folder / "disk.img"), mountPoint_(folder / "disk")
    {
        if (geteuid() != 0) {
            skipReason_ = "a loop device needs root; run the tests as root to cover this fault";
            return;
        }
        const std::string romCopy = (folder / "for-disk.gb").string();
        WriteFile(romCopy, rom);
        const std::string image = image_.string();
        if (!Shell("truncate -s " + std::to_string(rom.size() * 2 + (4 << 20)) + " '" + image + "'") ||
            !Shell("mkfs.ext2 -q -b 1024 -F '" + image + "'") ||
            !Shell("debugfs -w -R 'write " + romCopy + " rom.gb' '" + image + "'")) {
            skipReason_ = "mkfs.ext2 or debugfs (e2fsprogs) is not available";
            return;
        }
        // The disk block that holds the first lost byte of the file.
        const std::string block = Output("debugfs -R 'bmap rom.gb " + std::to_string(readableBytes / 1024) +
                                         "' '" + image + "' 2>/dev/null");
        device_ = Output("losetup -f --show -r '" + image + "' 2>/dev/null");
        if (block.empty() || device_.empty()) {
            skipReason_ = "no loop device can be set up here";
            return;
        }
        std::filesystem::create_directory(mountPoint_);
        if (mount(device_.c_str(), mountPoint_.c_str(), "ext2", MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0) {
            skipReason_ = std::string("mounting the loop device is not permitted here: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        if (truncate(image.c_str(), off_t(std::stoull(block)) * 1024) != 0)
            skipReason_ = std::string("cannot cut the disk image: ") + std::strerror(errno);
    }
    ~FailingDisk()
    {
        if (mounted_)
            umount2(mountPoint_.c_str(), MNT_DETACH);
        if (!device_.empty())
            Shell("losetup -d " + device_);
    }
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    const std::string& SkipReason() const { return skipReason_; }
    std::string Rom() const { return (mountPoint_ / "rom.gb").string(); }

    int Unmount()
    {
        if (!mounted_)
            return 0;
        if (umount2(mountPoint_.c_str(), 0) != 0)
            return errno;
        mounted_ = false;
        return 0;
    }

private:
    static bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
    static std::string Output(const std::string& command)
    {
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof buffer, pipe))
                out += buffer;
            if (pclose(pipe) != 0)
                out.clear();
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }

    std::filesystem::path image_;
    std::filesystem::path mountPoint_;
    std::string device_;
    std::string skipReason_;
    bool mounted_ = false;
};

// A device error in the middle of the run: the error's own code, and every
// line that LineCount counts is in the listing, whole.
TEST(RomReadError, InTheMiddleOfTheRunKeepsEveryCountedLine)
{
    TempDir dir;
    const std::vector<uint8_t> rom = RandomRom(3 << 20, 17);
    const size_t readable = 2 << 20;
    FailingDisk disk(dir.Path(), rom, readable);
    if (!disk.SkipReason().empty())
        GTEST_SKIP() << disk.SkipReason();
    const int descriptors = OpenDescriptorCount();

    RecordingGauge gauge;
    int32_t lineCount = 0;
    const Outcome outcome = RunRom(disk.Rom(), gauge, lineCount);
    EXPECT_EQ(outcome.code, 1117);
    EXPECT_EQ(outcome.text, "Errore I/O 1117");
    EXPECT_TRUE(gauge.visible) << "a failed run leaves the gauge shown";
    EXPECT_EQ(OpenDescriptorCount(), descriptors);

    // The run got past its first block of reads and stopped before the
    // lost bytes; what it wrote is the start of the listing, all counted.
    const std::string listing = ReadFile(kListingFileName);
    const size_t lines = ExpectListingOf(rom, listing, /*complete=*/false);
    EXPECT_EQ(int64_t(lines), int64_t(lineCount));
    EXPECT_GT(lines, size_t(1 << 20) / 3);
    EXPECT_LT(lines, readable - 0x150);

    ExpectNextRunAndPageWork(dir.Path());
    EXPECT_EQ(disk.Unmount(), 0) << "something still holds the ROM on the failing disk";
}

// ---------------------------------------------------------------------------
// A ROM that is cut short while the run reads it.

// A gauge that truncates the ROM at the run's first Progress, as another
// program could at any moment.
class TruncatingGauge : public RecordingGauge {
public:
    TruncatingGauge(std::string path, off_t cutTo) : path_(std::move(path)), cutTo_(cutTo) {}
    void SetProgress(int32_t value) override
    {
        if (!done_) {
            done_ = true;
            EXPECT_EQ(truncate(path_.c_str(), cutTo_), 0) << std::strerror(errno);
        }
        RecordingGauge::SetProgress(value);
    }

private:
    std::string path_;
    off_t cutTo_;
    bool done_ = false;
};

// What a run over a ROM that shrank must leave: an error 100 with exactly
// the lines counted, or a complete listing; whole lines only, each the
// listing line of the bytes that were there when read.
void ExpectCutShortOutcome(const Outcome& outcome, const std::vector<uint8_t>& original, int32_t lineCount)
{
    const std::string listing = ReadFile(kListingFileName);
    const size_t lines = ExpectListingOf(original, listing, /*complete=*/outcome.ok());
    if (outcome.ok()) {
        EXPECT_EQ(int64_t(lines), int64_t(lineCount) - 1);
    } else {
        EXPECT_EQ(outcome.code, 100);
        EXPECT_EQ(outcome.text, "Lettura doppo la fine del file");
        EXPECT_EQ(outcome.path, "rom.gb");  // the ROM as the run was given it
        EXPECT_EQ(int64_t(lines), int64_t(lineCount));
    }
    ASSERT_GE(lines, 23u);

    // A page right after it: the last 23 lines, read through the whole file.
    RecordingView view;
    const Outcome page = Page(int32_t(lines) - 23, view);
    ASSERT_TRUE(page.ok()) << page.text;
    Lines last;
    size_t end = listing.size() - 2;  // before the final CR LF
    for (int k = 0; k < 23; ++k) {
        const size_t start = listing.rfind("\r\n", end - 1);
        const size_t from = start == std::string::npos ? 0 : start + 2;
        last.insert(last.begin(), listing.substr(from, end - from));
        end = from - 2;
    }
    EXPECT_EQ(view.lines, last);
}

TEST(RomCutShort, AtTheFirstProgress)
{
    // Cuts at several points of the read. With the run's reads of 1 MiB
    // from the entry word on, the first three end in an error after the
    // first block, the last in a complete listing of what was read before.
    struct Case {
        const char* name;
        size_t size;
        off_t cutTo;
    };
    const Case cases[] = {
        {"emptied", 2 << 20, 0},
        {"cut inside the second block", 2 << 20, (3 << 19) + 17},
        {"cut where the first block ends", 2 << 20, 0x150 + (1 << 20)},
        {"emptied after it was read whole", 200000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::vector<uint8_t> rom = RandomRom(c.size, 11);
        WriteFile("rom.gb", rom);
        const int descriptors = OpenDescriptorCount();

        TruncatingGauge gauge(dir.File("rom.gb"), c.cutTo);
        int32_t lineCount = 0;
        const Outcome outcome = RunRom("rom.gb", gauge, lineCount);
        EXPECT_GT(lineCount, 0);
        ExpectCutShortOutcome(outcome, rom, lineCount);
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
        ExpectNextRunAndPageWork(dir.Path());
    }
}

TEST(RomCutShort, ByAnotherThreadWhileTheRunGoes)
{
    TempDir dir;
    const std::vector<uint8_t> rom = RandomRom(4 << 20, 13);
    WriteFile("rom.gb", rom);
    const int descriptors = OpenDescriptorCount();

    // The other thread starts cutting once the run has reported its first
    // progress (hundreds of lines written, whatever the scheduler does), and
    // takes the file down in steps to nothing.
    struct SignallingGauge : RecordingGauge {
        void SetProgress(int32_t value) override
        {
            RecordingGauge::SetProgress(value);
            started.store(true);
        }
        std::atomic<bool> started{false};
    } gauge;
    std::atomic<bool> finished{false};
    std::thread cutter([&] {
        while (!gauge.started.load() && !finished.load())
            std::this_thread::yield();
        for (off_t size = off_t(rom.size()); size > 0 && !finished.load();) {
            size = size > (1 << 19) ? size - (1 << 19) - 3 : 0;
            EXPECT_EQ(truncate(dir.File("rom.gb").c_str(), size), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    int32_t lineCount = 0;
    const Outcome outcome = RunRom("rom.gb", gauge, lineCount);
    finished.store(true);
    cutter.join();

    ExpectCutShortOutcome(outcome, rom, lineCount);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    ExpectNextRunAndPageWork(dir.Path());
}

} // namespace
} // namespace tovik
