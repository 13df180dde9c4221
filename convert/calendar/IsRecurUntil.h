#pragma once
// Whether a recurring series ends at a date or after a number of occurrences, decided from the raw
// recurrence blob by its EndType, because the pattern values alone do not tell the two apart.

#include <string_view>

namespace Tarvik::Mail {

// The blob of PidLidAppointmentRecur or PidLidTaskRecurrence. True when the end could be
// classified: `endsOnDate` is then set. False (logged) when the blob is short, its pattern type is
// not day, week, month or month-nth, or the series never ends.
bool IsRecurUntil(std::string_view blob, bool& endsOnDate);

}  // namespace Tarvik::Mail
