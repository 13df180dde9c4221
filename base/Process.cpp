/*
 * Probes processes with signal 0 and reads process ids from the endings of names.
 */
#include "base/Process.h"

#include <signal.h>

#include <cerrno>
#include <charconv>

namespace Process {

bool HasEnded(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

std::optional<pid_t> IdAfter(std::string_view name, std::string_view mark) {
    // The last occurrence of the mark counts, so "a_pb_p7" yields 7.
    size_t at = name.rfind(mark);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view digits = name.substr(at + mark.size());
    pid_t pid = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // Trailing text, overflow or an id of zero or less gives nothing: "_p42x" and "_p0" both fail.
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

}  // namespace Process
