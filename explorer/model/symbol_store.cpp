// Reading, editing and atomically writing the .sym beside a ROM.
#include "explorer/model/symbol_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "engine/errors.h"
#include "engine/posix_file.h"
#include "gb/rom_place.h"
#include "hints/whole_file.h"
#include "explorer/model/places.h"

namespace tovik::explorer {
namespace {

// The ROM offset a line of one name names, or -1 for any other line.
int64_t NamedOffset(const std::string& line, const std::string& path)
{
    try {
        // The line is parsed as a symbol file of its own, so blank lines, comments and marks give
        // no name and end as -1.
        const SymbolFileContents contents = ParseSymbolFile(line, path);
        if (contents.names.size() != 1)
            return -1;
        const uint64_t offset = RomPlace{contents.names[0].bank, contents.names[0].address}.Offset();
        // -1 can never equal a ROM offset widened from uint32_t, so SetName passes over such
        // lines.
        return offset == kNoOffset ? -1 : int64_t(offset);
    } catch (const SymbolFileError&) {
        return -1;
    }
}

const char* KindText(RangeKind kind)
{
    switch (kind) {
    case RangeKind::Code: return ".code";
    case RangeKind::Data: return ".data";
    case RangeKind::Text: return ".text";
    case RangeKind::Image: return ".image";
    }
    return ".data";
}

} // namespace

std::string SymbolStore::PathBeside(const std::string& romPath)
{
    std::filesystem::path beside = romPath;
    // Only the last extension changes: "game.v1.gb" gives "game.v1.sym".
    beside.replace_extension(".sym");
    return beside.string();
}

SymbolStore::SymbolStore(std::string path) : path_(std::move(path)) {}

bool SymbolStore::Load()
{
    // Stays false until the whole file is read and parsed, so after a failed load SetName and
    // AddMark throw instead of overwriting it.
    writable_ = false;
    problem_.clear();
    lines_.clear();
    names_.clear();
    finalNewline_ = true;
    struct stat st;
    // Only ENOENT counts as an empty store; after any other stat failure the read below is still
    // tried.
    if (::stat(path_.c_str(), &st) != 0 && errno == ENOENT) {
        writable_ = true;
        return true;
    }
    std::string text;
    try {
        text = ReadWholeFile(path_);
        // Parsed before the split into lines, so a file that is refused leaves `lines_` empty.
        names_ = ParseSymbolFile(text, path_).names;
    } catch (const EInOutError& error) {
        problem_ = path_ + ": " + WithFinalPeriod(error.what());
        return false;
    } catch (const std::exception& error) {
        problem_ = error.what();
        return false;
    }
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        // "a\nb" and "a\nb\n" give the same two lines; `finalNewline_` alone tells them apart, and
        // Text() needs it to rebuild the file exactly.
        if (end == std::string::npos) {
            lines_.push_back(text.substr(at));
            finalNewline_ = false;
            break;
        }
        lines_.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    writable_ = true;
    return true;
}

void SymbolStore::SetName(uint32_t offset, const std::string& name)
{
    // Edits go to a copy, since Replace may throw and `lines_` must then still match the file.
    std::vector<std::string> lines = lines_;
    const std::string line = PlaceText(offset) + ' ' + name;
    bool replaced = false;
    for (std::string& old : lines) {
        // Compared by offset, not by text, so a place written with other hex case or digits is
        // still found.
        if (NamedOffset(old, path_) != int64_t(offset))
            continue;
        // A comment after the name stays with it.
        const size_t comment = old.find(';');
        // Renaming to New turns "01:4A12 Old ; note" into "01:4A12 New ; note".
        old = comment == std::string::npos ? line : line + ' ' + old.substr(comment);
        replaced = true;
        break;
    }
    if (!replaced)
        lines.push_back(line);
    Replace(std::move(lines), !replaced);
}

void SymbolStore::AddMark(uint32_t offset, uint32_t length, RangeKind kind)
{
    std::vector<std::string> lines;
    // Summed in 64 bits so that a large length cannot wrap around.
    const uint64_t end = uint64_t(offset) + length;
    for (const std::string& old : lines_) {
        // Matched by the exact text of the line, so marks that came with the file stay unless they
        // read the same as one written here.
        if (ownMarks_.count(old)) {
            const SymbolFileContents contents = ParseSymbolFile(old, path_);
            const SymbolRange& range = contents.ranges.at(0);
            const uint64_t start = RomPlace{range.bank, range.address}.Offset();
            // A new mark of 32 bytes at 0x4000 drops an old one of 8 at 0x4008, but keeps one of
            // 16 at 0x4018, which ends at 0x4028, past 0x4020.
            if (start >= offset && start + range.length <= end)
                continue;
        }
        lines.push_back(old);
    }
    const std::string line = PlaceText(offset) + ' ' + KindText(kind) + ':' + std::to_string(length);
    lines.push_back(line);
    Replace(std::move(lines), true);
    // Recorded only once Replace has returned; a failed write throws first and leaves the set as
    // it was.
    ownMarks_.insert(line);
}

std::string SymbolStore::Text(const std::vector<std::string>& lines, bool finalNewline)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 < lines.size() || finalNewline)
            text += '\n';
    }
    return text;
}

void SymbolStore::Replace(std::vector<std::string> lines, bool appended)
{
    if (!writable_)
        throw std::logic_error("symbol file not writable");
    // An added line ends with a newline, and so then does the one before it.
    const bool finalNewline = finalNewline_ || appended;
    const std::string text = Text(lines, finalNewline);
    // The names the new text gives; it must read back as it was meant.
    std::vector<Symbol> names = ParseSymbolFile(text, path_).names;

    // Made beside the target so that the rename stays within one file system; mkstemp fills in the
    // X's in place.
    std::string temporary = path_ + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        RaiseInOutError(errno, path_.c_str());
    try {
        File file(fd);
        // The file keeps the permissions it had, or those a new file gets.
        struct stat st;
        mode_t mode = 0666;
        if (::stat(path_.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            // The umask can only be read by setting it, so it is put back at once; a mask of 022
            // gives a new file 0644.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode &= ~mask;
        }
        ::fchmod(fd, mode);
        file.WriteAll(text.data(), text.size());
        // Flushed before the rename, so the final name does not come to stand for contents that
        // never reached the disk.
        if (::fsync(fd) != 0)
            RaiseInOutError(errno, path_.c_str());
        file.Close();
        if (::rename(temporary.c_str(), path_.c_str()) != 0)
            RaiseInOutError(errno, path_.c_str());
    } catch (const EInOutError& error) {
        ::unlink(temporary.c_str());
        // Thrown again with `path_`, so the caller reads of the symbol file and not of the
        // temporary name.
        throw EInOutError(error.Code(), path_);
    }
    // The members change only after the rename has succeeded, which keeps the store equal to the
    // file when anything above throws.
    lines_ = std::move(lines);
    names_ = std::move(names);
    finalNewline_ = finalNewline;
}

} // namespace tovik::explorer
