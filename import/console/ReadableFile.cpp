/*
 * Opens a file for reading only and keeps it open, with a shared lock, for the object's lifetime.
 * Open checks in order that the path opens, that it is a regular file, and that it can be
 * share-locked both with flock and with an open-file-description record lock. Each failure closes
 * the descriptor and sets the error text. The object owns the descriptor: a move hands it over and
 * leaves -1 behind, and only a descriptor of 0 or more is closed.
 */
#include "import/console/ReadableFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "runtime/Text.h"

namespace Tarvik::Import::Cli {

namespace {

// EWOULDBLOCK and EAGAIN come from a refused non-blocking lock; a conflicting record lock may also
// give EACCES.
bool LockedByWriter(int error) {
    return error == EWOULDBLOCK || error == EAGAIN || error == EACCES;
}

// Writers may lock either way: with flock or with POSIX record locks (fcntl). Both are asked for
// a shared lock; a writer's exclusive lock refuses it.
bool TakeSharedLock(int fd, std::string& error) {
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        error = LockedByWriter(errno) ? LookupText("ERR_FILE_IN_USE") : strerror(errno);
        return false;
    }
    // A zeroed range with l_len 0 covers the whole file, from offset 0 to its end, however far the
    // file grows.
    struct flock range {};
    range.l_type = F_RDLCK;
    range.l_whence = SEEK_SET;
    // An open-file-description lock belongs to this open file, not to the process, and is released
    // when its descriptor is closed.
    if (fcntl(fd, F_OFD_SETLK, &range) != 0) {
        if (LockedByWriter(errno)) {
            error = LookupText("ERR_FILE_IN_USE");
            return false;
        }
        // A file system without record locks: the flock above is all there is.
    }
    return true;
}

}  // namespace

std::optional<ReadableFile> ReadableFile::Open(const std::string& path, std::string& error) {
    // O_NONBLOCK keeps open from waiting on a FIFO or a device before the regular-file check
    // rejects it; O_NOCTTY keeps a terminal from becoming the controlling terminal.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = strerror(errno);
        return std::nullopt;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        // A failed fstat leaves status zeroed, which gives EINVAL; a directory gives EISDIR.
        error = strerror(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
        close(fd);
        return std::nullopt;
    }
    if (!TakeSharedLock(fd, error)) {
        close(fd);
        return std::nullopt;
    }
    return ReadableFile(fd, static_cast<uint64_t>(status.st_size));
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

ReadableFile::~ReadableFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::string ReadableFile::ReadAll() const {
    std::string content;
    char buffer[65536];
    for (off_t offset = 0;;) {
        // pread uses its own offset and leaves the descriptor's position unchanged, so ReadAll can
        // be called any number of times.
        ssize_t count = pread(fd_, buffer, sizeof buffer, offset);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw std::runtime_error(strerror(errno));
        }
        if (count == 0) {
            return content;
        }
        content.append(buffer, static_cast<size_t>(count));
        offset += count;
    }
}

}  // namespace Tarvik::Import::Cli
