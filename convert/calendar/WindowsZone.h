#pragma once
// Windows-style zone rules (the TIME_ZONE_INFORMATION a Windows program would pass to
// SystemTimeToTzSpecificLocalTime) and the conversions between a zone's local time and UTC.
//
// Times are whole seconds since 1970-01-01 00:00: `UtcSeconds` an instant, `LocalSeconds` a wall-clock
// time of some zone counted the same way. A daylight change happens at its rule's wall-clock time:
// the change to daylight time at a standard-time clock reading, the change back at a daylight-time
// one. In the hour that comes twice in autumn a local time has two instants; `Fold` picks one, and
// UtcToZoneLocal reports which one an instant is, so an instant survives the round trip. A local time
// in the hour skipped in spring is read with the offset in force before the change (as mktime does).

#include <cstdint>
#include <optional>

#include "convert/calendar/TzInfo.h"

namespace Tarvik::Mail {

using UtcSeconds = int64_t;
using LocalSeconds = int64_t;

enum class Fold { Earlier, Later };

inline constexpr int64_t kSecondsPerDay = 86400;

// Whole days since 1970-01-01 of a time in seconds, rounded down (also before 1970).
constexpr int64_t DayNumber(int64_t seconds) {
    return seconds >= 0 ? seconds / kSecondsPerDay : (seconds - kSecondsPerDay + 1) / kSecondsPerDay;
}

// The fields of SYSTEMTIME that a yearly rule uses: day is the week (1-4, 5 for the last).
struct RuleTime {
    int month = 0, dayOfWeek = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct WindowsZone {
    int32_t bias = 0;           // minutes west of UTC: UTC = local + bias
    int32_t standardBias = 0;
    int32_t daylightBias = 0;
    RuleTime standardDate;      // month 0: no daylight time
    RuleTime daylightDate;
};

struct ZoneLocalTime {
    LocalSeconds local = 0;
    Fold fold = Fold::Earlier;  // Later only for the second pass through a repeated hour
};

// The Windows rules of a TzInfo. Unlike the letter of the original algorithm, which dropped the
// rules whenever the daylight offset was 0 (so a zone one hour west of UTC with summer time lost its
// summer time), the rules are kept whenever the zone has a standard month.
WindowsZone ToWindowsZone(const TzInfo& zone);

// True when the rules can be evaluated: months 1-12, weeks 1-5, weekdays 0-6, times inside a day
// (or no daylight time at all).
bool HasValidRules(const WindowsZone& zone);

// Picks the instant of a local time from its two readings: `first` with the offset that is in force
// before a spring change, `second` with the other one, each with whether it reproduces the local
// time. Both fit in the repeated hour (the fold decides), neither in the skipped one (`first`).
UtcSeconds ChooseInstant(UtcSeconds first, bool firstFits, UtcSeconds second, bool secondFits, Fold fold);

// Both directions; callers check HasValidRules first (invalid rules give unspecified times, never a crash).
ZoneLocalTime UtcToZoneLocal(const WindowsZone& zone, UtcSeconds utc);
UtcSeconds ZoneLocalToUtc(const WindowsZone& zone, LocalSeconds local, Fold fold = Fold::Earlier);

}  // namespace Tarvik::Mail
