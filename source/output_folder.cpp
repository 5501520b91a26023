// Writing the output folder all at once or not at all, and never over a file
// the export did not write.
#include "source/output_folder.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "engine/errors.h"
#include "engine/hex.h"
#include "engine/posix_file.h"
#include "source/build_files.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Create makes the folder path, then Examine compares what the folder holds with the earlier
// export's manifest and fills removable_ and earlierFolders_. Write puts each file's bytes under a
// temporary name and records it in files_ with its CRC and length. Commit runs Examine again, adds
// the manifest through Write as the last entry of files_, renames in that order and only then
// deletes what is left over. The destructor undoes whatever files_ and created_ still list, so
// clearing both is what makes a commit last. Create comes before the first Write, and Commit after
// the last writer thread has finished, since it walks files_ without the lock.
uint32_t Crc(uint32_t crc, std::string_view bytes)
{
    // zlib takes lengths in uInt: feed large texts in parts.
    constexpr size_t kPart = size_t(1) << 30;
    for (size_t at = 0; at < bytes.size(); at += kPart) {
        const size_t length = std::min(kPart, bytes.size() - at);
        crc = uint32_t(::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), uInt(length)));
    }
    return crc;
}

// The CRC-32 and length of the file at `path`; a failed read throws.
ManifestEntry Checksum(const std::string& path)
{
    const File file = File::OpenForReading(path);
    constexpr size_t kBlock = size_t(1) << 20;
    const std::unique_ptr<char[]> buffer(new char[kBlock]);
    ManifestEntry entry;
    // The start value zlib gives for no data. An empty file keeps it with size 0, which is also
    // what Write records for an empty head and body, so the two entries compare equal.
    entry.crc = uint32_t(::crc32(0, nullptr, 0));
    while (const size_t got = file.Read(buffer.get(), kBlock)) {
        entry.crc = Crc(entry.crc, std::string_view(buffer.get(), got));
        entry.size += got;
    }
    return entry;
}

// A name the manifest may hold: relative, inside the folder.
bool IsFolderName(std::string_view name)
{
    // An absolute name would keep Examine's walk up through parent_path from ending, because the
    // parent of "/" is "/" again and never empty.
    if (name.empty() || name.front() == '/')
        return false;
    // Commit passes folders derived from these names to rmdir, so ".." must not lead out of the
    // folder. A trailing slash, as in "gfx/", yields an empty last part and is refused too.
    for (const fs::path& part : fs::path(name)) {
        if (part == ".." || part == "." || part.empty())
            return false;
    }
    return true;
}

// What the tools of the generated Makefile (sdasgb, sdldgb, makebin) leave
// beside a bank's source, asked for or not.
constexpr std::string_view kObjectExtensions[] = {".rel", ".lst", ".rst", ".sym", ".ihx",
                                                  ".map", ".noi", ".bin", ".hlr"};
constexpr std::string_view kTileExtensions[] = {".2bpp", ".1bpp"};

constexpr const char* kForceHint = "niente \xC3\xA8 stato cambiato (con --force si scrive l'esportazione "
                                   "lasciando stare gli altri file)";

} // namespace

std::string FormatManifest(const Manifest& manifest)
{
    std::string text = "# tovik-dump --asm: i file scritti dall'esportazione, con CRC-32 e lunghezza in byte.\n"
                       "# Un'esportazione successiva nella cartella sostituisce solo i file rimasti come qui.\n";
    // The map's order sorts the lines by name. The name goes last so that it may hold spaces, and
    // the CRC must come out as exactly eight hex digits, the only width ParseManifest accepts.
    for (const auto& [name, entry] : manifest) {
        text += HexAddress(entry.crc);
        text += ' ';
        text += std::to_string(entry.size);
        text += ' ';
        text += name;
        text += '\n';
    }
    return text;
}

