#pragma once
// The changed and cancelled occurrences of a series, as the exception and cancellation holders of its
// InviteSet, in the order of their original dates.
//
// A changed occurrence takes the series' values with what its exception record overrides, and its
// people, private flag, bodies and attachments from its embedded exception message (the series' when
// it has none). A cancelled occurrence repeats the series with its original start.
//
// Over the exception threshold the changed occurrences are left out (with a warning saying how many);
// the cancelled ones are always kept, since leaving them out would bring deleted occurrences back.

#include "convert/calendar/CalendarSource.h"

namespace Tarvik::Mail {

// `out.set.series` holds the series component already. Throws Tarvik::Mapi::RecurrenceBlobError when
// the exception list is inconsistent, and "Invalid timezone" like the series' conversion.
void ProcessRecurringExceptions(CalendarConversion& out, const AppointmentSource& source,
                                const CalendarOptions& options, const AddressLookup& lookup);

}  // namespace Tarvik::Mail
