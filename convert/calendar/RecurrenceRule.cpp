#include "convert/calendar/RecurrenceRule.h"

#include <array>
#include <chrono>
#include <string>

#include "base/Error.h"
#include "convert/calendar/CalendarDates.h"
#include "convert/calendar/CalendarTime.h"
#include "runtime/Log.h"

namespace Tarvik::Mail {

namespace {

using Tarvik::Mapi::PatternType;
using Tarvik::Mapi::RecurFrequency;
using Tarvik::Mapi::RecurrencePattern;

enum Kind : int32_t { kDaily = 0, kMonthly = 1, kMonthNth = 2, kWeekly = 3, kYearly = 4, kYearNth = 5 };

int32_t Int(uint32_t value) {
    return static_cast<int32_t>(value);
}

// The month (1-12) a yearly series recurs in: that of its first day.
int32_t MonthOfStart(const RecurrencePattern& p) {
    std::string day = DayTextOfMinutes(p.startDate);
    return std::stoi(day.substr(4, 2));
}

void SetKindAndValues(RecurrenceInfo& r, const RecurrencePattern& p) {
    auto set = [&r](int32_t kind, int32_t p1, int32_t p2, int32_t p3) {
        r.kind = kind;
        r.p1 = p1;
        r.p2 = p2;
        r.p3 = p3;
    };
    bool yearly = p.frequency == RecurFrequency::Yearly;
    switch (p.patternType) {
        case PatternType::Day:
            set(kDaily, Int(p.period / Tarvik::Mapi::kMinutesPerDay), 0, 0);
            break;
        case PatternType::Week:
            // Every weekday is a daily series on those days.
            set(p.frequency == RecurFrequency::Daily ? kDaily : kWeekly, Int(p.period), Int(p.dayOfWeekMask), 0);
            break;
        case PatternType::Month:
        case PatternType::MonthEnd: {
            // A month-end series is on day 31, which every month has as its last day.
            int32_t day = p.patternType == PatternType::MonthEnd ? 31 : Int(p.dayOfMonth);
            if (yearly) {
                set(kYearly, day, MonthOfStart(p), 0);
            } else {
                set(kMonthly, Int(p.period), day, 0);
            }
            break;
        }
        case PatternType::MonthNth:
            if (yearly) {
                set(kYearNth, Int(p.nthWeek), Int(p.dayOfWeekMask), MonthOfStart(p));
            } else {
                set(kMonthNth, Int(p.period), Int(p.nthWeek), Int(p.dayOfWeekMask));
            }
            break;
        default:
            throw tvk::Error(tvk::ErrorKind::Conversion,
                             std::string("a series of the ") + Tarvik::Mapi::PatternTypeName(p.patternType) +
                                 " pattern cannot be sent as a rule");
    }
}

// Whether the blob's end type can be trusted: only for the pattern types whose end type sits where
// the server's reader of old expected it; the others end on the pattern's end date.
bool EndTypeIsReadable(PatternType type) {
    return type == PatternType::Day || type == PatternType::Week || type == PatternType::Month ||
           type == PatternType::MonthNth;
}

void SetEnd(RecurrenceInfo& r, const RecurrencePattern& p, const std::optional<TzInfo>& zone) {
    if (p.endType == Tarvik::Mapi::EndType::Never || p.endDate == Tarvik::Mapi::kNoEndDate) {
        return;
    }
    if (p.endType == Tarvik::Mapi::EndType::AfterOccurrences && EndTypeIsReadable(p.patternType)) {
        r.endValue = p.occurrenceCount;
        return;
    }
    r.endsOnDate = true;
    r.untilDay = DayTextOfMinutes(p.endDate);
    r.endValue = MachineDateFromZoneMinutes(p.endDate, zone).date;
}

constexpr std::array<const char*, 7> kDays{"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

void AppendByDay(Xml::Node rule, int32_t mask) {
    if (mask == 0) {
        return;
    }
    Xml::Node byday = rule.AppendElement("byday");
    for (size_t bit = 0; bit < kDays.size(); ++bit) {
        if ((mask & (1 << bit)) != 0) {
            byday.AppendElement("wkday").SetAttribute("day", kDays[bit]);
        }
    }
}

void AppendValue(Xml::Node rule, const char* element, const char* attribute, int32_t value) {
    rule.AppendElement(element).SetAttribute(attribute, std::to_string(value));
}

// Outlook's fifth instance means the last one; a rule's position 5 would mean the fifth, which
// months with four such weekdays lack, so those occurrences would vanish on the server.
void AppendPosition(Xml::Node rule, int32_t nth) {
    AppendValue(rule, "bysetpos", "poslist", nth == 5 ? -1 : nth);
}

// Outlook puts a day of the month that a month lacks on that month's last day (the 31st of April is
// the 30th, the 29th of February in other years the 28th); a rule's day 31 would skip the shorter
// months on the server, so such a day is sent as the last day (-1). Days 29 and 30 of a monthly
// series stay as they are: February alone lacks them, and one day of the month cannot say "the
// 30th, or the last day of a shorter month".
void AppendMonthDay(Xml::Node rule, int32_t day, int32_t month) {
    constexpr int32_t kLastDay = -1;
    constexpr int32_t kFebruary = 2;
    bool lastDay = day >= 31 || (month == kFebruary && day >= 29);
    AppendValue(rule, "bymonthday", "modaylist", lastDay ? kLastDay : day);
}

// A series every other week (or more) counts its weeks from the item's first day of the week; the
// server counts from Monday unless told, so a series on Sunday and Monday every other week would fall
// into other weeks there.
void AppendWeekStart(Xml::Node rule, const RecurrenceInfo& r) {
    constexpr int32_t kMonday = 1;
    if (r.p1 > 1 && r.firstDayOfWeek != kMonday) {
        rule.AppendElement("wkst").SetAttribute("day", kDays[static_cast<size_t>(r.firstDayOfWeek)]);
    }
}

void AppendPattern(Xml::Node rule, const RecurrenceInfo& r) {
    switch (r.kind) {
        case kDaily:
        case kWeekly:
            AppendValue(rule, "interval", "ival", r.p1);
            AppendByDay(rule, r.p2);
            if (r.kind == kWeekly) {
                AppendWeekStart(rule, r);
            }
            break;
        case kMonthly:
            AppendValue(rule, "interval", "ival", r.p1);
            AppendMonthDay(rule, r.p2, 0);
            break;
        case kMonthNth:
            AppendValue(rule, "interval", "ival", r.p1);
            AppendByDay(rule, r.p3);
            AppendPosition(rule, r.p2);
            break;
        case kYearly:
            AppendMonthDay(rule, r.p1, r.p2);
            AppendValue(rule, "bymonth", "molist", r.p2);
            break;
        default:
            AppendByDay(rule, r.p2);
            AppendValue(rule, "bymonth", "molist", r.p3);
            AppendPosition(rule, r.p1);
            break;
    }
}

const char* Frequency(int32_t kind) {
    switch (kind) {
        case kDaily:
            return "DAI";
        case kMonthly:
        case kMonthNth:
            return "MON";
        case kWeekly:
            return "WEE";
        default:
            return "YEA";
    }
}

// Days from the first to the last of `count` occurrences, roughly: enough for the reminder decision.
double EstimatedSpanDays(const RecurrenceInfo& r, double count) {
    switch (r.kind) {
        case kDaily:
            return (count - 1) * r.p1;
        case kWeekly:
            return (count - 1) * r.p1 * 7;
        case kMonthly:
        case kMonthNth:
            return (count - 1) * r.p1 * 31;
        default:
            return (count - 1) * 365;
    }
}

double AppendEnd(Xml::Node rule, const RecurrenceInfo& r, const Comp& c) {
    if (r.endsOnDate) {
        rule.AppendElement("until").SetAttribute("d", r.untilDay);
        LogLine("INTERNAL(WithEndDate):END DATE TIME: %s",
                FormatCalendarDate(r.endValue, std::nullopt, true).c_str());
        return r.endValue;
    }
    if (r.endValue == 0) {
        return kNeverEnds;
    }
    rule.AppendElement("count").SetAttribute("num", std::to_string(static_cast<int64_t>(r.endValue)));
    double end = c.start.date + EstimatedSpanDays(r, r.endValue);
    LogLine("INTERNAL(WithOccurrenceCount):START TIME: %s          END DATE TIME: %s",
            FormatCalendarDate(c.start.date, std::nullopt, true, c.start.fold).c_str(),
            FormatCalendarDate(end, std::nullopt, true).c_str());
    return end;
}

}  // namespace

RecurrenceInfo RecurrenceFromPattern(const RecurrencePattern& pattern, const std::optional<TzInfo>& zone) {
    if (!Tarvik::Mapi::IsGregorianCalendar(pattern.calendarType)) {
        throw tvk::Error(tvk::ErrorKind::Conversion,
                         std::string("a series of the ") +
                             Tarvik::Mapi::CalendarTypeName(pattern.calendarType) +
                             " calendar cannot be sent as a rule");
    }
    RecurrenceInfo r;
    SetKindAndValues(r, pattern);
    r.firstDayOfWeek = Int(pattern.firstDayOfWeek % 7);
    SetEnd(r, pattern, zone);
    return r;
}

double BuildRecur(Xml::Node inv, const Comp& c) {
    if (!c.isRecurring) {
        return kNoRule;
    }
    Xml::Node add = inv.AppendElement("recur").AppendElement("add");
    double result = kNeverEnds;
    for (const RecurrenceInfo& r : c.recurrence) {
        Xml::Node rule = add.AppendElement("rule");
        rule.SetAttribute("freq", Frequency(r.kind));
        AppendPattern(rule, r);
        result = AppendEnd(rule, r, c);
    }
    return result;
}

}  // namespace Tarvik::Mail
