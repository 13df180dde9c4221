/*
 * Keeps one process-wide log stream and its path behind a recursive lock, and appends formatted,
 * time-stamped lines to it. OpenLogFile and OpenNewLogFile both hand a new stream to
 * ReplaceLogStream, which closes the previous one. CloseLogFile drops the stream, after which
 * LogLineV discards lines. Each line is built from header and message, cut to LogLineCapacity - 1
 * code points, stripped of trailing white space, then written with a newline and flushed.
 */
#include "runtime/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "base/UniqueFile.h"
#include "base/Utf8.h"

namespace {

// Recursive: a fault while a line is being written abandons the lock on this thread, and the
// crash guard then logs the fault from the same thread.
std::recursive_mutex logLock;
FILE* logStream = nullptr;
std::string logPath;

std::string LineHeader() {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char header[64];
    // Day, month and four-digit year, then the time and the thread id padded to width 3. tm_mon
    // counts from 0 and tm_year from 1900, hence the +1 and +1900.
    snprintf(header, sizeof header, "%02d-%02d-%d %02d:%02d:%02d [%3d]: ", local.tm_mday, local.tm_mon + 1,
             local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(gettid()));
    return header;
}

std::string FormatMessage(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    // A first pass on a copy measures the length, since a va_list can only be consumed once. The
    // second pass fills a buffer of length + 1 for the terminator. A format error or an empty
    // result gives an empty message.
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) {
        return {};
    }
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

void RemoveTrailingWhiteSpace(std::string& line) {
    size_t end = line.find_last_not_of(" \t\r\n\v\f");
    // A line of white space only gives npos, and the whole line is erased.
    line.erase(end == std::string::npos ? 0 : end + 1);
}

// The log holds subjects, folder names and addresses: readable by the user only, also when a
// file of an earlier run with another mode is truncated, and never written through a symbolic link.
FILE* CreatePrivateFile(const std::string& path) {
    // O_TRUNC empties an existing file and O_NOFOLLOW makes open fail on a symbolic link. The 0600
    // mode only applies when the file is created, hence the fchmod below.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    // If fchmod or fdopen fails, the descriptor is closed below; on success the FILE owns it.
    FILE* stream = fchmod(fd, 0600) == 0 ? fdopen(fd, "w+") : nullptr;
    if (stream == nullptr) {
        close(fd);
    }
    return stream;
}

// Makes `stream` the log, closing the one before.
bool ReplaceLogStream(FILE* stream, const std::string& path) {
    std::lock_guard lock(logLock);
    if (logStream != nullptr) {
        fclose(logStream);
    }
    logStream = stream;
    // A null stream still closes the old log and clears the path, so a failed OpenLogFile leaves
    // no log open.
    logPath = stream != nullptr ? path : std::string();
    return stream != nullptr;
}

}  // namespace

bool OpenLogFile(const std::string& path) {
    return ReplaceLogStream(CreatePrivateFile(path), path);
}

void CloseLogFile() {
    std::lock_guard lock(logLock);
    if (logStream != nullptr) {
        fclose(logStream);
    }
    logStream = nullptr;
    logPath.clear();
}

std::string LogFilePath() {
    std::lock_guard lock(logLock);
    return logPath;
}

void LogLineV(const char* format, va_list args) {
    std::lock_guard lock(logLock);
    if (logStream == nullptr) {
        return;
    }
    std::string line = LineHeader() + FormatMessage(format, args);
    // Cut to one less than capacity so that the appended newline still fits. Trimming comes after
    // the cut, so white space the cut exposes is removed too.
    Utf8::TruncateToCodePoints(line, LogLineCapacity - 1);
    RemoveTrailingWhiteSpace(line);
    line += '\n';
    fwrite(line.data(), 1, line.size(), logStream);
    fflush(logStream);
}

void LogLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogLineV(format, args);
    va_end(args);
}

std::string LogFileName(const std::string& workDirectory, const std::string& pstBaseName, time_t when) {
    struct tm local {};
    localtime_r(&when, &local);
    char stamp[32];
    // Month comes first here, unlike the day-first line header.
    snprintf(stamp, sizeof stamp, "%02d%02d%d_%02d%02d%02d", local.tm_mon + 1, local.tm_mday,
             local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return workDirectory + "/PstImportWiz_" + pstBaseName + "_" + stamp + ".log";
}

// If fdopen fails, the descriptor is closed and the current log is left untouched, whereas a
// failed OpenLogFile closes it.
std::optional<std::string> OpenNewLogFile(const std::string& path) {
    UniqueFile file = CreateUniqueFile(path, 0600);
    FILE* stream = file.fd >= 0 ? fdopen(file.fd, "w") : nullptr;
    if (stream == nullptr) {
        if (file.fd >= 0) {
            close(file.fd);
        }
        return std::nullopt;
    }
    ReplaceLogStream(stream, file.path);
    return file.path;
}
