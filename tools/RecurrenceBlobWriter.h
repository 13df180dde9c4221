#pragma once
// Encodes recurrence blobs as Outlook writes them: a RecurrencePattern (PidLidTaskRecurrence) and an
// AppointmentRecurrencePattern with its ExceptionInfo and ExtendedException records
// (PidLidAppointmentRecur). The input is what the object-model layer reads back, so a blob written
// here reads to the same values. Values are written as given: checking them is the caller's job.

#include <string>

#include "mapi/objectmodel/AppointmentRecurrencePattern.h"

namespace pstgen {

std::string EncodeRecurrencePattern(const Tarvik::Mapi::RecurrencePattern& pattern);

// WriterVersion2 0x3009 and later put a ChangeHighlight (the exception's `changeHighlight`, 0 when
// absent) in front of every ExtendedException.
std::string EncodeAppointmentRecurrencePattern(const Tarvik::Mapi::AppointmentRecurrencePattern& recurrence);

}  // namespace pstgen
