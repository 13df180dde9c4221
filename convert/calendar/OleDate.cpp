/*
 * Converts between wall-clock seconds since 1970 and OLE dates, keeping the OLE rule that a
 * negative date's fraction counts forward.
 */
#include "convert/calendar/OleDate.h"

#include <cmath>

namespace Tarvik::Mail {

namespace {

// Days from 1899-12-30 to 1970-01-01.
constexpr int64_t kUnixEpochDays = 25569;

}  // namespace

double ToOleDate(LocalSeconds local) {
    int64_t dayNumber = DayNumber(local) + kUnixEpochDays;
    double fraction = static_cast<double>(local - (dayNumber - kUnixEpochDays) * kSecondsPerDay) / kSecondsPerDay;
    // E.g. 1899-12-29 06:00: dayNumber -1, fraction 0.25, giving -1.25.
    return dayNumber >= 0 ? dayNumber + fraction : dayNumber - fraction;
}

LocalSeconds FromOleDate(double date) {
    double wholeDays = std::trunc(date);
    double fraction = std::fabs(date - wholeDays);
    return static_cast<int64_t>(wholeDays - kUnixEpochDays) * kSecondsPerDay +
           std::llround(fraction * kSecondsPerDay);
}

}  // namespace Tarvik::Mail
