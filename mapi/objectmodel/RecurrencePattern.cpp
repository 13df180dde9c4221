/*
 * Parses a recurrence pattern blob field by field through a BlobCursor, in the blob's fixed order,
 * and throws a RecurrenceBlobError that names a field as soon as that field is out of range.
 * ReadRecurrencePattern drives the read, and small readers check single fields. Some checks depend
 * on fields read earlier: the pattern type is checked against the frequency, the period against
 * the pattern type, and the pattern type decides which specific fields follow. The calendar table
 * also backs the name lookup and the Gregorian-days lookup that the occurrence expander consults
 * before it expands a pattern.
 */
#include "mapi/objectmodel/RecurrencePattern.h"

#include <fmt/format.h>

#include "mapi/objectmodel/BlobCursor.h"
#include "mapi/objectmodel/RecurrenceBlobError.h"

namespace Tarvik::Mapi {

namespace {

// Both ReaderVersion and WriterVersion must equal this, and any other value stops the read.
constexpr uint16_t kPatternVersion = 0x3004;
// An EndType field that holds this value is read as Never, although it lies outside the enum's
// range.
constexpr uint32_t kNeverEndAlternative = 0xFFFFFFFF;
// Bits 0-6 stand for one weekday each, so a mask with any higher bit set is rejected.
constexpr uint32_t kAllDaysMask = 0x7F;

struct CalendarTypeEntry {
    uint16_t value;
    const char* name;
    bool gregorianDays;  // same days and months as Gregorian, whatever the year numbering
};

// Lookup is a linear search by value. Values missing from the table, such as 0x0D, are unknown
// calendars, and ReadRecurrencePattern rejects them.
constexpr CalendarTypeEntry kCalendarTypes[] = {
    {0x00, "default", true},
    {0x01, "Gregorian", true},
    {0x02, "Gregorian (US)", true},
    {0x03, "Japanese emperor era", true},
    {0x04, "Taiwan", true},
    {0x05, "Korean Tangun era", true},
    {0x06, "Hijri", false},
    {0x07, "Thai", true},
    {0x08, "Hebrew lunar", false},
    {0x09, "Gregorian (Middle East French)", true},
    {0x0A, "Gregorian (Arabic)", true},
    {0x0B, "Gregorian (transliterated English)", true},
    {0x0C, "Gregorian (transliterated French)", true},
    {0x0E, "Japanese lunar", false},
    {0x0F, "Chinese lunar", false},
    {0x10, "Saka", false},
    {0x11, "Chinese lunar (zodiac)", false},
    {0x12, "Korean lunar (zodiac)", false},
    {0x13, "Japanese lunar (rokuyou)", false},
    {0x14, "Korean lunar", false},
    {0x17, "Umm al-Qura", false},
};

// Returns a pointer into the static table, valid for the program's whole run, or nullptr when the
// value is not listed.
const CalendarTypeEntry* FindCalendarType(uint16_t value) {
    for (const auto& entry : kCalendarTypes) {
        if (entry.value == value) {
            return &entry;
        }
    }
    return nullptr;
}

// Casts first and then switches, so any uint16_t outside the eight enumerators falls through to
// false instead of being taken as a pattern type.
bool IsKnownPatternType(uint16_t value) {
    switch (static_cast<PatternType>(value)) {
        case PatternType::Day:
        case PatternType::Week:
        case PatternType::Month:
        case PatternType::MonthNth:
        case PatternType::MonthEnd:
        case PatternType::HjMonth:
        case PatternType::HjMonthNth:
        case PatternType::HjMonthEnd:
            return true;
    }
    return false;
}

// Which pattern types MS-OXOCAL allows with each frequency ("every weekday" is Daily with Week).
bool FrequencyAllowsPattern(RecurFrequency frequency, PatternType type) {
    // Monthly and Yearly accept the same types and reject Day and Week. A frequency outside the
    // four falls through to false.
    switch (frequency) {
        case RecurFrequency::Daily:
            return type == PatternType::Day || type == PatternType::Week;
        case RecurFrequency::Weekly:
            return type == PatternType::Week;
        case RecurFrequency::Monthly:
        case RecurFrequency::Yearly:
            return type != PatternType::Day && type != PatternType::Week;
    }
    return false;
}

RecurFrequency ReadFrequency(BlobCursor& cursor) {
    uint16_t value = cursor.U16("RecurFrequency");
    // The four frequencies are consecutive values, so one range check between Daily and Yearly
    // covers them all.
    if (value < static_cast<uint16_t>(RecurFrequency::Daily) || value > static_cast<uint16_t>(RecurFrequency::Yearly)) {
        throw RecurrenceBlobError(fmt::format("RecurFrequency 0x{:04X} is unknown", value));
    }
    return static_cast<RecurFrequency>(value);
}

PatternType ReadPatternType(BlobCursor& cursor, RecurFrequency frequency) {
    uint16_t value = cursor.U16("PatternType");
    if (!IsKnownPatternType(value)) {
        throw RecurrenceBlobError(fmt::format("PatternType 0x{:04X} is unknown", value));
    }
    auto type = static_cast<PatternType>(value);
    // The type must be known before it can be checked against the frequency and named in the
    // mismatch message.
    if (!FrequencyAllowsPattern(frequency, type)) {
        throw RecurrenceBlobError(fmt::format("PatternType {} does not go with RecurFrequency 0x{:04X}",
                                              PatternTypeName(type), static_cast<uint16_t>(frequency)));
    }
    return type;
}

// Must run after patternType is set. A Day period counts minutes and must be whole days, so 2880
// means every second day and 2000 is rejected. The other types count weeks or months and only need
// a non-zero period.
void CheckPeriod(const RecurrencePattern& p) {
    if (p.period == 0) {
        throw RecurrenceBlobError("Period is 0");
    }
    if (p.patternType == PatternType::Day && p.period % kMinutesPerDay != 0) {
        throw RecurrenceBlobError(fmt::format("Period {} of a daily pattern is not whole days", p.period));
    }
}

uint32_t ReadDayOfWeekMask(BlobCursor& cursor) {
    uint32_t mask = cursor.U32("PatternTypeSpecific day-of-week mask");
    // Zero is rejected as well, so a Week or MonthNth pattern that was read always names at least
    // one day.
    if (mask == 0 || (mask & ~kAllDaysMask) != 0) {
        throw RecurrenceBlobError(fmt::format("day-of-week mask 0x{:X} is not a set of days", mask));
    }
    return mask;
}

uint32_t ReadDayOfMonth(BlobCursor& cursor) {
    uint32_t day = cursor.U32("PatternTypeSpecific day of month");
    // Accepts 31 for every month; DayInMonth clamps it to the month's last day, so 31 in April
    // gives April 30.
    if (day < 1 || day > 31) {
        throw RecurrenceBlobError(fmt::format("day of month {} is out of range", day));
    }
    return day;
}

void ReadPatternSpecific(BlobCursor& cursor, RecurrencePattern& p) {
    // A Day pattern has no specific field, so nothing is read and the cursor stays at EndType.
    // MonthEnd still carries a day of month, which is read and range-checked even though the
    // expander takes the month's last day instead.
    switch (p.patternType) {
        case PatternType::Day:
            return;
        case PatternType::Week:
            p.dayOfWeekMask = ReadDayOfWeekMask(cursor);
            return;
        case PatternType::MonthNth:
        case PatternType::HjMonthNth:
            p.dayOfWeekMask = ReadDayOfWeekMask(cursor);
            p.nthWeek = cursor.U32("PatternTypeSpecific N");
            // The value 5 stands for the last matching day in the month.
            if (p.nthWeek < 1 || p.nthWeek > 5) {
                throw RecurrenceBlobError(fmt::format("week of month N {} is out of range", p.nthWeek));
            }
            return;
        case PatternType::Month:
        case PatternType::MonthEnd:
        case PatternType::HjMonth:
        case PatternType::HjMonthEnd:
            p.dayOfMonth = ReadDayOfMonth(cursor);
            return;
    }
}

EndType ReadEndType(BlobCursor& cursor) {
    uint32_t value = cursor.U32("EndType");
    // This comes before the range test because 0xFFFFFFFF would otherwise be rejected as unknown.
    if (value == kNeverEndAlternative) {
        return EndType::Never;
    }
    if (value < static_cast<uint32_t>(EndType::AfterDate) || value > static_cast<uint32_t>(EndType::Never)) {
        throw RecurrenceBlobError(fmt::format("EndType 0x{:08X} is unknown", value));
    }
    return static_cast<EndType>(value);
}

std::vector<BlobMinutes> ReadAscendingDates(BlobCursor& cursor, const char* countField, const char* datesField) {
    uint32_t count = cursor.U32(countField);
    // The count is passed to RequireItems with an item size of 4 before the vector reserves that
    // many entries.
    cursor.RequireItems(count, 4, countField);
    std::vector<BlobMinutes> dates;
    dates.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        BlobMinutes date = cursor.U32(datesField);
        // Dates must rise strictly, so a duplicate also fails: 100, 200, 200 fails at entry 2.
        if (!dates.empty() && date <= dates.back()) {
            throw RecurrenceBlobError(fmt::format("{} are not in ascending order at entry {}", datesField, i));
        }
        dates.push_back(date);
    }
    return dates;
}

}  // namespace

