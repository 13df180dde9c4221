#pragma once
// The values of an appointment that the calendar converters read, taken from the MAPI properties
// Outlook itself reads (MS-OXOCAL; README.md names each). Times are FILETIMEs in UTC: turning them
// into the converters' local dates is the converters' business.

#include <cstdint>
#include <optional>
#include <string>

#include "mapi/objectmodel/AppointmentRecurrencePattern.h"
#include "mapi/platform/MapiInterfaces.h"

namespace Tarvik::Mapi {

struct AppointmentItem {
    std::string subject;
    std::string location;
    std::optional<int64_t> start;
    std::optional<int64_t> end;
    int32_t durationMinutes = -1;   // -1: unknown
    bool allDay = false;
    int32_t busyStatus = 2;         // olBusy when the item says nothing
    int32_t responseStatus = 0;     // olResponseNone
    bool reminderSet = false;
    int32_t reminderMinutes = 0;
    bool isPrivate = false;
    bool isRecurring = false;
    std::optional<std::string> recurrenceBlob;      // PidLidAppointmentRecur as stored
    std::optional<std::string> timeZoneStruct;      // PidLidTimeZoneStruct
    std::string timeZoneDescription;
    std::optional<int64_t> exceptionReplaceTime;    // on an embedded exception message
    std::string entryId;

    // The blob read (RecurrenceBlobError when it is damaged); nothing for a single appointment.
    std::optional<AppointmentRecurrencePattern> Recurrence() const;
};

AppointmentItem ReadAppointmentItem(IMAPIProp& message);

}  // namespace Tarvik::Mapi
