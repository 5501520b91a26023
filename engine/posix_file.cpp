// POSIX descriptors behind File: opens, positioned and plain reads, writes.
#include "engine/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "engine/errors.h"

namespace tovik {

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), owned_(other.owned_), path_(std::move(other.path_))
{
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0 && owned_)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        owned_ = other.owned_;
        path_ = std::move(other.path_);
    }
    return *this;
}

File::~File()
{
    if (fd_ >= 0 && owned_)
        ::close(fd_);  // errors were reported by Close() on the normal path
}

void File::Close()
{
    int fd = std::exchange(fd_, -1);
    if (fd < 0 || !owned_)
        return;
    // Linux frees the descriptor even when close fails, so never retry it.
    if (::close(fd) != 0 && errno != EINTR)
        RaiseInOutError(errno, path_.c_str());
}

namespace {

// open(2), retried when a signal interrupts it: a descriptor, or -1 with errno set.
int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens an existing regular file for reading: a descriptor, or -1 with
// errno set. Anything else is refused as if the open had failed: a folder
// with EISDIR, a FIFO, device or socket with EACCES. O_NONBLOCK keeps the
// open of a FIFO from waiting for a writer; it is cleared again after, so
// that reads behave plainly.
int OpenRegularFile(const char* path)
{
    const int fd = OpenRetrying(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st;
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    if (err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace

File File::OpenForReading(const std::string& path)
{
    const int fd = OpenRegularFile(path.c_str());
    if (fd < 0)
        RaiseInOutError(errno, path.c_str());
    File file(fd);
    file.path_ = path;
    return file;
}

File File::CreateForWriting(const std::string& path)
{
    const int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        RaiseInOutError(errno, path.c_str());
    File file(fd);
    file.path_ = path;
    return file;
}

size_t File::ReadAt(void* buffer, size_t count, uint64_t offset) const
{
    ssize_t n;
    do {
        n = ::pread(fd_, buffer, count, off_t(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        RaiseInOutError(errno, path_.c_str());
    return size_t(n);
}

size_t File::Read(void* buffer, size_t count) const
{
    ssize_t n;
    do {
        n = ::read(fd_, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        RaiseInOutError(errno, path_.c_str());
    return size_t(n);
}

void File::WriteAll(const void* data, size_t count) const
{
    auto* p = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t n = ::write(fd_, p, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RaiseInOutError(errno, path_.c_str());
        }
        p += n;
        count -= size_t(n);
    }
}

uint64_t File::Size() const
{
    struct stat st;
    if (::fstat(fd_, &st) != 0)
        RaiseInOutError(errno, path_.c_str());
    return uint64_t(st.st_size);
}

} // namespace tovik
