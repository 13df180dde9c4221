#pragma once
// The date conversions of the calendar converters: a time of the item's zone to the machine's
// local time, and the text of a date in a calendar request.

#include <optional>
#include <string>

#include "convert/calendar/TzInfo.h"
#include "convert/calendar/WindowsZone.h"

namespace Tarvik::Mail {

// Converts `date`, a time of zone `zone`, into the machine's local time in `out`. Without a zone the
// date is taken as the machine's own. Throws Tarvik::TarvikException "Invalid timezone" (code
// "Timezone Exception") when the zone's rules cannot be evaluated; false (logged) when the date is
// no date or before 1601. In the repeated autumn hour the zone time is read as the earlier instant.
bool ConvertTzDoubleToLocalDouble(const std::optional<TzInfo>& zone, double& out, double date);

// `date` is a machine-local time (`fold` tells which pass through a repeated hour it is). With a
// zone: its wall-clock time in that zone as "yyyyMMdd" and, when timed, "THHmmss". Without: the UTC
// time as "yyyyMMdd" and, when timed, "THHmmssZ".
std::string FormatCalendarDate(double date, const std::optional<TzInfo>& zone, bool timed,
                               Fold fold = Fold::Earlier);

}  // namespace Tarvik::Mail
