// Thin RAII wrappers over POSIX descriptors. Every failure becomes an
// EInOutError; EINTR is retried; descriptors close on every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovik {

class File {
public:
    File() = default;
    explicit File(int fd, bool owned = true) : fd_(fd), owned_(owned) {}
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    int Fd() const noexcept { return fd_; }
    bool IsOpen() const noexcept { return fd_ >= 0; }
    // The path it was opened with, as the caller gave it; empty for a
    // descriptor handed in. Every EInOutError it raises carries it.
    const std::string& Path() const noexcept { return path_; }

    // Closes now and reports a failed close (a write refused late shows here).
    void Close();

    // Opens an existing regular file for reading. Never blocks on a FIFO or
    // device: anything that is not a regular file is refused with code 5.
    static File OpenForReading(const std::string& path);
    // Creates the file, or empties it if it exists, for writing.
    static File CreateForWriting(const std::string& path);

    // Reads up to `count` bytes at `offset`; returns how many were read
    // (0 only at the end of the file).
    size_t ReadAt(void* buffer, size_t count, uint64_t offset) const;
    // Reads up to `count` bytes from the current position.
    size_t Read(void* buffer, size_t count) const;
    // Writes all `count` bytes.
    void WriteAll(const void* data, size_t count) const;
    // Size in bytes of the open file.
    uint64_t Size() const;

private:
    int fd_ = -1;
    bool owned_ = true;
    std::string path_;  // for error codes that depend on the path, and for the error's Path()
};

} // namespace tovik
