#pragma once
// Whether a recurring series ends at a date or after a number of occurrences, decided from the raw
// recurrence blob by its EndType, because the pattern values alone do not tell the two apart.

#include <string_view>

#include "mapi/platform/MapiInterfaces.h"

namespace Tarvik::Mail {

// Reads PidLidAppointmentRecur (isAppointment) or PidLidTaskRecurrence of the message with the
// calling thread's named-property tags. True when the end could be classified: `endsOnDate` is then
// set. False (logged) when the blob is missing or short, its pattern type is not day, week, month or
// month-nth, or the series never ends.
bool IsRecurUntil(bool isAppointment, IMAPIProp& message, bool& endsOnDate);

// The same test on the blob's bytes.
bool IsRecurUntil(std::string_view blob, bool& endsOnDate);

}  // namespace Tarvik::Mail
