#pragma once
// The converters' dates: days since 1899-12-30 00:00 as a double (an OLE automation date), counted
// in some zone's wall-clock time. Before 1899-12-30 the fraction still counts forward from midnight
// (-1.25 is 1899-12-29 06:00), as OLE dates do.

#include "convert/calendar/WindowsZone.h"

namespace Tarvik::Mail {

// A date of 949997 (year 4501) or more means "no date".
inline constexpr double kNoDate = 949997.0;

double ToOleDate(LocalSeconds local);
// Rounded to the nearest second.
LocalSeconds FromOleDate(double date);

}  // namespace Tarvik::Mail
