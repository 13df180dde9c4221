/*
 * Builds a CalendarConversion for one task. ConvertTask fills a single Comp from the MAPI task
 * item and its message, using the helpers here to turn file times into day values, remap status
 * and importance codes, drop empty texts and pick an organizer. It then hands the recipients to
 * RecipientsToAttendees and any recurrence pattern to RecurrenceFromPattern. The finished Comp is
 * moved into the result's series with the message bodies and upload tokens, and the UID is derived
 * from the entry id.
 */
#include "convert/calendar/TaskConverter.h"

#include <cmath>

#include "base/FileTime.h"
#include "convert/calendar/CalendarUid.h"
#include "convert/calendar/RecurrenceRule.h"
#include "convert/calendar/TzInfo.h"
#include "runtime/Log.h"

namespace Tarvik::Mail {

namespace {

double DayOf(const std::optional<int64_t>& fileTime) {
    // An absent file time gives kNoDate, which ConvertTask uses to tell a missing date from a real
    // one.
    return fileTime ? ToOleDate(FileTime::ToUnixSeconds(*fileTime)) : kNoDate;
}

// Maps 0 to 0, 2 to 1, 3 to 4 and 4 to 5; every other code, 1 included, becomes 2.
int32_t TaskStatus(int32_t status) {
    switch (status) {
        case 0:
            return 0;
        case 2:
            return 1;
        case 3:
            return 4;
        case 4:
            return 5;
        default:
            return 2;
    }
}

std::optional<std::string> Present(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        // No separator is added while the text is still empty, so {"", "B"} gives "B" while {"A",
        // "", "B"} gives "A; ; B".
        text += (text.empty() ? "" : "; ") + part;
    }
    return text;
}

Attendee Owner(const std::string& owner, const OrganizerRules& rules) {
    Attendee organizer;
    // With no owner, the account address from the organizer rules stands in and the gap is logged.
    if (owner.empty()) {
        LogLine("OOMTaskToTarvikAppt::ProcessInv() - could not get task owner");
        organizer.address = rules.accountAddress;
    } else {
        organizer.address = owner;
    }
    return organizer;
}

}  // namespace

CalendarConversion ConvertTask(const TaskSource& source, const CalendarOptions& options, const AddressLookup& lookup) {
    const Tarvik::Mapi::TaskItem& item = source.item;
    Comp c;
    c.isTask = true;
    c.isPrivate = source.message.isPrivate;
    c.start = {DayOf(item.startDate)};
    c.end = {DayOf(item.dueDate)};
    // A duration is set only when the start lies before the due date and the due date is not
    // kNoDate, so the test fails if either date is missing. A start of 10.0 and a due of 11.5 give
    // 1.5 × 1440 = 2160 minutes, truncated toward zero.
    if (c.start.date < c.end.date && c.end.date < kNoDate) {
        c.durationMinutes = static_cast<int32_t>((c.end.date - c.start.date) * kMinutesPerDay);
    }
    c.allDay = true;
    c.name = item.subject;
    c.taskStatus = TaskStatus(item.status);
    // The value is scaled by 100, and lround rounds halves away from zero, so 0.125 becomes 13.
    c.percentComplete = static_cast<int32_t>(std::lround(item.percentComplete * 100));
    // Importance 0 and 2 pass through; any other value, out-of-range ones included, becomes 1.
    c.importance = item.importance == 0 || item.importance == 2 ? item.importance : 1;
    c.dateCompleted = DayOf(item.dateCompleted);
    c.totalWork = item.totalWorkMinutes;
    c.actualWork = item.actualWorkMinutes;
    c.companies = Present(Joined(item.companies));
    c.mileage = Present(item.mileage);
    c.billing = Present(item.billing);
    c.organizer = Owner(item.owner, options.organizer);
    RecipientsToAttendees(c, source.message.recipients, source.message.sender, options.organizer, lookup,
                          std::nullopt, nullptr, false);
    // A recurrence is added only when the item is flagged recurring and a pattern was supplied;
    // either one alone leaves the task single.
    if (item.isRecurring && source.recurrence) {
        c.recurrence.push_back(RecurrenceFromPattern(*source.recurrence, std::nullopt));
        c.isRecurring = true;
    }
    CalendarConversion out;
    out.set.isTask = true;
    // The message is logged on every call, and the UID then comes from the entry id every time.
    LogLine("**INFO** Appointment UID could not be set.Using generated one.");
    out.set.uid = UidFromEntryId(source.entryId);
    // c is moved here and must not be used afterwards.
    out.set.series = Holder{{std::move(c)}, source.message.plainText, source.message.html, source.message.uploadTokens};
    return out;
}

}  // namespace Tarvik::Mail
