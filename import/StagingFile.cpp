/*
 * Creates an unnamed read-write temporary file and writes to it through a 64 KiB stream buffer.
 * Create tries O_TMPFILE in $TMPDIR (or /tmp) and falls back to a named file that is unlinked at
 * once. The buffer collects small writes and hands them to the descriptor with WriteAll, while
 * pieces as large as the buffer bypass it. Callers write through Stream() and must call Flush()
 * before reading from Descriptor(); the descriptor is closed when the object is destroyed.
 */
#include "import/StagingFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Tarvik::Import {

namespace {

std::string TemporaryDirectory() {
    const char* directory = std::getenv("TMPDIR");
    return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

// Loops because write may store fewer bytes than asked; an interrupted call is retried, and any
// other error returns false.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

std::unique_ptr<StagingFile> StagingFile::Create() {
    std::string directory = TemporaryDirectory();
    int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // File systems without unnamed files: a named one, removed at once.
        std::string pattern = directory + "/tvkXXXXXX";
        fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) {
            unlink(pattern.c_str());
        }
    }
    if (fd < 0) {
        return nullptr;
    }
    return std::unique_ptr<StagingFile>(new StagingFile(fd));
}

StagingFile::StagingFile(int fd) : fd_(fd), buffer_(fd), stream_(&buffer_) {}

StagingFile::~StagingFile() {
    close(fd_);
}

bool StagingFile::Flush() {
    stream_.flush();
    return static_cast<bool>(stream_);
}

StagingFile::Buffer::Buffer(int fd) : fd_(fd) {
    setp(space_, space_ + sizeof space_);
}

bool StagingFile::Buffer::Drain() {
    bool written = WriteAll(fd_, pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(space_, space_ + sizeof space_);
    return written;
}

StagingFile::Buffer::int_type StagingFile::Buffer::overflow(int_type c) {
    if (!Drain()) {
        return traits_type::eof();
    }
    // After Drain the buffer is empty again, so the pending character always fits.
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize StagingFile::Buffer::xsputn(const char* data, std::streamsize size) {
    // A failure returns 0, fewer bytes than asked, which makes the ostream set badbit so that
    // Flush() reports it.
    if (size >= static_cast<std::streamsize>(sizeof space_)) {
        // Large pieces (attachments) go straight to the file.
        if (!Drain() || !WriteAll(fd_, data, static_cast<size_t>(size))) {
            return 0;
        }
        return size;
    }
    return std::streambuf::xsputn(data, size);
}

}  // namespace Tarvik::Import
