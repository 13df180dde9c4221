/*
 * Keeps the per-job file of confirmed search keys. OpenForImport derives the path from the job's
 * identity, adopts a file under the older name, creates or reopens the file and loads every whole
 * record into a count per key. During the import ShouldImport spends those counts, while Append
 * and RecordFound queue new records in memory. Commit writes the queue at the file's end and syncs
 * it, and Close commits before closing and dropping the counts. Probe reads a file without opening
 * it for import.
 */
#include "import/ProgressLog.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/Hex.h"
#include "base/Utf8.h"
#include "import/ImportParams.h"
#include "runtime/Log.h"

namespace Tarvik::Import {

namespace {

constexpr size_t kLengthBytes = 4;

// EVP_Digest sets `size` to the digest length (16 bytes for MD5), so only that many bytes of the
// buffer are encoded.
std::string Md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    return Hex::Encode({reinterpret_cast<const char*>(digest), size});
}

std::string FoldedCase(std::string_view text) {
    std::string folded;
    for (size_t pos = 0; pos < text.size();) {
        Utf8::Append(folded, Utf8::FoldCase(Utf8::Next(text, pos)));
    }
    return folded;
}

// The length goes out as 4 bytes, least significant first, then the key: "abc" becomes the bytes
// 03 00 00 00 followed by a, b, c.
void AppendRecord(std::string& out, std::string_view key) {
    auto length = static_cast<uint32_t>(key.size());
    for (size_t i = 0; i < kLengthBytes; ++i) {
        out += static_cast<char>((length >> (8 * i)) & 0xff);
    }
    out += key;
}

// Calls `onRecord(key)` for every whole record of the file and returns the offset after the last
// whole one. Reads the file in large pieces: a record log of a big mailbox holds many thousands.
template <typename OnRecord>
off_t ReadRecords(int fd, const OnRecord& onRecord, off_t start = 0) {
    std::string data;
    char piece[64 * 1024];
    // Reads until pread reports end of file, each read starting at `start` plus what was gathered
    // so far; EINTR retries, and any other error stops reading and parses what was read.
    for (ssize_t got; (got = pread(fd, piece, sizeof piece, start + static_cast<off_t>(data.size()))) != 0;) {
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        data.append(piece, static_cast<size_t>(got));
    }
    size_t pos = 0;
    while (data.size() - pos >= kLengthBytes) {
        uint32_t length = 0;
        for (size_t i = 0; i < kLengthBytes; ++i) {
            length |= static_cast<uint32_t>(static_cast<unsigned char>(data[pos + i])) << (8 * i);
        }
        // A length running past the data marks an incomplete last record: parsing stops, and the
        // returned offset ends before it, which Load uses to cut it off.
        if (data.size() - pos - kLengthBytes < length) {
            break;
        }
        onRecord(std::string_view(data).substr(pos + kLengthBytes, length));
        pos += kLengthBytes + length;
    }
    return start + static_cast<off_t>(pos);
}

// write may store fewer bytes than asked, so the remainder is written again until none is left;
// EINTR retries, and any other error gives false.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// O_APPEND puts every write at the current end, O_NOFOLLOW makes open fail when the path is a
// symbolic link, and the 0600 mode applies only when the file is created.
int OpenRecordFile(const std::string& path, int flags) {
    // Search keys identify the user's mail; the file is the user's alone.
    return open(path.c_str(), flags | O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

ProgressLog::~ProgressLog() {
    Close();
}

std::string ProgressLog::PathFor(const ImportParams& params, std::string_view salt,
                                 std::string_view sourceName) {
    // The server compares host names and accounts without regard to case, so "LOCALHOST" and
    // "User@Example.COM" must find the record of "localhost" and "user@example.com".
    return PathOfIdentity(params, salt, sourceName, FoldedCase(params.serverName),
                          FoldedCase(params.targetAccount));
}

std::string ProgressLog::LegacyPathFor(const ImportParams& params, std::string_view salt,
                                       std::string_view sourceName) {
    return PathOfIdentity(params, salt, sourceName, params.serverName, params.targetAccount);
}

// The identity is the plain concatenation of salt, source name, host, decimal port and account;
// its UTF-16LE form is hashed, and the source name appears again after the hash.
std::string ProgressLog::PathOfIdentity(const ImportParams& params, std::string_view salt,
                                        std::string_view sourceName, std::string_view host,
                                        std::string_view account) {
    std::string identity = std::string(salt) + std::string(sourceName) + std::string(host) +
                           std::to_string(params.port) + std::string(account);
    return params.workDirectory + "/" + Md5Hex(Utf8::ToUtf16LE(identity)) + "_" + std::string(sourceName) +
           ".status";
}

void ProgressLog::AdoptLegacyFile(const ImportParams& params, std::string_view salt,
                                  std::string_view sourceName) {
    std::string legacy = LegacyPathFor(params, salt, sourceName);
    struct stat status {};
    // Nothing is renamed when both names are the same (host and account already lower case), when
    // the new file exists, so its records are never replaced, or when no legacy file exists.
    if (legacy == path_ || stat(path_.c_str(), &status) == 0 || stat(legacy.c_str(), &status) != 0) {
        return;
    }
    if (rename(legacy.c_str(), path_.c_str()) == 0) {
        LogLine("Progress log %s is now %s", legacy.c_str(), path_.c_str());
    }
}

void ProgressLog::OpenForImport(ImportParams& params, std::string_view salt, std::string_view sourceName) {
    Close();
    path_ = PathFor(params, salt, sourceName);
    AdoptLegacyFile(params, salt, sourceName);
    LogLine("Progress log is: %s", path_.c_str());
    params.logFiles.push_back(path_);

    existed_ = false;
    // O_EXCL makes creation fail with EEXIST when the file is already there, which is how an
    // earlier record is detected.
    fd_ = OpenRecordFile(path_, O_CREAT | O_EXCL);
    // Without resume the old file is unlinked and a fresh one created; with resume it is reopened
    // as it stands and existed_ becomes true.
    if (fd_ < 0 && errno == EEXIST) {
        if (!params.ignorePreviouslyImported) {
            LogLine("Clearing original progress log");
            unlink(path_.c_str());
        }
        existed_ = params.ignorePreviouslyImported;
        fd_ = OpenRecordFile(path_, O_CREAT);
    }
    // From here fd_ stays negative: Append queues nothing, and Commit returns true without
    // writing.
    if (fd_ < 0) {
        LogLine(
            "**Warning**: Progress log %s cannot be opened: %s; items imported now will not be skipped "
            "by a later import",
            path_.c_str(), std::strerror(errno));
        return;
    }
    Load();
}

void ProgressLog::Load() {
    // Each record adds one to its key's count, so a key recorded three times excuses three items.
    off_t whole = ReadRecords(fd_, [this](std::string_view key) { ++remaining_[std::string(key)]; });
    struct stat status {};
    // Bytes beyond the last whole record belong to a cut-off record; ftruncate removes them so the
    // next Commit appends at a record boundary.
    if (fstat(fd_, &status) == 0 && status.st_size > whole) {
        // A record cut short by a crash: appending behind it would make every later record unreadable.
        LogLine("**Warning**: Progress log %s ends in an incomplete record; it is dropped", path_.c_str());
        if (ftruncate(fd_, whole) != 0) {
            LogLine("**Warning**: Progress log %s cannot be repaired: %s", path_.c_str(),
                    std::strerror(errno));
        }
    }
}

bool ProgressLog::ShouldImport(std::string_view searchKey) {
    auto entry = remaining_.find(std::string(searchKey));
    if (entry == remaining_.end()) {
        return true;
    }
    // Spends one record: a key counted 2 gives false twice, then true, because the entry is erased
    // at zero.
    if (--entry->second == 0) {
        remaining_.erase(entry);
    }
    return false;
}

void ProgressLog::Append(std::string_view searchKey) {
    if (fd_ >= 0) {
        AppendRecord(queued_, searchKey);
    }
}

void ProgressLog::RecordFound(std::string_view searchKey) {
    Append(searchKey);
    // The count rises even when no file is open, so the item is still skipped for the rest of this
    // run.
    ++remaining_[std::string(searchKey)];
}

// Zero when no file is open or fstat fails; queued records count only after Commit writes them.
uint64_t ProgressLog::CommittedSize() const {
    struct stat status {};
    return fd_ >= 0 && fstat(fd_, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

// `offset` has to fall on a record boundary, such as an earlier CommittedSize; from any other
// byte, key bytes would be read as a length.
std::vector<std::string> ProgressLog::KeysFrom(uint64_t offset) const {
    std::vector<std::string> keys;
    if (fd_ >= 0) {
        ReadRecords(fd_, [&keys](std::string_view key) { keys.emplace_back(key); },
                    static_cast<off_t>(offset));
    }
    return keys;
}

bool ProgressLog::Commit() {
    if (fd_ < 0 || queued_.empty()) {
        return true;
    }
    // The queue is moved out and then cleared, because a moved-from string is left in an
    // unspecified state; records appended later wait for the next Commit.
    std::string records = std::move(queued_);
    queued_.clear();
    if (!WriteAll(fd_, records) || fdatasync(fd_) != 0) {
        LogLine("**Warning**: Progress log %s cannot be written: %s", path_.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

void ProgressLog::Close() {
    if (fd_ < 0) {
        return;
    }
    // Queued records are written before the descriptor closes, so none are lost by closing.
    Commit();
    close(fd_);
    fd_ = -1;
    LogLine("Clearing internal progress log entries");
    remaining_.clear();
    LogLine("Entries cleared");
}

std::optional<ProgressLog::ProbeResult> ProgressLog::Probe(const ImportParams& params) {
    // Tries the case-folded name first, then the legacy one; read-only, so nothing is created or
    // adopted.
    int fd = open(PathFor(params, kProgressLogSalt, params.pstBaseName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fd = open(LegacyPathFor(params, kProgressLogSalt, params.pstBaseName).c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        return std::nullopt;
    }
    ProbeResult result;
    ReadRecords(fd, [&result](std::string_view) { ++result.records; });
    struct stat status {};
    if (fstat(fd, &status) == 0) {
        struct tm when {};
        gmtime_r(&status.st_mtime, &when);
        // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900; gmtime_r gives UTC.
        result.lastWrite = fmt::format("{:02}/{:02}/{:04}, {:02}:{:02}", when.tm_mon + 1, when.tm_mday,
                                       when.tm_year + 1900, when.tm_hour, when.tm_min);
    }
    close(fd);
    return result;
}

}  // namespace Tarvik::Import
