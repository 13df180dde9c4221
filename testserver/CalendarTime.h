#pragma once
// The dates of calendar requests, as the importer writes them: "yyyyMMdd" (a day),
// "yyyyMMddTHHmmss" (a wall-clock time of the zone named beside it) and "yyyyMMddTHHmmssZ" (UTC);
// and the text forms of instants and days in the dump.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tarvik::TestServer {

struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool timed = false;  // has a time of day
    bool utc = false;    // the time is UTC ("Z")
};

// The date, or nothing when the text has none of the three forms or names no real day and time.
// Years run from 1601 to 4500, the range of the importer's dates.
std::optional<CalendarDate> ParseCalendarDate(std::string_view text);

// Days since 1970-01-01 of a day of the proleptic Gregorian calendar.
int64_t DaysSinceEpoch(int year, int month, int day);
// 0 for Sunday to 6 for Saturday.
int Weekday(int year, int month, int day);
// The date's fields read as UTC, in seconds since 1970 (so wall-clock times compare and add).
int64_t FieldSeconds(const CalendarDate& date);

// "2013-03-04T08:00:00Z" for seconds since 1970.
std::string FormatInstant(int64_t seconds);
// "2013-03-04" for the day of a date.
std::string FormatDay(const CalendarDate& date);

}  // namespace Tarvik::TestServer
