#pragma once
// The exception list of a recurring appointment as Outlook's object model gives it: one entry per
// deleted or changed occurrence, in the order of their original dates, each with its original date,
// its deleted flag and, when changed, its ExceptionChange.

#include <cstddef>
#include <optional>
#include <vector>

#include "mapi/objectmodel/AppointmentRecurrencePattern.h"

namespace Tarvik::Mapi {

struct OccurrenceException {
    BlobMinutes originalDate = 0;   // midnight of the original day
    BlobMinutes originalStart = 0;  // the original start (what PidLidExceptionReplaceTime holds, in UTC)
    bool deleted = false;
    std::optional<size_t> change;   // index into AppointmentRecurrencePattern::exceptions when changed
};

// A changed occurrence is a deleted instance date that an ExceptionInfo starts on originally; every
// other deleted instance date is a deleted occurrence. Throws RecurrenceBlobError when an
// ExceptionInfo's original day is not among the deleted instance dates, or two claim the same day.
std::vector<OccurrenceException> ExceptionList(const AppointmentRecurrencePattern& recurrence);

}  // namespace Tarvik::Mapi
