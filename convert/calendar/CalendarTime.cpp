/*
 * Turns recurrence-blob minutes, which are wall-clock minutes since 1601 of the item's zone, and
 * UTC FILETIMEs into machine-local dates, FILETIMEs and day texts. Blob minutes are first rebased
 * to local seconds since 1970, then taken to UTC through the zone's rules or the machine's, and
 * only then to machine-local time. The day texts use the wall-clock value as it is, with no zone
 * step.
 */
#include "convert/calendar/CalendarTime.h"

#include <chrono>
#include <fmt/format.h>

#include "base/FileTime.h"
#include "convert/calendar/CalendarDates.h"
#include "convert/calendar/OleDate.h"
#include "tarvik/TarvikException.h"

namespace Tarvik::Mail {

namespace {

// Minutes from 1601-01-01 to 1970-01-01.
constexpr int64_t kMinutesTo1970 = FileTime::kUnixEpochSeconds / 60;

LocalSeconds LocalSecondsOfMinutes(uint32_t minutes) {
    // Rebases to 1970; e.g. minutes equal to kMinutesTo1970 give local second 0, 1970-01-01 00:00,
    // and one minute more gives 60.
    return (static_cast<int64_t>(minutes) - kMinutesTo1970) * 60;
}

std::string DayText(LocalSeconds local) {
    using namespace std::chrono;
    year_month_day ymd{sys_days{days{DayNumber(local)}}};
    return fmt::format("{:04}{:02}{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()));
}

UtcSeconds UtcOfZoneMinutes(uint32_t minutes, const std::optional<TzInfo>& zone) {
    LocalSeconds local = LocalSecondsOfMinutes(minutes);
    if (!zone) {
        return MachineLocalToUtc(local);
    }
    WindowsZone rules = ToWindowsZone(*zone);
    if (!HasValidRules(rules)) {
        // Unlike CheckedZone in CalendarDates, this throws without writing a log line first.
        throw Tarvik::TarvikException("Invalid timezone", "Timezone Exception");
    }
    return ZoneLocalToUtc(rules, local);
}

}  // namespace

MachineDate MachineDateFromFileTime(int64_t fileTime) {
    return MachineDateFromUtc(FileTime::ToUnixSeconds(fileTime));
}

MachineDate MachineDateFromZoneMinutes(uint32_t minutes, const std::optional<TzInfo>& zone) {
    return MachineDateFromUtc(UtcOfZoneMinutes(minutes, zone));
}

int64_t FileTimeFromZoneMinutes(uint32_t minutes, const std::optional<TzInfo>& zone) {
    return FileTime::FromUnixSeconds(UtcOfZoneMinutes(minutes, zone));
}

std::string DayTextOfMinutes(uint32_t minutes) {
    return DayText(LocalSecondsOfMinutes(minutes));
}

std::string DayTextOfDate(double date) {
    return DayText(FromOleDate(date));
}

std::string ZoneDayText(const MachineDate& date, const TzInfo& zone) {
    // The fold goes along so that a date in the repeated autumn hour resolves to the right instant
    // before its day in the zone is taken.
    return FormatCalendarDate(date.date, zone, false, date.fold);
}

}  // namespace Tarvik::Mail
