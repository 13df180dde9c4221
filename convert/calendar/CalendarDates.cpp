/*
 * Converts times of an item's zone into machine-local OLE dates, and machine-local dates into the
 * date text of a request, passing through UTC seconds both ways. Zone rules come from
 * ToWindowsZone and are checked by CheckedZone, which throws before any conversion uses rules it
 * cannot evaluate. FormatCalendarDate passes a date's fold into the UTC step, so each pass through
 * the repeated autumn hour stays its own instant.
 */
#include "convert/calendar/CalendarDates.h"

#include <chrono>
#include <fmt/format.h>

#include "convert/calendar/MachineZone.h"
#include "convert/calendar/OleDate.h"
#include "runtime/Log.h"
#include "tarvik/TarvikException.h"

namespace Tarvik::Mail {

namespace {

// 1601-01-01, the first day a Windows system time can hold.
constexpr double kFirstSystemTime = -109205.0;

// The zone's rules, or "Invalid timezone" (after `logLine`, when given) when they cannot be evaluated.
WindowsZone CheckedZone(const TzInfo& zone, const char* logLine = nullptr) {
    WindowsZone w = ToWindowsZone(zone);
    if (!HasValidRules(w)) {
        if (logLine != nullptr) {
            LogLine("%s", logLine);
        }
        throw Tarvik::TarvikException("Invalid timezone", "Timezone Exception");
    }
    return w;
}

std::string FormatSeconds(int64_t seconds, bool timed, const char* suffix) {
    using namespace std::chrono;
    int64_t dayNumber = DayNumber(seconds);
    // The seconds left over after the day DayNumber gives; e.g. 90061 seconds with day 1 leave
    // 3661, written 19700102T010101.
    int64_t secondOfDay = seconds - dayNumber * kSecondsPerDay;
    year_month_day ymd{sys_days{days{dayNumber}}};
    std::string text = fmt::format("{:04}{:02}{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                                   static_cast<unsigned>(ymd.day()));
    if (timed) {
        text += fmt::format("T{:02}{:02}{:02}{}", secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60, suffix);
    }
    return text;
}

}  // namespace

bool ConvertTzDoubleToLocalDouble(const std::optional<TzInfo>& zone, double& out, double date) {
    // Written as a negated range test so that NaN, for which every comparison is false, is
    // rejected too; the valid range is from 1601-01-01 up to, not including, kNoDate.
    if (!(date >= kFirstSystemTime && date < kNoDate)) {
        LogLine("ConvertTzDoubleToLocalDouble() - could not convert system time to a double");
        return false;
    }
    // The date is read as wall-clock seconds of the zone, taken to UTC by the zone's rules (the
    // machine's without a zone), then to machine wall-clock; the fold UtcToMachineLocal reports is
    // dropped, since `out` is a plain double.
    LocalSeconds zoneLocal = FromOleDate(date);
    UtcSeconds utc =
        zone ? ZoneLocalToUtc(CheckedZone(*zone, "ConvertTzDoubleToLocalDouble() - could not convert system time "
                                                 "from a timezone to UTC"),
                              zoneLocal)
             : MachineLocalToUtc(zoneLocal);
    out = ToOleDate(UtcToMachineLocal(utc).local);
    return true;
}

std::string FormatCalendarDate(double date, const std::optional<TzInfo>& zone, bool timed, Fold fold) {
    UtcSeconds utc = UtcFromMachineDate({date, fold});
    if (zone) {
        return FormatSeconds(UtcToZoneLocal(CheckedZone(*zone), utc).local, timed, "");
    }
    // Without a zone the text is UTC, so the timed form ends in Z; with a zone it is that zone's
    // wall-clock and has no suffix.
    return FormatSeconds(utc, timed, "Z");
}

}  // namespace Tarvik::Mail
