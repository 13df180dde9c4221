/*
 * Builds the calendar conversion of one appointment. The UID comes from the global object id, else
 * from the entry id. The component is built from the series values: the pattern's times in the
 * series zone when both a recurrence and a zone exist, else the item's file times. A recurrence
 * rule, the attendees and the organizer are added to it, and it is stored with the message bodies.
 * Recurring exceptions are processed last, after the series holder is in the output.
 */
#include "convert/calendar/AppointmentConverter.h"

#include "base/Error.h"
#include "base/Hex.h"
#include "convert/calendar/CalendarTime.h"
#include "convert/calendar/CalendarUid.h"
#include "convert/calendar/CalendarWords.h"
#include "convert/calendar/RecurrenceRule.h"
#include "convert/calendar/RecurringExceptions.h"
#include "runtime/Log.h"
#include "tarvik/TarvikException.h"

namespace Tarvik::Mail {

namespace {

// Maps response status 2, 3, 4 and 5 to 0, 1, 2 and 3; every other value, including 0 and 1,
// becomes 4.
int32_t AppointmentStatus(int32_t responseStatus) {
    switch (responseStatus) {
        case 2:
            return 0;
        case 3:
            return 1;
        case 4:
            return 2;
        case 5:
            return 3;
        default:
            return 4;
    }
}

// Busy status 0 stays 0, 2 becomes 1 and 3 stays 3; 1 and any unknown value become 2.
int32_t FreeBusy(int32_t busyStatus) {
    switch (busyStatus) {
        case 0:
            return 0;
        case 2:
            return 1;
        case 3:
            return 3;
        default:
            return 2;
    }
}

int32_t MinutesBetween(const MachineDate& start, const MachineDate& end) {
    return static_cast<int32_t>((end.date - start.date) * kMinutesPerDay);
}

// An all-day item ends on its last day, not at the midnight after it.
void EndOnLastDay(Comp& c) {
    // Under a day, a negative duration included, the end moves back half a day. An unknown
    // duration is refilled only if the end is still after the start. Example: start 10.0 and end
    // 11.0 with duration 0 give end 10.5.
    if (c.durationMinutes < kMinutesPerDay) {
        LogLine("All day diff %f", c.end.date - c.start.date);
        c.end.date -= 0.5;
        if (c.end.date > c.start.date && c.durationMinutes < 0) {
            c.durationMinutes = MinutesBetween(c.start, c.end);
        }
        return;
    }
    // For whole days, integer division drops any partial day, and the start's fold is kept: two
    // days from day 100 end on day 101.
    c.end = {c.start.date + (c.durationMinutes / kMinutesPerDay - 1), c.start.fold};
}

// A series time: blob minutes of the series' zone, refused (as an invalid zone) when it is no date.
MachineDate SeriesTime(uint32_t minutes, const TzInfo& zone, const char* which) {
    MachineDate date = MachineDateFromZoneMinutes(minutes, zone);
    // Rejects values at or past kNoDate before they reach the component.
    if (!(date.date < kNoDate)) {
        LogLine("OOMApptToTarvikAppt::ProcessInv() - could not convert %s date", which);
        throw Tarvik::TarvikException("Invalid timezone", "Timezone Exception");
    }
    return date;
}

std::optional<MachineDate> ItemTime(const std::optional<int64_t>& fileTime) {
    return fileTime ? std::optional<MachineDate>(MachineDateFromFileTime(*fileTime)) : std::nullopt;
}

AppointmentValues SeriesValues(const AppointmentSource& source) {
    const Tarvik::Mapi::AppointmentItem& item = source.item;
    AppointmentValues v{.subject = item.subject,
                        .location = item.location,
                        .start = ItemTime(item.start),
                        .end = ItemTime(item.end),
                        .durationMinutes = item.durationMinutes,
                        .allDay = item.allDay,
                        .busyStatus = item.busyStatus,
                        .responseStatus = item.responseStatus,
                        .reminderSet = item.reminderSet,
                        .reminderMinutes = item.reminderMinutes,
                        .isPrivate = item.isPrivate};
    // Both the pattern and the zone are needed; otherwise the item's own instants are kept.
    if (source.recurrence && source.zone) {
        const Tarvik::Mapi::AppointmentRecurrencePattern& r = *source.recurrence;
        v.start = SeriesTime(r.pattern.startDate + r.startTimeOffset, *source.zone, "start");
        v.end = SeriesTime(r.pattern.startDate + r.endTimeOffset, *source.zone, "end");
    }
    return v;
}

std::optional<std::string> Uid(const std::string& cleanGlobalObjectId, const std::string& entryId) {
    // An empty id and a failed conversion both fall back to a UID made from the entry id.
    if (cleanGlobalObjectId.empty()) {
        LogLine("**INFO** Appointment UID not found: %0x", 0x8004010F);
    } else if (std::optional<std::string> uid = OlkUidToICalUid(cleanGlobalObjectId)) {
        return uid;
    }
    LogLine("**INFO** Appointment UID could not be set.Using generated one.");
    return UidFromEntryId(entryId);
}

}  // namespace

Comp AppointmentComponent(const AppointmentValues& v, const std::optional<TzInfo>& zone) {
    if (!v.start || !v.end) {
        throw tvk::Error(tvk::ErrorKind::Source, "the appointment has no start or no end time");
    }
    Comp c;
    c.reminderMinutes = v.reminderSet ? v.reminderMinutes : 0;
    c.partStat = ParticipationFromResponse(v.responseStatus);
    c.apptStatus = AppointmentStatus(v.responseStatus);
    c.freeBusy = FreeBusy(v.busyStatus);
    c.durationMinutes = v.durationMinutes;
    c.allDay = v.allDay;
    c.location = v.location;
    c.name = v.subject;
    c.isPrivate = v.isPrivate;
    c.start = *v.start;
    c.end = *v.end;
    c.startTz = zone;
    c.endTz = zone;
    // A negative duration means unknown and is filled from the times, but only when the end is
    // after the start.
    if (c.start.date < c.end.date && c.durationMinutes < 0) {
        c.durationMinutes = MinutesBetween(c.start, c.end);
    }
    if (c.allDay) {
        EndOnLastDay(c);
    }
    return c;
}

CalendarConversion ConvertAppointment(const AppointmentSource& source, const CalendarOptions& options,
                                      const AddressLookup& lookup) {
    const Tarvik::Mapi::AppointmentItem& item = source.item;
    LogLine("Converting Appointment %s", item.subject.c_str());
    LogLine("Converting appointment with entry id: %s", Hex::Encode(item.entryId).c_str());
    CalendarConversion out;
    out.set.uid = Uid(source.cleanGlobalObjectId, item.entryId);
    Comp c = AppointmentComponent(SeriesValues(source), source.zone);
    // The recurring flag without a pattern gives a single item, with no rule and no exception
    // processing.
    bool recurring = item.isRecurring && source.recurrence;
    if (recurring) {
        c.recurrence.push_back(RecurrenceFromPattern(source.recurrence->pattern, source.zone));
        c.isRecurring = true;
    }
    const CalendarMessage& message = source.message;
    // No series pointer and false, because these are the series' own recipients: removed-row
    // handling and attendee copying do not apply.
    RecipientsToAttendees(c, message.recipients, message.sender, options.organizer, lookup, item.responseStatus,
                          nullptr, false);
    out.set.series = Holder{{std::move(c)}, message.plainText, message.html, message.uploadTokens};
    if (recurring) {
        ProcessRecurringExceptions(out, source, options, lookup);
    }
    return out;
}

}  // namespace Tarvik::Mail
