/*
 * Writes a recurring series as iCalendar text and expands it with libical, and separately expands
 * the same series straight from the blob, so a test can compare the two lists of UTC starts.
 * SeriesOfItem takes the pattern and zone from an appointment, or only the pattern from a task.
 * SeriesAsICalendar emits a VTIMEZONE named "Series zone", a DTSTART in that zone, the RRULE from
 * Rule and one EXDATE per deleted date. LibicalOccurrences parses that text and expands it, and
 * BlobOccurrences walks OccurrenceDates; both drop the dates from DeletedDates after applying the
 * same limit.
 */
#include "tests/mapi/objectmodel/IcalWitness.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <set>
#include <stdexcept>

#include <fmt/format.h>
#include <libical/ical.h>

#include "convert/calendar/TzInfo.h"
#include "mapi/objectmodel/AppointmentItem.h"
#include "mapi/objectmodel/ExceptionList.h"
#include "mapi/objectmodel/RecurrenceInstances.h"
#include "mapi/objectmodel/TaskItem.h"

namespace Tarvik::Mapi::Testing {

namespace {

constexpr int64_t kSeconds1601To1970 = 11644473600;
constexpr const char* kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
constexpr uint32_t kLastWeek = 5;
// Days of the month every month has: later ones are written as "the last of these days".
constexpr uint32_t kShortestMonth = 28;

// Turns blob minutes since 1601 into local wall-clock seconds counted from 1970; the result is
// local time, not UTC.
Mail::LocalSeconds Local(BlobMinutes minutes) {
    return int64_t{minutes} * 60 - kSeconds1601To1970;
}

// gmtime_r only splits the seconds into fields, so the text shows local time unchanged and carries
// no "Z".
std::string IcalDateTime(Mail::LocalSeconds local) {
    time_t t = static_cast<time_t>(local);
    struct tm tm {};
    gmtime_r(&t, &tm);
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Minutes east become an iCalendar offset: -300 gives "-0500" and 90 gives "+0130".
std::string Offset(int32_t minutesEast) {
    int32_t a = std::abs(minutesEast);
    return fmt::format("{}{:02}{:02}", minutesEast < 0 ? '-' : '+', a / 60, a % 60);
}

// Lists the set bits from Sunday: mask 0x0A gives "MO,WE".
std::string DayList(uint32_t mask) {
    std::string out;
    for (uint32_t i = 0; i < 7; ++i) {
        if (mask >> i & 1) {
            out += (out.empty() ? "" : ",") + std::string(kDays[i]);
        }
    }
    return out;
}

// One STANDARD or DAYLIGHT part: the change at `rule`'s local time, from one offset to the other.
std::string ZonePart(const char* kind, const Mail::RuleTime& rule, int32_t from, int32_t to) {
    std::string text =
        fmt::format("BEGIN:{}\r\nDTSTART:19700101T{:02}{:02}00\r\nTZOFFSETFROM:{}\r\nTZOFFSETTO:{}\r\n", kind,
                    rule.hour, rule.minute, Offset(from), Offset(to));
    // A rule with month 0 has no yearly change, so the part gets no RRULE and stays a fixed
    // offset; a rule day of 5 or more becomes -1, the last such weekday of the month.
    if (rule.month != 0) {
        text += fmt::format("RRULE:FREQ=YEARLY;BYMONTH={};BYDAY={}{}\r\n", rule.month,
                            rule.day >= static_cast<int>(kLastWeek) ? -1 : rule.day, kDays[rule.dayOfWeek]);
    }
    return text + fmt::format("END:{}\r\n", kind);
}

std::string Vtimezone(const Mail::WindowsZone& z) {
    // Windows biases count minutes west, so they are negated into offsets east: bias -60 with
    // standardBias 0 and daylightBias -60 gives +0100 and +0200.
    int32_t standard = -(z.bias + z.standardBias);
    int32_t daylight = -(z.bias + z.daylightBias);
    std::string text = "BEGIN:VTIMEZONE\r\nTZID:Series zone\r\n";
    // Without a standard date the zone has one fixed STANDARD part, which for an all-zero zone is
    // +0000; otherwise the STANDARD part runs from the daylight offset to the standard one and the
    // DAYLIGHT part the other way.
    if (z.standardDate.month == 0) {
        text += ZonePart("STANDARD", {}, standard, standard);
    } else {
        text += ZonePart("STANDARD", z.standardDate, daylight, standard);
        text += ZonePart("DAYLIGHT", z.daylightDate, standard, daylight);
    }
    return text + "END:VTIMEZONE\r\n";
}

// Outlook moves a day of the month that a month lacks to its last day: the last of the days from the
// 28th to it.
std::string MonthDay(uint32_t day) {
    // Day 31 gives "BYMONTHDAY=28,29,30,31;BYSETPOS=-1", which picks the last of those days a
    // month has: the 28th in a short February and the 30th in April.
    if (day <= kShortestMonth) {
        return fmt::format("BYMONTHDAY={}", day);
    }
    std::string days;
    for (uint32_t d = kShortestMonth; d <= day; ++d) {
        days += fmt::format("{}{}", d == kShortestMonth ? "" : ",", d);
    }
    return "BYMONTHDAY=" + days + ";BYSETPOS=-1";
}

std::string Rule(const AppointmentRecurrencePattern& r, const Mail::WindowsZone& zone) {
    const RecurrencePattern& p = r.pattern;
    std::string rule;
    switch (p.patternType) {
        case PatternType::Day:
            // Day patterns store their period in minutes, while the other types store it in weeks
            // or months.
            rule = fmt::format("FREQ=DAILY;INTERVAL={}", p.period / kMinutesPerDay);
            break;
        case PatternType::Week:
            rule = fmt::format("FREQ=WEEKLY;INTERVAL={};BYDAY={};WKST={}", p.period, DayList(p.dayOfWeekMask),
                               kDays[p.firstDayOfWeek % 7]);
            break;
        case PatternType::MonthNth:  // yearly patterns are every 12 months
            rule = fmt::format("FREQ=MONTHLY;INTERVAL={};BYDAY={};BYSETPOS={}", p.period,
                               DayList(p.dayOfWeekMask),
                               p.nthWeek >= kLastWeek ? -1 : static_cast<int>(p.nthWeek));
            break;
        case PatternType::MonthEnd:
            rule = fmt::format("FREQ=MONTHLY;INTERVAL={};BYMONTHDAY=-1", p.period);
            break;
        case PatternType::Month:
            rule = fmt::format("FREQ=MONTHLY;INTERVAL={};{}", p.period, MonthDay(p.dayOfMonth));
            break;
        // Any other pattern type has no rule here and throws invalid_argument.
        default:
            throw std::invalid_argument("no iCalendar rule for a Hijri pattern");
    }
    if (p.endType == EndType::AfterOccurrences) {
        rule += fmt::format(";COUNT={}", p.occurrenceCount);
    } else if (p.endType == EndType::AfterDate) {
        // UNTIL is the last date at the series' start time, converted to UTC so it can carry "Z".
        Mail::UtcSeconds until = Mail::ZoneLocalToUtc(zone, Local(p.endDate + r.startTimeOffset));
        rule += ";UNTIL=" + IcalDateTime(until) + "Z";
    }
    return rule;
}

// BlobOccurrences binary-searches this list, so it relies on ExceptionList giving deleted dates in
// ascending order.
std::vector<BlobMinutes> DeletedDates(const AppointmentRecurrencePattern& r) {
    std::vector<BlobMinutes> deleted;
    for (const OccurrenceException& e : ExceptionList(r)) {
        if (e.deleted) {
            deleted.push_back(e.originalDate);
        }
    }
    return deleted;
}

struct CalendarDeleter {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
struct ZoneDeleter {
    // The 1 frees the icaltimezone object itself as well as its data.
    void operator()(icaltimezone* z) const { icaltimezone_free(z, 1); }
};
struct IteratorDeleter {
    void operator()(icalrecur_iterator* i) const { icalrecur_iterator_free(i); }
};

}  // namespace

// Any class other than "IPM.Appointment" is read as a task; a task's series keeps its pattern and
// takes the default start offset and zone.
std::optional<Series> SeriesOfItem(IMessage& message, const std::string& messageClass) {
    if (messageClass == "IPM.Appointment") {
        AppointmentItem item = ReadAppointmentItem(message);
        std::optional<AppointmentRecurrencePattern> recurrence = item.Recurrence();
        if (!recurrence) {
            return std::nullopt;
        }
        // An appointment without a zone struct gets a value-initialized zone.
        Mail::WindowsZone zone =
            item.timeZoneStruct
                ? Mail::ToWindowsZone(Mail::ReadTzInfo(*item.timeZoneStruct, item.timeZoneDescription))
                : Mail::WindowsZone{};
        return Series{*recurrence, zone};
    }
    std::optional<RecurrencePattern> pattern = ReadTaskItem(message).Recurrence();
    if (!pattern) {
        return std::nullopt;
    }
    Series series;
    series.recurrence.pattern = *pattern;
    return series;
}

std::string SeriesAsICalendar(const AppointmentRecurrencePattern& r, const Mail::WindowsZone& zone) {
    std::string text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tvkimport tests//witness//EN\r\n" + Vtimezone(zone);
    // UID and DTSTAMP are fixed texts; they are required in a VEVENT and do not affect the
    // expansion.
    text += "BEGIN:VEVENT\r\nUID:series@witness\r\nDTSTAMP:20240101T000000Z\r\n";
    text +=
        "DTSTART;TZID=Series zone:" + IcalDateTime(Local(r.pattern.startDate + r.startTimeOffset)) + "\r\n";
    text += "RRULE:" + Rule(r, zone) + "\r\n";
    for (BlobMinutes date : DeletedDates(r)) {
        // Each EXDATE uses the start's time of day and zone, so its text equals that of the
        // expanded occurrence it excludes.
        text += "EXDATE;TZID=Series zone:" + IcalDateTime(Local(date + r.startTimeOffset)) + "\r\n";
    }
    return text + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

std::vector<int64_t> LibicalOccurrences(const AppointmentRecurrencePattern& r, const Mail::WindowsZone& zone,
                                        size_t limit) {
    std::string text = SeriesAsICalendar(r, zone);
    std::unique_ptr<icalcomponent, CalendarDeleter> calendar(icalparser_parse_string(text.c_str()));
    if (!calendar) {
        throw std::runtime_error("libical does not parse " + text);
    }
    // The VTIMEZONE is cloned into a separate icaltimezone, which the conversion of each
    // occurrence to UTC needs.
    std::unique_ptr<icaltimezone, ZoneDeleter> tz(icaltimezone_new());
    icaltimezone_set_component(tz.get(), icalcomponent_new_clone(icalcomponent_get_first_component(
                                             calendar.get(), ICAL_VTIMEZONE_COMPONENT)));
    icalcomponent* event = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
    std::set<std::string> excluded;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
        excluded.insert(icaltime_as_ical_string(icalproperty_get_exdate(p)));
    }
    icalproperty* rrule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
    icaltimetype start =
        icalproperty_get_dtstart(icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY));
    std::unique_ptr<icalrecur_iterator, IteratorDeleter> it(
        icalrecur_iterator_new(icalproperty_get_rrule(rrule), start));
    if (!it) {
        throw std::runtime_error("libical cannot expand " + text);
    }
    std::vector<int64_t> starts;
    // `limit` counts expanded occurrences, excluded ones included, just as BlobOccurrences limits
    // OccurrenceDates before removing deleted dates, so both lists cover the same span of the
    // series.
    for (size_t i = 0; i < limit; ++i) {
        icaltimetype next = icalrecur_iterator_next(it.get());
        if (icaltime_is_null_time(next)) {
            break;
        }
        // Occurrences are matched to EXDATEs by their iCalendar text.
        if (!excluded.contains(icaltime_as_ical_string(next))) {
            starts.push_back(icaltime_as_timet_with_zone(next, tz.get()));
        }
    }
    return starts;
}

std::vector<int64_t> BlobOccurrences(const AppointmentRecurrencePattern& r, const Mail::WindowsZone& zone,
                                     size_t limit) {
    std::vector<BlobMinutes> deleted = DeletedDates(r);
    std::vector<int64_t> starts;
    // Each remaining date at startTimeOffset is converted from local time in the zone to UTC
    // seconds.
    for (BlobMinutes date : OccurrenceDates(r.pattern, limit)) {
        if (!std::binary_search(deleted.begin(), deleted.end(), date)) {
            starts.push_back(Mail::ZoneLocalToUtc(zone, Local(date + r.startTimeOffset)));
        }
    }
    return starts;
}

}  // namespace Tarvik::Mapi::Testing
