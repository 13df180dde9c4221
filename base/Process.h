#pragma once
// Whether another process is still running, for what runs leave behind (a temporary profile, a
// private settings file) named after the process that made it.

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace Process {

// True when no process `pid` exists any more. One that exists but belongs to another user counts as
// running.
bool HasEnded(pid_t pid);

// The process id that `name` ends with after `mark` ("…_p4242" with mark "_p"); nothing when the
// name has no such ending.
std::optional<pid_t> IdAfter(std::string_view name, std::string_view mark);

}  // namespace Process