Manifest ParseManifest(std::string_view text, const std::string& path)
{
    Manifest manifest;
    size_t lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline is still read: npos takes the whole rest as the line and
        // leaves the text empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before comments and blank lines are skipped, so the number in an error is the
        // line's place in the file.
        ++lineNumber;
        if (line.empty() || line.front() == '#')
            continue;
        ManifestEntry entry;
        const char* const first = line.data();
        const char* const last = line.data() + line.size();
        // from_chars stops at the first character that is no hex digit, so the test on first + 8
        // demands eight digits: "2a 12 x" fails with the pointer at first + 2, "0000002a 12 x"
        // passes with CRC 0x2A and size 12.
        const auto crc = std::from_chars(first, last, entry.crc, 16);
        bool good = crc.ec == std::errc() && crc.ptr == first + 8 && crc.ptr != last && *crc.ptr == ' ';
        std::from_chars_result size{};
        if (good) {
            size = std::from_chars(crc.ptr + 1, last, entry.size);
            good = size.ec == std::errc() && size.ptr != last && *size.ptr == ' ';
        }
        // Everything after the second space is the name. A bad line gets an empty name here, so
        // the pointers of a failed parse are not used.
        const std::string_view name = good ? std::string_view(size.ptr + 1, size_t(last - size.ptr - 1)) : "";
        // emplace reports false for a name already listed, so a duplicate is refused like a
        // malformed line instead of one entry silently winning.
        if (!good || !IsFolderName(name) || !manifest.emplace(std::string(name), entry).second)
            throw ExportFolderError(path + ":" + std::to_string(lineNumber) +
                                    ": riga non valida nell'elenco dei file dell'esportazione");
    }
    return manifest;
}

bool IsBuildProduct(const std::string& name, const Manifest& manifest)
{
    if (name == kRebuiltRom)
        return true;
    // The folder stays part of the stem: "gfx/01_4000.2bpp" gives "gfx/01_4000" and counts only if
    // the manifest lists "gfx/01_4000.png". A file with one of these extensions but no listed
    // source is the user's own.
    const fs::path path(name);
    const std::string extension = path.extension().string();
    const std::string stem = (path.parent_path() / path.stem()).generic_string();
    if (std::find(std::begin(kObjectExtensions), std::end(kObjectExtensions), extension) != std::end(kObjectExtensions))
        return manifest.contains(stem + std::string(kSourceExtension));
    if (std::find(std::begin(kTileExtensions), std::end(kTileExtensions), extension) != std::end(kTileExtensions))
        return manifest.contains(stem + ".png");
    return false;
}

OutputFolder::~OutputFolder()
{
    // Results are ignored: a temporary file that was never created, or was already renamed, is
    // simply not there.
    for (const Written& file : files_)
        ::unlink(file.temporary.c_str());
    // Only succeeds for folders left empty, innermost first.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it)
        ::rmdir(it->c_str());
}

void OutputFolder::MakeFolder(const std::string& path)
{
    // Only folders this call really made enter created_; one that existed before is left out, so
    // the destructor does not try to remove it. Parents must be made before their children, as the
    // destructor walks the list backwards.
    if (::mkdir(path.c_str(), 0777) == 0) {
        created_.push_back(path);
        return;
    }
    // Saved at once, because the stat below may overwrite errno.
    const int err = errno;
    struct stat st;
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return;
        RaiseInOutError(ENOTDIR, dir_.c_str());
    }
    RaiseInOutError(err, dir_.c_str());
}

void OutputFolder::Create()
{
    // An empty path has no parts, so the loop would make nothing and Shown would then build names
    // starting at "/".
    if (dir_.empty())
        RaiseInOutError(ENOENT, dir_.c_str());
    fs::path prefix;
    for (const fs::path& part : fs::path(dir_)) {
        prefix /= part;
        // These parts only extend the prefix. "out/a/" ends in an empty part, so just "out" and
        // "out/a" are made.
        if (part == "/" || part.empty() || part == "." || part == "..")
            continue;
        MakeFolder(prefix.string());
    }
    Examine();
}

