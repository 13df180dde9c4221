/*
 * Builds one entry per deleted instance date, then marks as changed the entries whose day an
 * ExceptionInfo starts on originally. The entries therefore keep the ascending order of the
 * deleted dates.
 */
#include "mapi/objectmodel/ExceptionList.h"

#include <algorithm>
#include <fmt/format.h>

#include "mapi/objectmodel/RecurrenceBlobError.h"

namespace Tarvik::Mapi {

namespace {

// Rounds down to the start of the day: 7800 minutes (day 5 at 10:00) gives 7200.
BlobMinutes Midnight(BlobMinutes minutes) { return minutes - minutes % kMinutesPerDay; }

}  // namespace

std::vector<OccurrenceException> ExceptionList(const AppointmentRecurrencePattern& r) {
    const std::vector<BlobMinutes>& deleted = r.pattern.deletedInstanceDates;  // ascending
    std::vector<OccurrenceException> list;
    list.reserve(deleted.size());
    for (BlobMinutes date : deleted) {
        // Until an ExceptionInfo claims it, an entry is a deleted occurrence whose original start
        // is its day plus the series' start offset.
        list.push_back({date, date + r.startTimeOffset, true, std::nullopt});
    }
    for (size_t i = 0; i < r.exceptions.size(); ++i) {
        BlobMinutes day = Midnight(r.exceptions[i].originalStartDate);
        auto found = std::lower_bound(deleted.begin(), deleted.end(), day);
        if (found == deleted.end() || *found != day) {
            throw RecurrenceBlobError(fmt::format(
                "ExceptionInfo {} starts originally on a day ({}) that is not a deleted instance date", i, day));
        }
        // Entries were pushed in the order of deleted, so the position found in deleted also
        // indexes list.
        OccurrenceException& entry = list[found - deleted.begin()];
        if (entry.change) {
            throw RecurrenceBlobError(fmt::format("ExceptionInfo {} and {} change the same occurrence", *entry.change, i));
        }
        entry.deleted = false;
        entry.change = i;
        entry.originalStart = r.exceptions[i].originalStartDate;
    }
    return list;
}

}  // namespace Tarvik::Mapi
