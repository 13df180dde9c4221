/*
 * Builds libical time zones from JSON zone descriptions and uses them to turn wall-clock dates
 * into seconds since 1970. Each zone is written as VTIMEZONE text, either one fixed STANDARD
 * observance or yearly STANDARD and DAYLIGHT rules from 1601. That text is parsed into an
 * icaltimezone that CalendarZone owns and frees. ComponentZones keeps one CalendarZone per id and
 * resolves a date element through the zone named by its "tz".
 */
#include "testserver/CalendarZone.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace Tarvik::TestServer {

namespace {

using Json = nlohmann::ordered_json;

// Minutes become signed hours and minutes: -300 gives "-0500", and 0 gives "+0000".
std::string Offset(int64_t minutes) {
    char text[32];
    std::snprintf(text, sizeof text, "%c%02d%02d", minutes < 0 ? '-' : '+',
                  static_cast<int>(std::abs(minutes) / 60), static_cast<int>(std::abs(minutes) % 60));
    return text;
}

// The first transition of a rule, in 1601 (the rules hold for every year), as an iCalendar time.
std::string FirstOnset(const Json& rule) {
    int month = rule["mon"].get<int>();
    int week = rule["week"].get<int>();
    // wkday counts from 1 for Sunday, matching the day codes in Observance, so it is made 0-based
    // to match Weekday.
    int weekday = rule["wkday"].get<int>() - 1;
    // Gives the day of the month of the first such weekday: if the month starts on a Tuesday (2)
    // and Sunday (0) is wanted, first is 1 + 5 = 6.
    int first = 1 + (weekday - Weekday(1601, month, 1) + 7) % 7;
    int day = first + 7 * (week - 1);
    // Week -1 selects the last such weekday: with 31 days and a first of 3, day is 3 + 7*4 = 31.
    // February counts 28 days, since 1601 is not a leap year.
    if (week == -1) {
        static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        day = first + 7 * ((lengths[month - 1] - first) / 7);
    }
    char text[64];
    std::snprintf(text, sizeof text, "1601%02d%02dT%02d%02d%02d", month, day, rule["hour"].get<int>(),
                  rule["min"].get<int>(), rule["sec"].get<int>());
    return text;
}

// BYDAY joins the signed week with the day code, giving for example "-1SU" for the last Sunday.
std::string Observance(const char* kind, const Json& rule, int64_t from, int64_t to) {
    static const char* const days[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    return std::string("BEGIN:") + kind + "\r\nDTSTART:" + FirstOnset(rule) +
           "\r\nTZOFFSETFROM:" + Offset(from) + "\r\nTZOFFSETTO:" + Offset(to) +
           "\r\nRRULE:FREQ=YEARLY;BYMONTH=" + std::to_string(rule["mon"].get<int>()) +
           ";BYDAY=" + std::to_string(rule["week"].get<int>()) + days[rule["wkday"].get<int>() - 1] +
           "\r\nEND:" + kind + "\r\n";
}

}  // namespace

int LibicalYearShift(int year) {
    int shift = 0;
    // Subtracts whole cycles until the year is at most LibicalLastYear; years already within that
    // limit get a shift of 0.
    while (year - shift > LibicalLastYear) {
        shift += GregorianCycleYears;
    }
    return shift;
}

std::string CalendarZone::VTimezone(const Json& zone) {
    int64_t standard = zone["stdoff"].get<int64_t>();
    std::string text = "BEGIN:VTIMEZONE\r\nTZID:zone\r\n";
    // Only zones with a daylight offset get yearly rules; STANDARD switches from the daylight
    // offset to the standard one, and DAYLIGHT switches the other way.
    if (zone.contains("dayoff")) {
        int64_t daylight = zone["dayoff"].get<int64_t>();
        text += Observance("STANDARD", zone["standard"], daylight, standard);
        text += Observance("DAYLIGHT", zone["daylight"], standard, daylight);
    } else {
        text += "BEGIN:STANDARD\r\nDTSTART:16010101T000000\r\nTZOFFSETFROM:" + Offset(standard) +
                "\r\nTZOFFSETTO:" + Offset(standard) + "\r\nEND:STANDARD\r\n";
    }
    return text + "END:VTIMEZONE\r\n";
}

CalendarZone::CalendarZone(const Json& zone) : zone_(icaltimezone_new()) {
    icalcomponent* component = icalcomponent_new_from_string(VTimezone(zone).c_str());
    // On failure, the parsed component and the new zone are both freed before throwing, because
    // the destructor does not run when a constructor throws.
    if (component == nullptr || icaltimezone_set_component(zone_, component) == 0) {
        if (component != nullptr) {
            icalcomponent_free(component);
        }
        icaltimezone_free(zone_, 1);
        throw std::runtime_error("libical refuses the time zone " + zone["id"].get<std::string>());
    }
}

CalendarZone::~CalendarZone() {
    icaltimezone_free(zone_, 1);
}

int64_t CalendarZone::ToUtc(const CalendarDate& wallClock) const {
    icaltimetype local = icaltime_null_time();
    local.year = wallClock.year;
    // The rules have no year, so a later time is looked up whole calendar cycles earlier.
    local.year -= LibicalYearShift(wallClock.year);
    local.month = wallClock.month;
    local.day = wallClock.day;
    local.hour = wallClock.hour;
    local.minute = wallClock.minute;
    local.second = wallClock.second;
    int isDaylight = 0;
    // The offset, in seconds east of UTC, is looked up at the shifted year but subtracted from the
    // unshifted fields: 08:00 at +3600 gives 07:00 UTC.
    int offset = icaltimezone_get_utc_offset(zone_, &local, &isDaylight);
    return FieldSeconds(wallClock) - offset;
}

ComponentZones::ComponentZones(const Json& timezones) {
    for (const Json& zone : timezones) {
        // A repeated id replaces the earlier zone.
        zones_[zone["id"].get<std::string>()] = std::make_unique<CalendarZone>(zone);
    }
}

int64_t ComponentZones::Instant(const CalendarDate& date, const std::optional<std::string>& zoneId) const {
    // at throws std::out_of_range for an id with no zone; without an id, the fields are read as
    // UTC.
    return zoneId ? zones_.at(*zoneId)->ToUtc(date) : FieldSeconds(date);
}

int64_t ComponentZones::Instant(const Json& dateElement) const {
    std::optional<CalendarDate> date = ParseCalendarDate(dateElement["d"].get<std::string>());
    if (!date) {
        throw std::invalid_argument("not a calendar date: " + dateElement["d"].get<std::string>());
    }
    return Instant(*date, ZoneOf(dateElement));
}

std::optional<std::string> ZoneOf(const Json& dateElement) {
    return dateElement.contains("tz") ? std::optional(dateElement["tz"].get<std::string>()) : std::nullopt;
}

}  // namespace Tarvik::TestServer
