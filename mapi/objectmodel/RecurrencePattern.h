#pragma once
// The RecurrencePattern structure of MS-OXOCAL (2.2.1.44.1): the whole of a task's
// PidLidTaskRecurrence and the front of an appointment's PidLidAppointmentRecur.
//
// Dates in the blob are minutes since 1601-01-01 00:00 in the item's own time zone; the instance
// dates and StartDate/EndDate are midnights. Reading checks what MS-OXOCAL requires of the structure
// (versions, known frequency/pattern/end types, frequency and pattern agreeing, masks and days in
// range, counts inside the blob, instance dates ascending, start not after end) and throws
// RecurrenceBlobError naming the first fault.

#include <cstdint>
#include <string_view>
#include <vector>

namespace Tarvik::Mapi {

class BlobCursor;

enum class RecurFrequency : uint16_t {
    Daily = 0x200A,
    Weekly = 0x200B,
    Monthly = 0x200C,
    Yearly = 0x200D,
};

enum class PatternType : uint16_t {
    Day = 0x0000,
    Week = 0x0001,
    Month = 0x0002,
    MonthNth = 0x0003,
    MonthEnd = 0x0004,
    HjMonth = 0x000A,
    HjMonthNth = 0x000B,
    HjMonthEnd = 0x000C,
};

// 0xFFFFFFFF, which some writers use for "never", is read as Never.
enum class EndType : uint32_t {
    AfterDate = 0x2021,
    AfterOccurrences = 0x2022,
    Never = 0x2023,
};

// Minutes since 1601-01-01 00:00, local time of the item's zone.
using BlobMinutes = uint32_t;
inline constexpr BlobMinutes kMinutesPerDay = 1440;
// The EndDate of a series without end.
inline constexpr BlobMinutes kNoEndDate = 0x5AE980DF;

struct RecurrencePattern {
    RecurFrequency frequency = RecurFrequency::Daily;
    PatternType patternType = PatternType::Day;
    uint16_t calendarType = 0;  // CAL_* value; 0 is the default (Gregorian) calendar
    BlobMinutes firstDateTime = 0;
    // Minutes for the Day pattern, weeks for Week, months for the month patterns (12 for yearly).
    uint32_t period = 0;
    uint32_t slidingFlag = 0;       // tasks: the next occurrence counts from the last completion
    uint32_t dayOfWeekMask = 0;     // Week, MonthNth: bit 0 Sunday .. bit 6 Saturday
    uint32_t dayOfMonth = 0;        // Month, MonthEnd and their Hijri forms: 1-31
    uint32_t nthWeek = 0;           // MonthNth: 1-4, 5 for the last
    EndType endType = EndType::Never;
    uint32_t occurrenceCount = 0;
    uint32_t firstDayOfWeek = 0;    // 0 Sunday .. 6 Saturday
    std::vector<BlobMinutes> deletedInstanceDates;   // original dates of deleted and changed instances
    std::vector<BlobMinutes> modifiedInstanceDates;  // dates of the changed instances
    BlobMinutes startDate = 0;
    BlobMinutes endDate = 0;
};

// Reads a whole RecurrencePattern blob (bytes after it are ignored).
RecurrencePattern ReadRecurrencePattern(std::string_view blob);
// Reads one at the cursor (the front of an AppointmentRecurrencePattern).
RecurrencePattern ReadRecurrencePattern(BlobCursor& cursor);

// The Hijri pattern types (HjMonth, HjMonthNth, HjMonthEnd).
bool IsHijriPattern(PatternType type);
// True for the CAL_* values that count days and months as the Gregorian calendar does (default,
// Gregorian and its localised forms); false for Hijri, Hebrew, lunar and era calendars.
bool IsGregorianCalendar(uint16_t calendarType);
// "Gregorian", "Hijri", "Hebrew lunar", ...; "unknown" for values MS-OXOCAL does not list.
const char* CalendarTypeName(uint16_t calendarType);
const char* PatternTypeName(PatternType type);

}  // namespace Tarvik::Mapi
