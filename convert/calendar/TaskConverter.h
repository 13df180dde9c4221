#pragma once
// A task as the InviteSet of a SetTaskRequest: one component with the task's dates (days only),
// status, progress, importance, work, companies, mileage and billing, its owner as organizer and,
// when it recurs, its rule.
//
// A task's start, due and completion dates are stored as midnights of the user's day (written as
// UTC midnights): they are taken as the machine-local days they name.

#include "convert/calendar/CalendarSource.h"

namespace Tarvik::Mail {

// Throws tvk::Error (kind Conversion) for a rule of another calendar than the Gregorian one.
CalendarConversion ConvertTask(const TaskSource& source, const CalendarOptions& options, const AddressLookup& lookup);

}  // namespace Tarvik::Mail
