/*
 * Makes every exception and cancellation of an InviteSet name the same organizer as the series,
 * after first letting the series adopt a holder's organizer when its own address contains
 * noorganizer. Differ runs on a holder list before Align, because Differ may replace the series
 * organizer that Align then copies. A replacement keeps the replaced attendee's role,
 * participation and kind, and takes the series organizer's name and address.
 */
#include "convert/calendar/OrganizerAgreement.h"

#include <vector>

#include "convert/calendar/CalendarWords.h"

namespace Tarvik::Mail {

namespace {

std::string AddressOf(const Holder& holder) {
    // Callers skip holders without components before calling this, so front() always has an
    // element.
    const Comp& c = holder.components.front();
    return c.organizer ? c.organizer->address : std::string();
}

// `from` in the place of `replaced`, keeping what the replaced one said of role and participation.
Attendee Replacement(const Attendee& from, const Attendee& replaced) {
    Attendee a;
    a.displayName = StoreDisplayName(from.displayName);
    a.address = from.address;
    a.role = replaced.role;
    a.participation = replaced.participation;
    a.kind = replaced.kind;
    return a;
}

// Whether some holder names another organizer; adopts the first such one when the series has none.
bool Differ(const std::vector<Holder>& holders, Attendee& series) {
    bool differ = false;
    for (const Holder& holder : holders) {
        if (holder.components.empty() || EqualsNoCase(AddressOf(holder), series.address)) {
            continue;
        }
        differ = true;
        // Adoption needs a series address containing noorganizer and a holder that has an
        // organizer; the loop stops at the first such holder, and differ stays true.
        if (series.address.find("noorganizer") != std::string::npos && holder.components.front().organizer) {
            series = Replacement(*holder.components.front().organizer, series);
            break;
        }
    }
    return differ;
}

void Align(std::vector<Holder>& holders, const Attendee& series) {
    for (Holder& holder : holders) {
        if (holder.components.empty()) {
            continue;
        }
        Comp& c = holder.components.front();
        if (AddressOf(holder) != series.address) {
            // A holder with no organizer uses a default Attendee as the template, so its new
            // organizer gets REQ, NE and UNK.
            c.organizer = Replacement(series, c.organizer.value_or(Attendee{}));
        }
    }
}

}  // namespace

void AgreeOrganizers(InviteSet& set) {
    if (set.series.components.empty()) {
        return;
    }
    Comp& first = set.series.components.front();
    if (!first.organizer) {
        // A series without an organizer gets one with an empty address, so any holder that names
        // an organizer counts as differing.
        first.organizer = Attendee{};
    }
    Attendee& series = *first.organizer;
    bool exceptionsDiffer = Differ(set.exceptions, series);
    bool cancellationsDiffer = Differ(set.cancellations, series);
    if (exceptionsDiffer) {
        Align(set.exceptions, series);
    }
    if (cancellationsDiffer) {
        Align(set.cancellations, series);
    }
}

}  // namespace Tarvik::Mail