RecurrencePattern ReadRecurrencePattern(std::string_view blob) {
    BlobCursor cursor(blob);
    return ReadRecurrencePattern(cursor);
}

// Fields are read in blob order, and each check throws before any later field is read, so the
// error names the first bad field.
RecurrencePattern ReadRecurrencePattern(BlobCursor& cursor) {
    for (const char* field : {"ReaderVersion", "WriterVersion"}) {
        uint16_t version = cursor.U16(field);
        if (version != kPatternVersion) {
            throw RecurrenceBlobError(fmt::format("{} is 0x{:04X}, not 0x3004", field, version));
        }
    }
    RecurrencePattern p;
    p.frequency = ReadFrequency(cursor);
    p.patternType = ReadPatternType(cursor, p.frequency);
    p.calendarType = cursor.U16("CalendarType");
    // Any listed calendar passes here. Whether its days are Gregorian is decided later, by
    // IsGregorianCalendar.
    if (FindCalendarType(p.calendarType) == nullptr) {
        throw RecurrenceBlobError(fmt::format("CalendarType 0x{:04X} is unknown", p.calendarType));
    }
    p.firstDateTime = cursor.U32("FirstDateTime");
    p.period = cursor.U32("Period");
    CheckPeriod(p);
    p.slidingFlag = cursor.U32("SlidingFlag");
    ReadPatternSpecific(cursor, p);
    p.endType = ReadEndType(cursor);
    // Stored whatever the end type is; the expander consults it only for AfterOccurrences.
    p.occurrenceCount = cursor.U32("OccurrenceCount");
    // Counts from 0 for Sunday, like the mask bits; the week expander uses it to find the first
    // day of each week.
    p.firstDayOfWeek = cursor.U32("FirstDOW");
    if (p.firstDayOfWeek > 6) {
        throw RecurrenceBlobError(fmt::format("FirstDOW {} is not a day of the week", p.firstDayOfWeek));
    }
    p.deletedInstanceDates = ReadAscendingDates(cursor, "DeletedInstanceCount", "DeletedInstanceDates");
    p.modifiedInstanceDates = ReadAscendingDates(cursor, "ModifiedInstanceCount", "ModifiedInstanceDates");
    p.startDate = cursor.U32("StartDate");
    p.endDate = cursor.U32("EndDate");
    // Equal dates pass; only a start that lies after the end fails.
    if (p.startDate > p.endDate) {
        throw RecurrenceBlobError(fmt::format("StartDate {} is after EndDate {}", p.startDate, p.endDate));
    }
    return p;
}

