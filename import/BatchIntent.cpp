/*
 * Keeps the in-flight batch record in a file. Record turns the batch into little-endian bytes,
 * empties the file, writes them with pwrite and forces them to disk with fdatasync; Left reads the
 * whole file back and parses it with the matching readers. Open must come first: while fd_ is
 * negative, Left gives nothing, Record fails and Clear does nothing. The file offset is never
 * moved, because every read and write names its own position.
 */
#include "import/BatchIntent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/Log.h"

namespace Tarvik::Import {

namespace {

// Writes the low `bytes` bytes of `value`, least significant first; e.g. 0x0102 in 4 bytes gives
// 02 01 00 00.
void PutNumber(std::string& out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

void PutBytes(std::string& out, const std::string& bytes) {
    PutNumber(out, bytes.size(), 4);
    out += bytes;
}

// Reads from `data` at `pos`; false when the data ends first.
bool GetNumber(const std::string& data, size_t& pos, size_t bytes, uint64_t& value) {
    // Written as a subtraction so that pos + bytes cannot overflow; pos only advances after a
    // check has passed, so it never exceeds data.size().
    if (data.size() - pos < bytes) {
        return false;
    }
    value = 0;
    for (size_t i = 0; i < bytes; ++i) {
        value |= static_cast<uint64_t>(static_cast<unsigned char>(data[pos + i])) << (8 * i);
    }
    pos += bytes;
    return true;
}

bool GetBytes(const std::string& data, size_t& pos, std::string& bytes) {
    uint64_t length = 0;
    // A length longer than the rest of the data fails instead of reading past the end, so a record
    // cut in the middle of a key is caught.
    if (!GetNumber(data, pos, 4, length) || data.size() - pos < length) {
        return false;
    }
    bytes = data.substr(pos, length);
    pos += length;
    return true;
}

std::string ReadAll(int fd) {
    std::string data;
    char piece[64 * 1024];
    // Each read starts at the current length of `data`, so it continues where the last one ended;
    // a read of 0 bytes is end of file. An error other than EINTR ends the loop and returns what
    // was read so far.
    for (ssize_t got; (got = pread(fd, piece, sizeof piece, static_cast<off_t>(data.size()))) != 0;) {
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        data.append(piece, static_cast<size_t>(got));
    }
    return data;
}

}  // namespace

BatchIntent::~BatchIntent() {
    Close();
}

std::string BatchIntent::PathFor(const std::string& progressLogPath) {
    std::string base = progressLogPath;
    constexpr std::string_view kExtension = ".status";
    // E.g. "run.status" becomes "run.inflight", while "run.log" becomes "run.log.inflight".
    if (base.size() >= kExtension.size() && base.compare(base.size() - kExtension.size(), kExtension.size(), kExtension) == 0) {
        base.resize(base.size() - kExtension.size());
    }
    return base + ".inflight";
}

void BatchIntent::Open(const std::string& path, bool keep) {
    // Closing first lets Open be called again on the same object without leaking the earlier
    // descriptor.
    Close();
    path_ = path;
    // Search keys and Message-IDs identify the user's mail; the file is the user's alone.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        LogLine("**Warning**: Batch record %s cannot be opened: %s", path.c_str(), std::strerror(errno));
        return;
    }
    if (!keep) {
        Clear();
    }
}

std::optional<InFlightBatch> BatchIntent::Left() const {
    if (fd_ < 0) {
        return std::nullopt;
    }
    std::string data = ReadAll(fd_);
    InFlightBatch batch;
    size_t pos = 0;
    // An empty file, as Clear leaves it, has no size field and so reports no batch.
    if (!GetNumber(data, pos, 8, batch.progressLogSize)) {
        return std::nullopt;
    }
    // A size field with nothing after it gives a batch with no items.
    while (pos < data.size()) {
        InFlightItem item;
        uint64_t kind = 0;
        uint64_t folderId = 0;
        if (!GetNumber(data, pos, 4, kind) || !GetNumber(data, pos, 8, folderId) ||
            !GetBytes(data, pos, item.searchKey) || !GetBytes(data, pos, item.lookupKey)) {
            // Cut short while being written: that batch was never sent.
            return std::nullopt;
        }
        item.kind = static_cast<ItemKind>(kind);
        item.folderId = static_cast<int64_t>(folderId);
        batch.items.push_back(std::move(item));
    }
    return batch;
}

bool BatchIntent::Record(const InFlightBatch& batch) {
    if (fd_ < 0) {
        return false;
    }
    std::string data;
    PutNumber(data, batch.progressLogSize, 8);
    for (const InFlightItem& item : batch.items) {
        PutNumber(data, static_cast<uint32_t>(item.kind), 4);
        PutNumber(data, static_cast<uint64_t>(item.folderId), 8);
        PutBytes(data, item.searchKey);
        PutBytes(data, item.lookupKey);
    }
    std::string_view left = data;
    // The file is emptied first so that no bytes of an earlier, longer record remain after the new
    // one.
    bool written = ftruncate(fd_, 0) == 0;
    for (off_t offset = 0; written && !left.empty();) {
        ssize_t got = pwrite(fd_, left.data(), left.size(), offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as a failure and ends the loop instead of repeating
        // forever.
        written = got > 0;
        if (written) {
            left.remove_prefix(static_cast<size_t>(got));
            offset += got;
        }
    }
    // The data must be on disk before true is returned; errno in the warning comes from whichever
    // step failed.
    if (!written || fdatasync(fd_) != 0) {
        LogLine("**Warning**: Batch record %s cannot be written: %s", path_.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

void BatchIntent::Clear() {
    if (fd_ >= 0 && ftruncate(fd_, 0) != 0) {
        LogLine("**Warning**: Batch record %s cannot be cleared: %s", path_.c_str(), std::strerror(errno));
    }
}

void BatchIntent::Close() {
    if (fd_ >= 0) {
        close(fd_);
        // Reset to -1 so that a second Close, and the destructor after it, do nothing.
        fd_ = -1;
    }
}

}  // namespace Tarvik::Import
