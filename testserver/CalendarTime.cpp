/*
 * Parses the importer's three date forms into CalendarDate, converts civil dates to days and
 * seconds since 1970 and back, and formats instants and days as text. DaysSinceEpoch and
 * FormatInstant are inverse mappings that count in 400-year eras of 146097 days. Weekday and
 * FieldSeconds both build on DaysSinceEpoch, and no function keeps state.
 */
#include "testserver/CalendarTime.h"

#include <cstdio>

namespace Tarvik::TestServer {

namespace {

// Returns true for an empty view, so the length must be checked first; ParseCalendarDate calls it
// only on slices whose length it has already confirmed.
bool Digits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

int Number(std::string_view digits) {
    int value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: 1900 is not a leap year, but 2000 is.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

std::optional<CalendarDate> ParseCalendarDate(std::string_view text) {
    CalendarDate date;
    date.utc = text.ends_with('Z');
    // The trailing Z is stripped first, so "20130304T080000Z" leaves the 15-character body
    // "20130304T080000", which sets timed; "20130304Z" is rejected below because UTC needs a time.
    std::string_view body = date.utc ? text.substr(0, text.size() - 1) : text;
    date.timed = body.size() == 15 && body[8] == 'T' && Digits(body.substr(9));
    if ((body.size() != 8 && !date.timed) || !Digits(body.substr(0, 8)) || (date.utc && !date.timed)) {
        return std::nullopt;
    }
    date.year = Number(body.substr(0, 4));
    date.month = Number(body.substr(4, 2));
    date.day = Number(body.substr(6, 2));
    if (date.timed) {
        date.hour = Number(body.substr(9, 2));
        date.minute = Number(body.substr(11, 2));
        date.second = Number(body.substr(13, 2));
    }
    // Untimed dates keep hour, minute and second at 0, so the time checks pass for them; the day
    // check uses the real month length, rejecting 20230229 but accepting 20240229.
    if (date.year < 1601 || date.year > 4500 || date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > DaysInMonth(date.year, date.month) || date.hour > 23 || date.minute > 59 ||
        date.second > 59) {
        return std::nullopt;
    }
    return date;
}

int64_t DaysSinceEpoch(int year, int month, int day) {
    // Counted in eras of 400 years from 0000-03-01, so that leap days come last in each year.
    int64_t y = month <= 2 ? year - 1 : year;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yearOfEra = y - era * 400;
    // With March as month 0, (153*m+2)/5 gives the days before month m; for 1970-01-01 this yields
    // a day of year of 306, era 4 and a result of 0.
    int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int Weekday(int year, int month, int day) {
    // % yields -6..6 for days before 1970, so adding 11 keeps the sum non-negative: day 0 gives 4
    // and day -1 gives 3, a Wednesday.
    int64_t days = DaysSinceEpoch(year, month, day);
    return static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

int64_t FieldSeconds(const CalendarDate& date) {
    return DaysSinceEpoch(date.year, date.month, date.day) * 86400 + date.hour * 3600 + date.minute * 60 +
           date.second;
}

std::string FormatInstant(int64_t seconds) {
    // Floor division: -1 second gives day -1 and rest 86399, printed as 1969-12-31T23:59:59Z.
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t rest = seconds - days * 86400;
    // Back from days to the civil date, the inverse of DaysSinceEpoch.
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t dayOfEra = z - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t mp = (5 * dayOfYear + 2) / 153;
    int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day,
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    return text;
}

std::string FormatDay(const CalendarDate& date) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

}  // namespace Tarvik::TestServer
