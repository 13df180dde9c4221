#pragma once
// Turning the times an appointment stores (FILETIMEs in UTC, recurrence-blob minutes in the item's
// own zone) into the converters' machine-local dates, and the day texts of a calendar request.

#include <cstdint>
#include <optional>
#include <string>

#include "convert/calendar/MachineZone.h"
#include "convert/calendar/TzInfo.h"

namespace Tarvik::Mail {

MachineDate MachineDateFromFileTime(int64_t fileTime);

// `minutes` (minutes since 1601-01-01, a wall-clock time of `zone`, or of the machine without one)
// as a machine-local date. Throws Tarvik::TarvikException "Invalid timezone" (code "Timezone
// Exception") when the zone's rules cannot be evaluated.
MachineDate MachineDateFromZoneMinutes(uint32_t minutes, const std::optional<TzInfo>& zone);

// The UTC instant of a wall-clock time of `zone` given in blob minutes (the machine's zone without one).
int64_t FileTimeFromZoneMinutes(uint32_t minutes, const std::optional<TzInfo>& zone);

// "yyyyMMdd" of blob minutes (the day they fall on) and of a machine-local date.
std::string DayTextOfMinutes(uint32_t minutes);
std::string DayTextOfDate(double date);

// The machine-local date `date` as the wall-clock day of `zone`, "yyyyMMdd".
std::string ZoneDayText(const MachineDate& date, const TzInfo& zone);

}  // namespace Tarvik::Mail
