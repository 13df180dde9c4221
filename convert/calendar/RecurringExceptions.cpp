/*
 * Turns a series' exception list into the cancellation and exception holders of the conversion's
 * InviteSet, walking the list once in its order. A deleted entry becomes a copy of the series
 * component with its rule removed and the original start as its recurrence id. A changed entry
 * that is kept is rebuilt from the item's values, overridden by its change record. Its people and
 * bodies come from the embedded exception message that OccurrenceMessage finds by original start,
 * or else from the series message. The series component must already be first in out.set.series,
 * because both kinds copy it or refer to it.
 */
#include "convert/calendar/RecurringExceptions.h"

#include <fmt/format.h>

#include "convert/calendar/AppointmentConverter.h"
#include "convert/calendar/CalendarTime.h"
#include "mapi/objectmodel/ExceptionList.h"
#include "runtime/Log.h"

namespace Tarvik::Mail {

namespace {

using Tarvik::Mapi::ExceptionChange;
using Tarvik::Mapi::OccurrenceException;

// Starts from the item's own values and overwrites only what the change record carries. Subject
// and location change only when their override flag is set, taking the wide text before the ANSI
// one and empty text without either. The other values change whenever they are present. Start and
// end are the change's wall-clock minutes, read in the source zone.
AppointmentValues ChangedValues(const AppointmentSource& source, const ExceptionChange& change,
                                bool isPrivate) {
    const Tarvik::Mapi::AppointmentItem& item = source.item;
    AppointmentValues v{.subject = item.subject,
                        .location = item.location,
                        .start = MachineDateFromZoneMinutes(change.startDateTime, source.zone),
                        .end = MachineDateFromZoneMinutes(change.endDateTime, source.zone),
                        .durationMinutes = -1,
                        .allDay = item.allDay,
                        .busyStatus = item.busyStatus,
                        .responseStatus = item.responseStatus,
                        .reminderSet = item.reminderSet,
                        .reminderMinutes = item.reminderMinutes,
                        .isPrivate = isPrivate};
    if (change.Has(Tarvik::Mapi::kOverrideSubject)) {
        v.subject = change.subject.value_or(change.subjectAnsi.value_or(""));
    }
    if (change.Has(Tarvik::Mapi::kOverrideLocation)) {
        v.location = change.location.value_or(change.locationAnsi.value_or(""));
    }
    if (change.busyStatus) {
        v.busyStatus = static_cast<int32_t>(*change.busyStatus);
    }
    if (change.reminderSet) {
        v.reminderSet = *change.reminderSet != 0;
    }
    if (change.reminderDelta) {
        v.reminderMinutes = static_cast<int32_t>(*change.reminderDelta);
    }
    if (change.subType) {
        v.allDay = *change.subType != 0;
    }
    return v;
}

// The occurrence's people and content; the series' when it has no exception message.
const CalendarMessage& OccurrenceMessage(const AppointmentSource& source, const OccurrenceException& e) {
    // Exception messages are keyed by original start as a file time in the source zone, so the
    // lookup converts the exception's original start the same way; a miss falls back to the series
    // message.
    auto found = source.exceptionMessages.find(FileTimeFromZoneMinutes(e.originalStart, source.zone));
    return found != source.exceptionMessages.end() ? found->second : source.message;
}

Holder ChangedOccurrence(const AppointmentSource& source, const OccurrenceException& e, const Comp& series,
                         const CalendarOptions& options, const AddressLookup& lookup) {
    const CalendarMessage& message = OccurrenceMessage(source, e);
    // Comparing addresses tells whether an exception message was found; only then do its private
    // flag and upload tokens belong to this occurrence.
    bool ownMessage = &message != &source.message;
    // A non-deleted entry carries an index into the recurrence's change records; at() throws
    // std::out_of_range for an index past them.
    const ExceptionChange& change = source.recurrence->exceptions.at(*e.change);
    Comp c = AppointmentComponent(ChangedValues(source, change, ownMessage ? message.isPrivate : source.item.isPrivate),
                                  source.zone);
    // The recurrence id is the original start, not the changed one, so it names the occurrence
    // being replaced.
    c.recurrenceId = MachineDateFromZoneMinutes(e.originalStart, source.zone);
    RecipientsToAttendees(c, message.recipients, message.sender, options.organizer, lookup,
                          source.item.responseStatus, &series, true);
    // An exception message with neither plain text nor HTML takes the series' bodies. Its
    // attachments still follow ownMessage, so the series' tokens are never repeated for an
    // occurrence.
    const CalendarMessage& content = message.plainText.empty() && !message.html ? source.message : message;
    return Holder{{std::move(c)}, content.plainText, content.html, ownMessage ? message.uploadTokens
                                                                              : std::vector<std::string>{}};
}

// A cancelled occurrence: the series at its original start, without a rule.
Holder CancelledOccurrence(const AppointmentSource& source, const OccurrenceException& e, const Comp& series) {
    // Copying the series keeps its people, text and values. Clearing the flag and the rule makes
    // BuildRecur append no recur element and return kNoRule for it.
    Comp c = series;
    c.isRecurring = false;
    c.recurrence.clear();
    c.recurrenceId = MachineDateFromZoneMinutes(e.originalStart, source.zone);
    return Holder{{std::move(c)}, {}, {}, {}};
}

}  // namespace

void ProcessRecurringExceptions(CalendarConversion& out, const AppointmentSource& source,
                                const CalendarOptions& options, const AddressLookup& lookup) {
    // The threshold is compared with the merged list, not with the change records. Example: with a
    // threshold of 50, 40 changes and 15 deletions give 55 entries, so the 40 changes are dropped
    // and the 15 cancellations are still written.
    std::vector<OccurrenceException> list = Tarvik::Mapi::ExceptionList(*source.recurrence);
    auto count = static_cast<int>(list.size());
    bool keepChanges = list.size() <= options.exceptionThreshold;
    if (!keepChanges) {
        LogLine("ProcessRecurringExceptions() - Too Many Excptions: %d. Skipping the Appointment", count);
        size_t changes = source.recurrence->exceptions.size();
        out.warnings.push_back(fmt::format(
            "Series \"{}\" has {} changed and cancelled occurrences, more than the {} allowed: its {} changed "
            "occurrences were left out (they appear as in the series), its cancelled ones were kept",
            source.item.subject, list.size(), options.exceptionThreshold, changes));
    }
    // Copied once before the loop; each cancellation copies it again and each changed occurrence
    // refers to it.
    const Comp series = out.set.series.components.front();
    for (int i = 0; i < count; ++i) {
        const OccurrenceException& e = list[static_cast<size_t>(i)];
        LogLine("ProcessRecurringExceptions() - handling exception %d of %d", i + 1, count);
        if (e.deleted) {
            out.set.cancellations.push_back(CancelledOccurrence(source, e, series));
        } else if (keepChanges) {
            out.set.exceptions.push_back(ChangedOccurrence(source, e, series, options, lookup));
        }
    }
}

}  // namespace Tarvik::Mail
