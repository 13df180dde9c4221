/*
 * Evaluates Windows-style yearly daylight rules in whole seconds. ToWindowsZone turns a TzInfo
 * into biases and RuleTime fields. RuleMoment finds a rule's wall-clock moment in a given year,
 * IsDaylightAt compares an instant with that year's two change instants, and OffsetAt yields the
 * resulting offset. ZoneLocalToUtc tries a local time under both offsets and lets ChooseInstant
 * pick one, while UtcToZoneLocal applies the offset and checks the round trip to report the fold.
 */
#include "convert/calendar/WindowsZone.h"

#include <algorithm>
#include <chrono>

namespace Tarvik::Mail {

namespace {

using namespace std::chrono;

constexpr int64_t kSecondsPerMinute = 60;
constexpr int kLastWeek = 5;

// Reorders the TzInfo-style arguments into RuleTime's field order, with the week going into day.
RuleTime Rule(int32_t week, int32_t weekday, int32_t month, int32_t hour, int32_t minute, int32_t second) {
    return RuleTime{month, weekday, week, hour, minute, second};
}

bool IsValidRule(const RuleTime& r) {
    return r.month >= 1 && r.month <= 12 && r.day >= 1 && r.day <= kLastWeek && r.dayOfWeek >= 0 &&
           r.dayOfWeek <= 6 && r.hour >= 0 && r.hour <= 23 && r.minute >= 0 && r.minute <= 59 && r.second >= 0 &&
           r.second <= 59;
}

// The wall-clock moment of a rule in a year.
LocalSeconds RuleMoment(const RuleTime& r, int yearNumber) {
    year_month month{year{yearNumber}, std::chrono::month{static_cast<unsigned>(r.month)}};
    weekday target{static_cast<unsigned>(r.dayOfWeek)};
    sys_days day;
    // Week 5, or any larger value, means the last such weekday of the month.
    if (r.day >= kLastWeek) {
        sys_days last{month / std::chrono::last};
        // Weekday subtraction wraps to 0–6 days, so this steps back from the month's last day to
        // the last target weekday: a month ending on a Tuesday gives the Sunday two days earlier.
        day = last - (weekday{last} - target);
    } else {
        sys_days first{month / 1};
        // This takes the first target weekday on or after the 1st and adds whole weeks. March 2024
        // starts on a Friday, so week 2 of Sunday is the 3rd plus 7, the 10th.
        day = first + (target - weekday{first}) + weeks{r.day - 1};
    }
    // No offset is applied here, so the result is a local reading.
    return day.time_since_epoch().count() * kSecondsPerDay + r.hour * 3600 + r.minute * kSecondsPerMinute + r.second;
}

int YearOf(LocalSeconds local) {
    sys_days day{days{DayNumber(local)}};
    return static_cast<int>(year_month_day{day}.year());
}

// A TzInfo with stdOffset 60 and dstOffset 120 gets bias -60 and daylightBias -60 from
// ToWindowsZone, giving 3600 here and 7200 below; standardBias stays 0 there.
int64_t StandardOffset(const WindowsZone& z) { return -(z.bias + z.standardBias) * kSecondsPerMinute; }
int64_t DaylightOffset(const WindowsZone& z) { return -(z.bias + z.daylightBias) * kSecondsPerMinute; }

bool IsDaylightAt(const WindowsZone& z, UtcSeconds utc) {
    if (z.standardDate.month == 0) {
        return false;
    }
    // The year comes from the standard-time reading of the instant. Each change instant uses the
    // clock in force just before it: standard time before daylight starts, and daylight time
    // before it ends.
    int yearNumber = YearOf(utc + StandardOffset(z));
    UtcSeconds daylightStarts = RuleMoment(z.daylightDate, yearNumber) - StandardOffset(z);
    UtcSeconds daylightEnds = RuleMoment(z.standardDate, yearNumber) - DaylightOffset(z);
    if (daylightStarts < daylightEnds) {
        return utc >= daylightStarts && utc < daylightEnds;
    }
    // Southern hemisphere: daylight time runs over the turn of the year.
    return utc >= daylightStarts || utc < daylightEnds;
}

int64_t OffsetAt(const WindowsZone& z, UtcSeconds utc) {
    return IsDaylightAt(z, utc) ? DaylightOffset(z) : StandardOffset(z);
}

}  // namespace

WindowsZone ToWindowsZone(const TzInfo& z) {
    WindowsZone w;
    w.bias = -z.stdOffset;
    if (!z.HasDaylightTime()) {
        return w;
    }
    w.standardDate = Rule(z.stdWeek, z.stdWeekday, z.stdMonth, z.stdHour, z.stdMinute, z.stdSecond);
    w.daylightDate = Rule(z.dstWeek, z.dstWeekday, z.dstMonth, z.dstHour, z.dstMinute, z.dstSecond);
    w.daylightBias = z.stdOffset - z.dstOffset;
    return w;
}

bool HasValidRules(const WindowsZone& z) {
    return z.standardDate.month == 0 || (IsValidRule(z.standardDate) && IsValidRule(z.daylightDate));
}

ZoneLocalTime UtcToZoneLocal(const WindowsZone& z, UtcSeconds utc) {
    LocalSeconds local = utc + OffsetAt(z, utc);
    // In a repeated hour, the later instant converts back with Fold::Earlier to the instant an
    // hour before it, so the mismatch marks it Later.
    return {local, ZoneLocalToUtc(z, local, Fold::Earlier) == utc ? Fold::Earlier : Fold::Later};
}

UtcSeconds ChooseInstant(UtcSeconds first, bool firstFits, UtcSeconds second, bool secondFits, Fold fold) {
    if (firstFits && secondFits) {
        return fold == Fold::Earlier ? std::min(first, second) : std::max(first, second);
    }
    // When only one reading fits, that one wins; when neither fits, as in the skipped spring hour,
    // first is returned.
    return secondFits ? second : first;
}

UtcSeconds ZoneLocalToUtc(const WindowsZone& z, LocalSeconds local, Fold fold) {
    UtcSeconds asStandard = local - StandardOffset(z);
    UtcSeconds asDaylight = local - DaylightOffset(z);
    // Take a zone at +1 hour, +2 in summer, changing back at 03:00 daylight time. Local 02:30
    // reads as 01:30 UTC under standard time and 00:30 UTC under daylight time; both fit, and
    // Fold::Earlier picks 00:30.
    return ChooseInstant(asStandard, OffsetAt(z, asStandard) == StandardOffset(z), asDaylight,
                         OffsetAt(z, asDaylight) == DaylightOffset(z), fold);
}

}  // namespace Tarvik::Mail
