/*
 * Converts the system clock's time since 1970 to 100-nanosecond ticks and adds kUnixEpoch so they
 * count from 1601.
 */
#include "base/FileTime.h"

#include <chrono>

namespace FileTime {

int64_t Now() {
    auto sinceUnixEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(sinceUnixEpoch).count() / 100 + kUnixEpoch;
}

}  // namespace FileTime
