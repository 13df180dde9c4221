#pragma once
// The time zones of one calendar component (the tz elements of one m): a standard offset and, with
// daylight saving, yearly Windows-style transition rules (week 1-4 or -1 for the last, weekday,
// month, wall-clock time). Each becomes a VTIMEZONE for libical, which decides the UTC offset of any
// wall-clock time of the zone, so that the server's reading of a zone is independent of the
// importer's own zone code.

#include <libical/ical.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "testserver/CalendarTime.h"

namespace Tarvik::TestServer {

// libical neither expands rules nor computes zone transitions beyond this year. The Gregorian
// calendar repeats every 400 years, so later times are worked out whole cycles earlier.
constexpr int LibicalLastYear = 2582;
constexpr int GregorianCycleYears = 400;
// The years to take off `year` to bring it within libical's range.
int LibicalYearShift(int year);

class CalendarZone {
  public:
    // `zone` is a parsed tz element: {"id", "stdoff", ["dayoff", "standard", "daylight"]}, offsets in
    // minutes east of UTC, rules {"week", "wkday" (1 Sunday), "mon", "hour", "min", "sec"}.
    explicit CalendarZone(const nlohmann::ordered_json& zone);
    ~CalendarZone();
    CalendarZone(const CalendarZone&) = delete;
    CalendarZone& operator=(const CalendarZone&) = delete;

    // Seconds since 1970 of a wall-clock time of this zone.
    int64_t ToUtc(const CalendarDate& wallClock) const;

  private:
    // The VTIMEZONE text libical reads (TZID "zone").
    static std::string VTimezone(const nlohmann::ordered_json& zone);

    icaltimezone* zone_;
};

// The zones one component defines, by id.
class ComponentZones {
  public:
    explicit ComponentZones(const nlohmann::ordered_json& timezones);

    // Seconds since 1970 of a time of day: UTC without a zone, else a wall-clock time of that zone.
    int64_t Instant(const CalendarDate& date, const std::optional<std::string>& zoneId) const;
    // The same for a checked date element {"d", ["tz"]}.
    int64_t Instant(const nlohmann::ordered_json& dateElement) const;

  private:
    std::map<std::string, std::unique_ptr<CalendarZone>> zones_;
};

// The zone id a date element {"d", ["tz"]} names; nothing for UTC and days without zone.
std::optional<std::string> ZoneOf(const nlohmann::ordered_json& dateElement);

}  // namespace Tarvik::TestServer
