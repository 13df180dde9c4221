/*
 * Creates a file under the first free name, trying suffixed names while creation fails with EEXIST
 * and stopping on any other error or after kMaxSuffix tries.
 */
#include "base/UniqueFile.h"

#include <fcntl.h>

#include <cerrno>

namespace {

// Far more than runs per second; bounds the search when the directory refuses every name.
constexpr int kMaxSuffix = 10000;

std::string WithSuffix(const std::string& path, int suffix) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot before the last slash or starting the file name is no extension: "run.log" becomes
    // "run-2.log", ".cfg" becomes ".cfg-2".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) {
        dot = path.size();
    }
    return path.substr(0, dot) + "-" + std::to_string(suffix) + path.substr(dot);
}

}  // namespace

UniqueFile CreateUniqueFile(const std::string& path, mode_t mode) {
    for (int suffix = 1; suffix <= kMaxSuffix; ++suffix) {
        std::string candidate = suffix == 1 ? path : WithSuffix(path, suffix);
        int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            return {fd, candidate};
        }
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}