bool IsHijriPattern(PatternType type) {
    return type == PatternType::HjMonth || type == PatternType::HjMonthNth || type == PatternType::HjMonthEnd;
}

// Both a listed calendar whose days differ from Gregorian and an unlisted value give false, so
// OccurrenceDates refuses to expand either.
bool IsGregorianCalendar(uint16_t calendarType) {
    const CalendarTypeEntry* entry = FindCalendarType(calendarType);
    return entry != nullptr && entry->gregorianDays;
}

const char* CalendarTypeName(uint16_t calendarType) {
    const CalendarTypeEntry* entry = FindCalendarType(calendarType);
    // Never returns null, so the result can go straight into a format call.
    return entry != nullptr ? entry->name : "unknown";
}

const char* PatternTypeName(PatternType type) {
    switch (type) {
        case PatternType::Day: return "Day";
        case PatternType::Week: return "Week";
        case PatternType::Month: return "Month";
        case PatternType::MonthNth: return "MonthNth";
        case PatternType::MonthEnd: return "MonthEnd";
        case PatternType::HjMonth: return "HjMonth";
        case PatternType::HjMonthNth: return "HjMonthNth";
        case PatternType::HjMonthEnd: return "HjMonthEnd";
    }
    // Values outside the enum fall out of the switch to here.
    return "unknown";
}

}  // namespace Tarvik::Mapi
