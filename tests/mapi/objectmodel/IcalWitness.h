#pragma once
// An independent witness for the occurrences of a series: the pattern our reader yields is written
// as an iCalendar RRULE with EXDATEs for its deleted occurrences and the series' zone as a VTIMEZONE,
// and libical expands it. Its starts must equal those the blob itself implies.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/calendar/WindowsZone.h"
#include "mapi/objectmodel/AppointmentRecurrencePattern.h"

namespace Tarvik::Mapi::Testing {

// The series as a VCALENDAR: the zone (UTC when the series has none) and one VEVENT.
std::string SeriesAsICalendar(const AppointmentRecurrencePattern& recurrence, const Mail::WindowsZone& zone);

// Starts (UTC seconds) of the first `limit` occurrences of the pattern, deleted ones then left out,
// as libical expands SeriesAsICalendar.
std::vector<int64_t> LibicalOccurrences(const AppointmentRecurrencePattern& recurrence,
                                        const Mail::WindowsZone& zone, size_t limit);

// The same from the blob: OccurrenceDates at StartTimeOffset in the zone, deleted occurrences left out.
std::vector<int64_t> BlobOccurrences(const AppointmentRecurrencePattern& recurrence,
                                     const Mail::WindowsZone& zone, size_t limit);

}  // namespace Tarvik::Mapi::Testing
