#pragma once
// The recurrence rule of a series: its record from the recurrence pattern, and the `recur` element
// of a request.

#include <optional>

#include "convert/calendar/CalendarComponent.h"
#include "mapi/objectmodel/RecurrencePattern.h"
#include "xml/Node.h"

namespace Tarvik::Mail {

// The rule record of a pattern (the blob's dates are wall-clock times of `zone`, the machine's
// without one). Throws tvk::Error (kind Conversion) for a pattern of a calendar other than the
// Gregorian one, which the server's rules cannot express.
RecurrenceInfo RecurrenceFromPattern(const Tarvik::Mapi::RecurrencePattern& pattern,
                                     const std::optional<TzInfo>& zone);

// BuildRecur's answer when the component has no rule.
inline constexpr double kNoRule = -9;
// BuildRecur's answer for a series without end.
inline constexpr double kNeverEnds = -1;

// Appends `recur` to `inv` and returns the series end as a machine-local date for the reminder
// decision: kNoRule without a rule (nothing appended), kNeverEnds for a series without end, the end
// day for a series ending on a date, an estimate of the last occurrence for one ending after a count.
double BuildRecur(Xml::Node inv, const Comp& c);

}  // namespace Tarvik::Mail
