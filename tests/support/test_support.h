// Helpers for tests: a temporary folder that is also the current directory,
// ROM images built in memory, a listing's lines, and a count of the
// process's open descriptors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tovik::test {

// Creates a fresh folder under the system's temporary folder, makes it the
// current directory, and on destruction restores the old current directory
// and removes the folder.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// A ROM image of `size` bytes (filled with `fill`), whose entry word at
// 0x102 is `entry`, with `code` placed at offset `entry`.
std::vector<uint8_t> MakeRom(uint32_t entry, const std::vector<uint8_t>& code,
                             size_t size = 0, uint8_t fill = 0);

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);

// The lines of a listing; a failure is recorded when it does not end with
// CR LF.
std::vector<std::string> ListingLines(const std::string& listing);

// Emulator code/data logs built byte by byte, one flag byte per ROM byte.
// Mesen 2: "CDLv2", the ROM's CRC-32 (zlib's, computed here), the flags.
std::string MesenCodeDataLog(const std::vector<uint8_t>& rom, const std::vector<uint8_t>& flags);
// BizHawk: a .NET BinaryWriter stream with a WRAM block and the ROM block.
std::string BizHawkCodeDataLog(const std::vector<uint8_t>& romFlags);

// Number of descriptors the process has open (entries of /proc/self/fd).
int OpenDescriptorCount();

} // namespace tovik::test
