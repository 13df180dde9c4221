#pragma once
// One organizer for a series and its occurrences: the server keeps a meeting's organizer per series.

#include "convert/calendar/CalendarComponent.h"

namespace Tarvik::Mail {

// When an occurrence names another organizer than the series, the occurrences take the series'
// organizer; a series whose organizer is only a "noorganizer" placeholder first takes the real one of
// the first occurrence that names one. Exceptions and cancellations are looked at separately.
void AgreeOrganizers(InviteSet& set);

}  // namespace Tarvik::Mail
