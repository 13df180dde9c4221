#pragma once
// File times: 100-nanosecond ticks since 1601-01-01 UTC, the time stamps of PST properties.

#include <cstdint>

namespace FileTime {

inline constexpr int64_t kTicksPerSecond = 10'000'000;
inline constexpr int64_t kTicksPerMillisecond = 10'000;
// 1970-01-01 00:00:00 UTC.
inline constexpr int64_t kUnixEpochSeconds = 11'644'473'600;
inline constexpr int64_t kUnixEpoch = kUnixEpochSeconds * kTicksPerSecond;

// Whole seconds since 1970, rounded down (times before 1970 stay exact to the second below).
constexpr int64_t ToUnixSeconds(int64_t fileTime) {
    int64_t seconds = fileTime / kTicksPerSecond;
    if (fileTime % kTicksPerSecond < 0) {
        --seconds;
    }
    return seconds - kUnixEpochSeconds;
}

constexpr int64_t FromUnixSeconds(int64_t seconds) {
    return (seconds + kUnixEpochSeconds) * kTicksPerSecond;
}

// The current time, to the tick the system clock gives.
int64_t Now();

}  // namespace FileTime
