#pragma once
// An independent witness for the occurrences of a series: the pattern our reader yields is written
// as an iCalendar RRULE with EXDATEs for its deleted occurrences and the series' zone as a VTIMEZONE,
// and libical expands it. Its starts must equal those the blob itself implies.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/calendar/WindowsZone.h"
#include "mapi/objectmodel/AppointmentRecurrencePattern.h"
#include "mapi/platform/MapiInterfaces.h"

namespace Tarvik::Mapi::Testing {

// A series as its item stores it, and the zone of its times.
struct Series {
    AppointmentRecurrencePattern recurrence;
    Mail::WindowsZone zone;
};

// The series of an appointment ("IPM.Appointment") or task item (a task's occurrences are days:
// midnight, UTC); nothing for a single item.
std::optional<Series> SeriesOfItem(IMessage& message, const std::string& messageClass);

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
