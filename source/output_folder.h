// The output folder: created with the folders on its way as needed, filled
// with files written under temporary names, which Commit() renames; until
// then the folder shows none of them, and a failure leaves it as it was.
//
// The folder keeps a manifest of what the export wrote (kManifestFile: each
// file's CRC-32 and length), so that a later export into it replaces only
// files that are still as written and never a file the user changed or
// added. Build products of the earlier export's Makefile count as its own.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovik {

inline constexpr std::string_view kManifestFile = "tovik-export.txt";

// A folder the export refuses to write into, naming the first file in the
// way (as DIR/NAME, DIR as the user gave it).
class ExportFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One file as the manifest records it.
struct ManifestEntry {
    uint32_t crc = 0;
    uint64_t size = 0;
    bool operator==(const ManifestEntry&) const = default;
};

// name -> entry, names relative to the folder with '/' between parts.
using Manifest = std::map<std::string, ManifestEntry>;

// The manifest's text, and its reading back; a line that does not read as
// one entry throws ExportFolderError naming `path` and the line.
std::string FormatManifest(const Manifest& manifest);
Manifest ParseManifest(std::string_view text, const std::string& path);

// Whether `name` is something the Makefile of an export listed in
// `manifest` makes (object files, listings, the rebuilt ROM, the tiles made
// from its pictures), or a tool run beside it.
bool IsBuildProduct(const std::string& name, const Manifest& manifest);

class OutputFolder {
public:
    // `dir` as the user gave it: errors name it so. `force`: write even over
    // files changed since the earlier export or not written by one.
    explicit OutputFolder(std::string dir, bool force = false) : dir_(std::move(dir)), force_(force) {}
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Makes the folder and any missing folder on its path (mkdir -p), then
    // reads what it holds. Throws EInOutError naming the folder, or
    // ExportFolderError for a folder it must not write into.
    void Create();
    // Writes `head` then `body` as `name` (which may start with a subfolder
    // made by CreateSubfolder), under a temporary name. Write and
    // CreateSubfolder may be called from several threads at once.
    void Write(const std::string& name, std::string_view head, std::string_view body = {});
    // Makes a subfolder for later files; removed again if nothing is committed.
    void CreateSubfolder(const std::string& name);
    // Reads the folder again (it may have changed since Create), renames
    // every file written to its final name, writes the manifest and removes
    // the earlier export's files that this one did not write.
    void Commit();

private:
    struct Written {
        std::string temporary;
        std::string final;
        std::string name;           // relative to the folder, as the manifest lists it
        std::string temporaryName;  // likewise
        ManifestEntry entry;
    };
    // What stat says of a file: the same stamp, the same bytes.
    struct FileStamp {
        uint64_t device, inode, size;
        int64_t modified, modifiedNs, changed, changedNs;
        bool operator==(const FileStamp&) const = default;
    };
    void MakeFolder(const std::string& path);
    void Examine();
    ManifestEntry CheckedChecksum(const std::string& name);
    std::string Shown(const std::string& name) const;

    std::string dir_;
    bool force_ = false;
    std::mutex mutex_;  // guards files_ and created_ while files are written
    std::vector<Written> files_;
    std::vector<std::string> created_;  // folders made here, outermost first
    std::set<std::string> removable_;   // the earlier export's files as written, and its build products
    std::set<std::string> earlierFolders_;  // subfolders the earlier export made
    std::map<std::string, std::pair<FileStamp, ManifestEntry>> checked_;  // checksums read, by name
};

} // namespace tovik
