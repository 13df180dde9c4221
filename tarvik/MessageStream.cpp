/*
 * Presents an open file descriptor as a byte source of known size that is read at explicit
 * offsets. Size asks the file system each time, and ReadAt reads with pread, so the descriptor's
 * shared file position is never moved.
 */
#include "tarvik/MessageStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Tarvik::Mail {

uint64_t FileMessageStream::Size() const {
    struct stat status {};
    if (fstat(fd_, &status) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot read the message file");
    }
    return static_cast<uint64_t>(status.st_size);
}

size_t FileMessageStream::ReadAt(uint64_t offset, char* buffer, size_t size) const {
    for (;;) {
        // A read interrupted by a signal is retried. A short read is returned as it is, and 0
        // means the offset is at or past the end.
        ssize_t got = pread(fd_, buffer, size, static_cast<off_t>(offset));
        if (got >= 0) {
            return static_cast<size_t>(got);
        }
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "cannot read the message file");
        }
    }
}

}  // namespace Tarvik::Mail