std::string OutputFolder::Shown(const std::string& name) const
{
    return dir_ + (dir_.ends_with('/') ? "" : "/") + name;
}

// Sorts what the folder holds into what this export may replace or remove
// and what it must leave, refusing (without --force) at the first file, in
// name order, that is neither an earlier export's as written nor one of its
// build products.
void OutputFolder::Examine()
{
    // Commit calls this a second time, and results from Create's look must not survive it.
    // checked_ is kept on purpose, to save reading the files again.
    removable_.clear();
    earlierFolders_.clear();
    std::set<std::string> ours;  // this export's temporary files, when Commit looks again
    for (const Written& file : files_)
        ours.insert(file.temporaryName);
    const fs::path base = fs::path(dir_).lexically_normal();

    std::vector<std::pair<std::string, bool>> entries;  // name, a regular file
    std::error_code failed;
    for (fs::recursive_directory_iterator it(dir_, failed), end; !failed && it != end; it.increment(failed)) {
        // Links are not followed: a symbolic link counts as not regular, so it never matches the
        // manifest or a build product and never becomes removable.
        const fs::file_status status = it->symlink_status(failed);
        if (failed)
            break;
        if (fs::is_directory(status))
            continue;  // a folder counts by what it holds
        // The iterator's paths begin with dir_ as given, so both sides are normalised first: for
        // "./out", the path "./out/gfx/a.png" against base "out" becomes "gfx/a.png", the form the
        // manifest uses.
        std::string name = it->path().lexically_normal().lexically_relative(base).generic_string();
        if (!ours.contains(name))
            entries.emplace_back(std::move(name), fs::is_regular_file(status));
    }
    if (failed)
        RaiseInOutError(failed.value(), dir_.c_str());
    // Directory order is unspecified; sorting makes the same folder be refused at the same file
    // each time.
    std::sort(entries.begin(), entries.end());

    Manifest earlier;
    bool haveManifest = false;
    const std::string manifestName(kManifestFile);
    const auto manifestAt = std::find(entries.begin(), entries.end(), std::pair(manifestName, true));
    if (manifestAt != entries.end()) {
        try {
            const File file = File::OpenForReading(Shown(manifestName));
            std::string text;
            char buffer[65536];
            while (const size_t got = file.Read(buffer, sizeof buffer))
                text.append(buffer, got);
            earlier = ParseManifest(text, Shown(manifestName));
            haveManifest = true;
        } catch (const ExportFolderError&) {
            // With force_, an unreadable manifest leaves `earlier` empty and haveManifest false,
            // so nothing becomes removable.
            if (!force_)
                throw;
        }
    }
    for (const auto& [name, _] : earlier) {
        // "gfx/a/b.png" adds "gfx/a" and "gfx". The set sorts a folder before those inside it,
        // which lets Commit remove them in reverse.
        for (fs::path folder = fs::path(name).parent_path(); !folder.empty(); folder = folder.parent_path())
            earlierFolders_.insert(folder.generic_string());
    }

    for (const auto& [name, regular] : entries) {
        if (name == manifestName && regular)
            continue;
        // With force_, a changed file is passed over without entering removable_: it survives
        // Commit unless this export writes the same name.
        if (const auto known = earlier.find(name); known != earlier.end() && regular) {
            if (CheckedChecksum(name) == known->second)
                removable_.insert(name);
            else if (!force_)
                throw ExportFolderError(Shown(name) + ": file modificato dopo l'esportazione che l'ha scritto: " +
                                        kForceHint);
            continue;
        }
        if (haveManifest && regular && IsBuildProduct(name, earlier)) {
            removable_.insert(name);
            continue;
        }
        if (force_)
            continue;
        if (haveManifest)
            throw ExportFolderError(Shown(name) + ": file non scritto dall'esportazione: " + kForceHint);
        throw ExportFolderError(Shown(name) + ": la cartella non \xC3\xA8 vuota e non ha l'elenco " + manifestName +
                                " di un'esportazione: " + kForceHint);
    }
}

