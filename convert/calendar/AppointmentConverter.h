#pragma once
// An appointment or meeting as the InviteSet of a SetAppointmentRequest: the series (or single
// item) with its times, zone, reminder, rule, organizer and attendees, and, for a series, its changed
// and cancelled occurrences.
//
// A series keeps its wall-clock times in its own zone: its start and end are the pattern's times of
// its first day in that zone. Single items keep their instants. An all-day item lasting whole days
// ends on its last day.

#include <cstdint>
#include <optional>
#include <string>

#include "convert/calendar/CalendarSource.h"

namespace Tarvik::Mail {

// The values one component is made of: the item's, or a changed occurrence's.
struct AppointmentValues {
    std::string subject;
    std::string location;
    std::optional<MachineDate> start;
    std::optional<MachineDate> end;
    int32_t durationMinutes = -1;
    bool allDay = false;
    int32_t busyStatus = 2;
    int32_t responseStatus = 0;
    bool reminderSet = false;
    int32_t reminderMinutes = 0;
    bool isPrivate = false;
};

// The component of those values (no people, no rule). Throws tvk::Error (kind Source) when there is
// no start or end.
Comp AppointmentComponent(const AppointmentValues& values, const std::optional<TzInfo>& zone);

// Throws Tarvik::TarvikException "Invalid timezone" (code "Timezone Exception") when the series'
// times cannot be converted in its zone, tvk::Error for an item that cannot be sent (no times, a
// rule of another calendar, a damaged exception list).
CalendarConversion ConvertAppointment(const AppointmentSource& source, const CalendarOptions& options,
                                      const AddressLookup& lookup);

}  // namespace Tarvik::Mail
