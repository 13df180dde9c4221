/*
 * Turns the JSON "recurrence" of a described item into a RecurrencePattern and checks days against
 * that series. ParseRecurrence fills the pattern in a fixed order. SetKind sets the frequency,
 * pattern type, period and day fields from the start. The first day of the week comes next,
 * because FirstDateTime reads it together with the type, period and start. SetEnd then expands the
 * occurrences with OccurrenceDates to fill in the count and end date. Every failure throws
 * pst::Error through FailRecurrence, prefixed "description: recurrence:". RequireOccurrence
 * expands the same series and looks a day up by binary search.
 */
#include "tools/RecurrenceDescription.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "mapi/objectmodel/RecurrenceInstances.h"
#include "pst/Error.h"
#include "tools/CalendarTimes.h"

namespace pstgen {

using namespace Tarvik::Mapi;
using nlohmann::json;
namespace chrono = std::chrono;

namespace {

constexpr uint32_t kMinutesPerWeek = 7 * kMinutesPerDay;
// Bits 1 to 5 in DayMask's bit order (bit i for kDayNames[i]), which are MO to FR.
constexpr uint32_t kWeekdaysMask = 0x3E;
// The value "last" maps to, and also the upper bound NthWeek accepts.
constexpr uint32_t kLastWeek = 5;
// Outlook's occurrence count of a series without end.
constexpr uint32_t kNeverEndingCount = 10;
// Enough occurrences to find any described date of a series.
constexpr size_t kOccurrenceLimit = 200000;
// An index here is both the bit number in a day mask and chrono's c_encoding of the weekday, with
// Sunday as 0.
constexpr const char* kDayNames[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

[[noreturn]] void FailRecurrence(const std::string& what) {
    throw pst::Error("description: recurrence: " + what);
}

// The pattern's minutes are counted from 1601-01-01; integer division drops the time of day, so 3
// * 1440 + 30 minutes lands on the fourth day.
chrono::sys_days ToSysDay(BlobMinutes minutes) {
    return chrono::sys_days{chrono::year{1601} / chrono::January / 1} +
           chrono::days{minutes / kMinutesPerDay};
}

// Only the first two letters are compared, case-insensitively, so "friday", "Fr" and "FRI" all
// give 5. A name shorter than two letters or with no match throws.
uint32_t DayIndex(const std::string& name) {
    for (uint32_t i = 0; i < 7; ++i) {
        if (name.size() >= 2 && std::toupper(static_cast<unsigned char>(name[0])) == kDayNames[i][0] &&
            std::toupper(static_cast<unsigned char>(name[1])) == kDayNames[i][1]) {
            return i;
        }
    }
    FailRecurrence("unknown weekday " + name);
}

// Without "days" the mask holds only the start's weekday: a Wednesday start has c_encoding 3 and
// gives 0x08. A day listed twice sets the same bit again.
uint32_t DayMask(const json& r, BlobMinutes startDay) {
    if (!r.contains("days")) {
        return 1u << chrono::weekday{ToSysDay(startDay)}.c_encoding();
    }
    uint32_t mask = 0;
    for (const json& day : r["days"]) {
        mask |= 1u << DayIndex(day.get<std::string>());
    }
    return mask;
}

// "week" defaults to 1 and "last" becomes 5. A number outside 1..5 throws pst::Error. Any other
// string makes get<uint32_t> throw the json library's type error instead.
uint32_t NthWeek(const json& r) {
    const json week = r.value("week", json(1));
    uint32_t nth = week == "last" ? kLastWeek : week.get<uint32_t>();
    if (nth < 1 || nth > kLastWeek) {
        FailRecurrence(fmt::format("week {} (1-4 or \"last\")", week.dump()));
    }
    return nth;
}

void SetType(RecurrencePattern& p, RecurFrequency frequency, PatternType type, uint32_t period) {
    p.frequency = frequency;
    p.patternType = type;
    p.period = period;
}

// The period's unit depends on the type: minutes for Day (interval * 1440), weeks for Week, and
// months for Month and MonthNth, so "yearly" with interval 2 gives 24. "weekdays" ignores the
// interval and always has period 1.
void SetKind(RecurrencePattern& p, const std::string& kind, uint32_t interval, const json& r) {
    if (kind == "daily") {
        SetType(p, RecurFrequency::Daily, PatternType::Day, interval * kMinutesPerDay);
    } else if (kind == "weekdays") {
        SetType(p, RecurFrequency::Daily, PatternType::Week, 1);
        p.dayOfWeekMask = kWeekdaysMask;
    } else if (kind == "weekly") {
        SetType(p, RecurFrequency::Weekly, PatternType::Week, interval);
    } else if (kind == "monthly" || kind == "monthly-nth") {
        SetType(p, RecurFrequency::Monthly, kind == "monthly" ? PatternType::Month : PatternType::MonthNth,
                interval);
    } else if (kind == "yearly" || kind == "yearly-nth") {
        SetType(p, RecurFrequency::Yearly, kind == "yearly" ? PatternType::Month : PatternType::MonthNth,
                interval * 12);
    } else {
        FailRecurrence("unknown pattern \"" + kind +
                       "\" (daily, weekdays, weekly, monthly, monthly-nth, yearly, yearly-nth)");
    }
    // An interval of 0 gives period 0. The check also keeps FirstDateTime from taking a modulo by
    // zero.
    if (p.period == 0) {
        FailRecurrence("an interval of 0");
    }
    // "weekdays" has already set its mask, so only the other Week and MonthNth kinds read "days".
    if ((p.patternType == PatternType::Week || p.patternType == PatternType::MonthNth) &&
        p.dayOfWeekMask == 0) {
        p.dayOfWeekMask = DayMask(r, p.startDate);
    }
    // "day" defaults to the start's day of the month.
    if (p.patternType == PatternType::Month) {
        p.dayOfMonth =
            r.value("day", static_cast<unsigned>(chrono::year_month_day{ToSysDay(p.startDate)}.day()));
    }
    if (p.patternType == PatternType::MonthNth) {
        p.nthWeek = NthWeek(r);
    }
}

// What MS-OXOCAL defines FirstDateTime as: where the first period containing the start begins,
// counted from 1601 modulo the period.
BlobMinutes FirstDateTime(const RecurrencePattern& p) {
    switch (p.patternType) {
        case PatternType::Day:
            // For example, an every-2-days series has period 2880; a start at minute 4320 gives
            // 4320 % 2880 = 1440.
            return p.startDate % p.period;
        case PatternType::Week: {
            // Counts the days back to the first day of the week; +7 keeps the unsigned sum from
            // wrapping. A Wednesday start (3) with a Monday week start (1) gives (3 + 7 - 1) % 7 =
            // 2.
            unsigned intoWeek =
                (chrono::weekday{ToSysDay(p.startDate)}.c_encoding() + 7 - p.firstDayOfWeek) % 7;
            // The period is in weeks, so it is converted to minutes: a two-week period gives
            // 20160.
            return (p.startDate - intoWeek * kMinutesPerDay) % (p.period * kMinutesPerWeek);
        }
        // Both Month and MonthNth land here, and only the start's month counts, not its day. A
        // start 14 months after January 1601 with a yearly period of 12 keeps 14 % 12 = 2 months.
        default: {
            chrono::year_month_day start{ToSysDay(p.startDate)};
            int months =
                (static_cast<int>(start.year()) - 1601) * 12 + static_cast<int>(unsigned{start.month()}) - 1;
            auto first = chrono::sys_days{chrono::year{1601} / chrono::January / 1} +
                         chrono::months{months % p.period};
            // The months are added as chrono::months durations, then floored to whole days before
            // being turned into minutes.
            auto day = chrono::floor<chrono::days>(first) -
                       chrono::sys_days{chrono::year{1601} / chrono::January / 1};
            return static_cast<BlobMinutes>(day.count()) * kMinutesPerDay;
        }
    }
}

// "count" takes precedence over "until". A series with neither returns early with the fixed count
// and kNoEndDate, without expanding.
void SetEnd(RecurrencePattern& p, const json& r) {
    if (r.contains("count")) {
        p.endType = EndType::AfterOccurrences;
        p.occurrenceCount = r["count"].get<uint32_t>();
        if (p.occurrenceCount == 0) {
            FailRecurrence("a count of 0");
        }
    } else if (r.contains("until")) {
        p.endType = EndType::AfterDate;
        p.endDate = ParseDay(r["until"].get<std::string>());
    } else {
        p.endType = EndType::Never;
        p.occurrenceCount = kNeverEndingCount;
        p.endDate = kNoEndDate;
        return;
    }
    // After expansion the stored count and end date are replaced by the real ones. With "count":
    // 3, the end date becomes the third date; with "until", the count becomes the number of dates
    // up to that day.
    std::vector<BlobMinutes> dates = OccurrenceDates(p, kOccurrenceLimit);
    // A result that fills the limit exactly is treated as too many occurrences.
    if (dates.empty() || dates.size() == kOccurrenceLimit) {
        FailRecurrence("the series has no occurrence, or too many");
    }
    p.occurrenceCount = static_cast<uint32_t>(dates.size());
    p.endDate = dates.back();
}

}  // namespace

RecurrencePattern ParseRecurrence(const json& r, BlobMinutes startDay) {
    RecurrencePattern p;
    p.startDate = startDay;
    // A missing "pattern" becomes an empty string and fails as an unknown pattern. "interval"
    // defaults to 1.
    SetKind(p, r.value("pattern", std::string()), r.value("interval", 1u), r);
    p.firstDayOfWeek = DayIndex(r.value("first_day_of_week", std::string("SU")));
    p.firstDateTime = FirstDateTime(p);
    // SetEnd must run after firstDateTime is set, since OccurrenceDates expands from the filled-in
    // pattern.
    SetEnd(p, r);
    // A start whose date differs from the pattern's first expanded date is refused, so the series
    // always starts on its first occurrence.
    if (OccurrenceDates(p, 1).front() != startDay) {
        FailRecurrence("the start is not the first occurrence of the pattern");
    }
    return p;
}

void RequireOccurrence(const RecurrencePattern& pattern, BlobMinutes day) {
    // std::binary_search needs the dates in ascending order. A day beyond the limit of expanded
    // dates is not found.
    std::vector<BlobMinutes> dates = OccurrenceDates(pattern, kOccurrenceLimit);
    if (!std::binary_search(dates.begin(), dates.end(), day)) {
        chrono::year_month_day date{ToSysDay(day)};
        FailRecurrence(fmt::format("{:04}-{:02}-{:02} is not an occurrence of the series",
                                   static_cast<int>(date.year()), unsigned{date.month()},
                                   unsigned{date.day()}));
    }
}

}  // namespace pstgen
