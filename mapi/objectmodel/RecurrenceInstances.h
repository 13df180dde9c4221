#pragma once
// The occurrences a recurrence pattern implies: the original dates (midnights, BlobMinutes) of its
// instances in order, deleted and changed ones included, as the pattern alone defines them.
//
// A series that ends after a date stops at EndDate, one that ends after a number of occurrences after
// OccurrenceCount; every series stops after `limit` dates, so a series without end gives its first
// `limit`. Patterns of a calendar other than the Gregorian one (Hijri pattern types, Hebrew lunar,
// ...) are not expanded: RecurrenceBlobError names the calendar.

#include <cstddef>
#include <vector>

#include "mapi/objectmodel/RecurrencePattern.h"

namespace Tarvik::Mapi {

std::vector<BlobMinutes> OccurrenceDates(const RecurrencePattern& pattern, size_t limit);

}  // namespace Tarvik::Mapi
