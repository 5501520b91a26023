// Helpers shared by the tests: temporary folders, ROM images, files, descriptors.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/listing_lines.h"

namespace fs = std::filesystem;

namespace tovik::test {

// The old directory is taken in the initializer, before anything changes it. The current directory
// belongs to the whole process, so objects alive together must be destroyed in reverse order.
TempDir::TempDir() : previous_(fs::current_path())
{
    std::string pattern = (fs::temp_directory_path() / "tovik-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in place, hence the modifiable string.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    fs::current_path(path_);
}

TempDir::~TempDir()
{
    // The calls here take an error code rather than throw, since an exception leaving a destructor
    // would end the process. The old directory is restored first, so that the process no longer
    // stands in the folder being removed.
    std::error_code ec;
    fs::current_path(previous_, ec);
    // Tests may leave read-only folders behind; make them removable first.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The rights are added while the iterator stands on the folder, before increment opens it.
        // Links are passed over because the change would reach their target, perhaps outside the
        // temporary folder.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

std::vector<uint8_t> MakeRom(uint32_t entry, const std::vector<uint8_t>& code, size_t size, uint8_t fill)
{
    // `size` is only a minimum: the image grows to hold the entry word and all of `code`. Entry
    // 0x150 with 3 bytes of code and size 0 gives 0x153 bytes.
    size_t needed = std::max<size_t>(0x104, size_t(entry) + code.size());
    std::vector<uint8_t> rom(std::max(size, needed), fill);
    // nop, then jp to `entry`, low byte first. `code` is copied afterwards, so with an entry below
    // 0x104 it may overwrite these bytes.
    rom[0x100] = 0x00;
    rom[0x101] = 0xC3;
    rom[0x102] = uint8_t(entry);
    rom[0x103] = uint8_t(entry >> 8);
    for (size_t i = 0; i < code.size(); ++i)
        rom[entry + i] = code[i];
    return rom;
}

namespace {

// zlib's CRC-32, a bit at a time: reflected polynomial EDB88320.
uint32_t Crc32Bitwise(const std::vector<uint8_t>& bytes)
{
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        // The subtraction turns the low bit into a mask, all ones or all zeros, so the polynomial
        // is applied only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::string Le32(uint32_t n)
{
    // Always four bytes, low one first, zeros included: 2 becomes 02 00 00 00.
    return {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
}

// A BinaryWriter string: its length 7 bits a byte, low bits first.
std::string NetString(const std::string& s)
{
    std::string out;
    size_t n = s.size();
    // The high bit marks that more length bytes follow. A length of 200 gives C8 01: the low seven
    // bits, 48, with the mark, then 1.
    for (; n >= 0x80; n >>= 7)
        out += char(0x80 | (n & 0x7F));
    return out + char(n) + s;
}

} // namespace

std::string MesenCodeDataLog(const std::vector<uint8_t>& rom, const std::vector<uint8_t>& flags)
{
    return "CDLv2" + Le32(Crc32Bitwise(rom)) + std::string(flags.begin(), flags.end());
}

std::string BizHawkCodeDataLog(const std::vector<uint8_t>& romFlags)
{
    const std::string wram(16, '\x04');
    return NetString("BIZHAWK-CDL-2") + NetString("GB             ") + Le32(2) +
           NetString("WRAM") + Le32(uint32_t(wram.size())) + wram +
           NetString("ROM") + Le32(uint32_t(romFlags.size())) + std::string(romFlags.begin(), romFlags.end());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // One test is enough for both steps: a failed open leaves the stream in a failed state, which
    // the write does not clear.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::string& text)
{
    WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ListingLines(const std::string& listing)
{
    std::string unended;
    std::vector<std::string> lines = SplitListing(listing, &unended);
    // A non-fatal check, so the caller still gets the lines that were split off.
    EXPECT_EQ(unended, "") << "the listing does not end with CR LF";
    return lines;
}

int OpenDescriptorCount()
{
    int count = 0;
    for (auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count - 1;  // the directory iterator's own descriptor
}

} // namespace tovik::test
