#pragma once
// The "recurrence" of a described appointment or task as a RecurrencePattern:
//
//   {"pattern": "weekly", "interval": 2, "days": ["MO", "TH"], "count": 10}
//
// pattern: daily, weekdays, weekly, monthly, monthly-nth, yearly, yearly-nth; interval (default 1):
// days, weeks, months or years; days: weekdays (SU MO TU WE TH FR SA, default the start's); day:
// day of the month (default the start's); week: 1-4 or "last" (monthly-nth, yearly-nth); end:
// "until" a day, after "count" occurrences, or neither (never); first_day_of_week (default SU).
// The series starts on its first occurrence, which must be the item's start day.

#include <vector>

#include <nlohmann/json.hpp>

#include "mapi/objectmodel/RecurrencePattern.h"

namespace pstgen {

// The pattern with its start, end date and occurrence count filled in (as Outlook fills them); no
// deleted or changed instances. Throws pst::Error naming what is wrong.
Tarvik::Mapi::RecurrencePattern ParseRecurrence(const nlohmann::json& recurrence,
                                                Tarvik::Mapi::BlobMinutes startDay);

// Throws pst::Error unless `day` (a midnight) is an original date of the series.
void RequireOccurrence(const Tarvik::Mapi::RecurrencePattern& pattern, Tarvik::Mapi::BlobMinutes day);

}  // namespace pstgen