// A file's checksum, read again only when the file looks changed since the
// last reading: Commit looks at the folder again without reading it twice.
ManifestEntry OutputFolder::CheckedChecksum(const std::string& name)
{
    struct stat st;
    if (::stat(Shown(name).c_str(), &st) != 0)
        RaiseInOutError(errno, Shown(name).c_str());
    // The change time is included because a program can set the modification time back, but not
    // this one.
    const FileStamp stamp{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
                          int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec),
                          int64_t(st.st_ctim.tv_sec), int64_t(st.st_ctim.tv_nsec)};
    if (const auto seen = checked_.find(name); seen != checked_.end() && seen->second.first == stamp)
        return seen->second.second;
    // The stamp was taken before this read, so a file changed meanwhile carries an old stamp in
    // checked_ and is read again next time.
    const ManifestEntry entry = Checksum(Shown(name));
    checked_[name] = {stamp, entry};
    return entry;
}

void OutputFolder::CreateSubfolder(const std::string& name)
{
    const std::lock_guard lock(mutex_);
    // mkdir makes one level only, so for "a/b" the folder "a" must be there first.
    MakeFolder(dir_ + "/" + name);
}

void OutputFolder::Write(const std::string& name, std::string_view head, std::string_view body)
{
    const fs::path relative = fs::path(name).lexically_normal();
    // The temporary file sits in the final file's own folder, so the rename stays within one file
    // system. With process id 1234, "gfx/a.png" becomes "gfx/.a.png.tmp-1234"; two writes of one
    // name would share it, so each name is written once.
    const fs::path temporaryName =
        relative.parent_path() / ("." + relative.filename().string() + ".tmp-" + std::to_string(::getpid()));
    const fs::path temporary = fs::path(dir_) / temporaryName;
    Written file{temporary.string(), (fs::path(dir_) / name).string(), relative.generic_string(),
                 temporaryName.generic_string(), {}};
    // Chaining head into body gives the CRC of the joined bytes, which is what Checksum computes
    // when a later export reads the file.
    file.entry.crc = Crc(Crc(uint32_t(::crc32(0, nullptr, 0)), head), body);
    file.entry.size = head.size() + body.size();
    {
        const std::lock_guard lock(mutex_);
        // Recorded before the file is created, so the destructor also removes one whose writing
        // failed halfway. The lock covers only this list, and threads write their files in
        // parallel.
        files_.push_back(std::move(file));
    }
    try {
        File out = File::CreateForWriting(temporary.string());
        out.WriteAll(head.data(), head.size());
        out.WriteAll(body.data(), body.size());
        out.Close();
    } catch (const EInOutError& error) {
        throw EInOutError(error.Code(), dir_);  // the folder the user named, not a temporary file
    }
}

void OutputFolder::Commit()
{
    // The folder may have changed while the export was made.
    Examine();
    // Filled before the manifest file itself joins files_, so the manifest does not list itself.
    Manifest manifest;
    for (const Written& file : files_)
        manifest[file.name] = file.entry;
    Write(std::string(kManifestFile), FormatManifest(manifest));  // renamed last: it vouches for the rest

    for (const Written& file : files_) {
        if (::rename(file.temporary.c_str(), file.final.c_str()) != 0)
            RaiseInOutError(errno, dir_.c_str());
    }
    for (const std::string& name : removable_) {
        // Names in the new manifest were just replaced by the renames above; deleting them would
        // lose the new files. One that is already gone counts as removed.
        if (!manifest.contains(name) && name != kManifestFile && ::unlink(Shown(name).c_str()) != 0 && errno != ENOENT)
            RaiseInOutError(errno, Shown(name).c_str());
    }
    // The earlier export's folders that are empty now, innermost first.
    for (auto it = earlierFolders_.rbegin(); it != earlierFolders_.rend(); ++it)
        ::rmdir(Shown(*it).c_str());
    files_.clear();
    created_.clear();
}

} // namespace tovik
