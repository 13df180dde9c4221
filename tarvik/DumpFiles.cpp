/*
 * Builds file names and paths for diagnostic copies and writes whole files with them. DumpFileName
 * sanitises a server token, WorkDirectoryPath joins it to the work directory, and DumpFile creates
 * a new file through CreateUniqueFile with mode 0600. WriteDumpFile combines these to write one
 * file in a single call.
 */
#include "tarvik/DumpFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/UniqueFile.h"

namespace Tarvik::Util {

// Traced: "a:b/..x" becomes "a-b___x". A lone "." stays, and "..." becomes "__.".
std::string DumpFileName(std::string_view uploadToken) {
    std::string name(uploadToken);
    for (size_t i = 0; i < name.size(); ++i) {
        char& c = name[i];
        if (c == ':') {
            c = '-';
        } else if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '_';
        } else if (c == '.' && i + 1 < name.size() && name[i + 1] == '.') {
            name[i] = name[i + 1] = '_';
        }
    }
    return name;
}

std::optional<std::string> WorkDirectoryPath(const std::string& workDirectory, std::string_view name) {
    if (workDirectory.empty()) {
        return std::nullopt;
    }
    return workDirectory + "/" + std::string(name);
}

DumpFile::DumpFile(const std::string& path) {
    // The created path may differ from the requested one; fd_ stays negative when creation fails.
    UniqueFile file = CreateUniqueFile(path, 0600);
    fd_ = file.fd;
    path_ = std::move(file.path);
}

DumpFile::~DumpFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

// Loops over partial writes and retries on EINTR. A file that never opened, or a write returning
// 0, gives false.
bool DumpFile::Write(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
        ssize_t written = write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return fd_ >= 0;
}

std::optional<std::string> WriteDumpFile(const std::string& path, std::string_view content) {
    DumpFile file(path);
    if (!file.Write(content)) {
        return std::nullopt;
    }
    // Path() is returned rather than `path`, because a suffix may have been added.
    return file.Path();
}

}  // namespace Tarvik::Util
