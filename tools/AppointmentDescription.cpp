/*
 * Turns a JSON appointment description into the properties, recipients and attachments of a
 * message being written by a PST writer. AddAppointment parses the zone and the times into a
 * Series, which carries the writer, description, subject, zone rules, start, end and duration to
 * the helpers that put times, values and zone properties. With a recurrence, Recurrence builds the
 * pattern, checks each deleted or changed day against it, and for each changed occurrence adds
 * both an exception entry for the recurrence blob and an attachment holding an embedded message;
 * PutRecurrence encodes that blob and writes the series-level recurrence properties. Recipient
 * rows come last: the organizer, then one per attendee.
 */
#include "tools/AppointmentDescription.h"

#include <algorithm>

#include "base/FileTime.h"
#include "pst/Error.h"
#include "pst/PropTags.h"
#include "tools/CalendarTimes.h"
#include "tools/PropertyNames.h"
#include "tools/RecurrenceBlobWriter.h"
#include "tools/RecurrenceDescription.h"
#include "tools/ZoneDescription.h"

namespace pstgen {

using namespace Tarvik::Mapi;
using nlohmann::json;
using pst::MakeTag;
using pst::PropertyList;
namespace PropType = pst::PropType;
namespace Tag = pst::Tag;

namespace {

constexpr char kExceptionClass[] = "IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}";
constexpr uint32_t kWriterVersion2 = 0x3009;
constexpr uint32_t kStartDate = MakeTag(0x0060, PropType::SysTime);
constexpr uint32_t kEndDate = MakeTag(0x0061, PropType::SysTime);
constexpr uint32_t kSmtpAddress = MakeTag(0x39FE, PropType::Unicode);
constexpr uint32_t kRecipientFlags = MakeTag(0x5FFD, PropType::Long);
constexpr uint32_t kTrackStatus = MakeTag(0x5FFF, PropType::Long);
constexpr uint32_t kAttachmentHidden = MakeTag(0x7FFE, PropType::Boolean);
constexpr uint32_t kAttachmentFlags = MakeTag(0x7FFD, PropType::Long);
constexpr uint32_t kExceptionStartTime = MakeTag(0x7FFB, PropType::SysTime);
constexpr uint32_t kExceptionEndTime = MakeTag(0x7FFC, PropType::SysTime);
constexpr uint32_t kAttachmentLinkId = MakeTag(0x7FFA, PropType::Long);
constexpr uint32_t kRenderingPosition = MakeTag(0x370B, PropType::Long);
constexpr int32_t kAttachmentIsException = 0x2;
constexpr int32_t kSendable = 0x1;
constexpr int32_t kOrganizer = 0x3;
// recipExceptionalDeleted: an attendee of the series who is not invited to this occurrence.
constexpr int32_t kRemovedFromOccurrence = 0x21;
constexpr int32_t kMeetingState = 0x1;
constexpr int32_t kResponseOrganized = 1;
constexpr int64_t kSecondsPerMinute = 60;

// ChangeHighlight bits.
constexpr uint32_t kChangedStart = 0x1, kChangedEnd = 0x2, kChangedLocation = 0x8, kChangedSubject = 0x10,
                   kChangedAttendees = 0x20 | 0x40, kChangedBody = 0x80;

// Every description error is a pst::Error with this prefix.
[[noreturn]] void FailAppointment(const std::string& what) {
    throw pst::Error("description: appointment: " + what);
}

int32_t BusyStatus(const json& v) {
    // The value is the name's position in the list: "busy" gives 2.
    return IndexOfName(v, {"free", "tentative", "busy", "oof", "elsewhere"}, "busy status");
}
int32_t Response(const json& v) {
    // "organized" gives 1, the same value as kResponseOrganized used below for a meeting with no
    // stated response.
    return IndexOfName(v, {"none", "organized", "tentative", "accepted", "declined", "not-responded"},
                       "response");
}
// PR_RECIPIENT_TYPE: 1 to, 2 cc, 3 bcc.
int32_t AttendeeType(const json& v) {
    // The position is shifted by one: "required" gives 1 (to), "resource" gives 3 (blind copy).
    return IndexOfName(v, {"required", "optional", "resource"}, "attendee type") + 1;
}

int64_t FileTimeOf(Tarvik::Mail::UtcSeconds seconds) {
    return FileTime::FromUnixSeconds(seconds);
}

// Windows stores the 8-bit copy of a changed subject in the writer's code page; ASCII is the part
// every code page agrees on.
std::string AsciiCopy(const std::string& utf8) {
    // Keeps ASCII bytes, turns each UTF-8 lead byte into '?' and drops continuation bytes, so each
    // non-ASCII character becomes one '?': "café" gives "caf?".
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c & 0xC0) != 0x80) {
            out += '?';
        }
    }
    return out;
}

PropertyList RecipientRow(const json& r, int32_t type, int32_t flags) {
    // Without "email" the address is empty; without "name" the display name falls back to the
    // address. The track status is the response's index, or 0 when none is given.
    std::string email = r.value("email", std::string());
    return {{Tag::DisplayName, pst::TextValue(r.value("name", email))},
            {Tag::EmailAddress, pst::TextValue(email)},
            {Tag::AddressType, pst::TextValue("SMTP")},
            {kSmtpAddress, pst::TextValue(email)},
            {Tag::RecipientType, pst::LongValue(type)},
            {kRecipientFlags, pst::LongValue(flags)},
            {kTrackStatus, pst::LongValue(r.contains("response") ? Response(r["response"]) : 0)}};
}

// The organizer first, then the attendees; a resource is a blind-copy row, as Outlook keeps it.
std::vector<PropertyList> Recipients(const json& a, const json& attendees) {
    std::vector<PropertyList> rows;
    // The organizer row is always of type 1 (to) with the organizer flags; attendees default to
    // "required".
    if (a.contains("organizer")) {
        rows.push_back(RecipientRow(a["organizer"], 1, kOrganizer));
    }
    for (const json& attendee : attendees) {
        rows.push_back(
            RecipientRow(attendee, AttendeeType(attendee.value("type", json("required"))), kSendable));
    }
    return rows;
}

// Shared context of one appointment. rules stays default-constructed when the description has no
// zone, and every time text is parsed against it; durationMinutes is whole minutes of start to
// end.
struct Series {
    pst::PstWriter& writer;
    const json& description;
    std::string subject;
    std::optional<DescribedZone> zone;
    Tarvik::Mail::WindowsZone rules;
    DescribedTime start, end;
    int32_t durationMinutes = 0;

    // Writes the times both as named properties and as the tagged start and end dates, all in UTC.
    // The duration is truncated to whole minutes: 09:00:00 to 10:30:59 gives 90.
    void PutTimes(PropertyList& p, const DescribedTime& from, const DescribedTime& to) const {
        PutNamed(writer, p, kSetAppointment, 0x820D,
                 pst::TimeValue(FileTimeOf(from.utc)));  // PidLidAppointmentStartWhole
        PutNamed(writer, p, kSetAppointment, 0x820E,
                 pst::TimeValue(FileTimeOf(to.utc)));  // PidLidAppointmentEndWhole
        p.emplace_back(kStartDate, pst::TimeValue(FileTimeOf(from.utc)));
        p.emplace_back(kEndDate, pst::TimeValue(FileTimeOf(to.utc)));
        PutNamed(writer, p, kSetAppointment, 0x8213,  // PidLidAppointmentDuration
                 pst::LongValue(static_cast<int32_t>((to.utc - from.utc) / kSecondsPerMinute)));
    }

    // Location, busy status, reminder and all-day flag of the series or of one changed occurrence.
    void PutValues(PropertyList& p, const json& d) const {
        // Only keys present in d are written, so a second call with another object adds its values
        // after the first ones.
        if (d.contains("location")) {
            PutNamed(writer, p, kSetAppointment, 0x8208, pst::TextValue(d["location"].get<std::string>()));
        }
        if (d.contains("busy")) {
            PutNamed(writer, p, kSetAppointment, 0x8205, pst::LongValue(BusyStatus(d["busy"])));
        }
        // Any boolean, true included, means no reminder: set false and delta 0. A number turns the
        // reminder on with that number as its delta, e.g. 15 gives set true and 15.
        if (d.contains("reminder")) {
            const json& reminder = d["reminder"];
            PutNamed(writer, p, kSetCommon, 0x8503,
                     pst::BoolValue(!reminder.is_boolean()));  // PidLidReminderSet
            PutNamed(writer, p, kSetCommon, 0x8501,
                     pst::LongValue(reminder.is_boolean() ? 0 : reminder.get<int32_t>()));
        }
        if (d.contains("all_day")) {
            PutNamed(writer, p, kSetAppointment, 0x8215, pst::BoolValue(d["all_day"].get<bool>()));
        }
    }

    void PutZone(PropertyList& p, bool recurring) const {
        // Without a zone no zone property is written at all.
        if (!zone) {
            return;
        }
        // The definition bytes are rebuilt for each property that carries them, two or three
        // times.
        auto definition = [&] {
            std::string d = TimeZoneDefinition(*zone);
            return pst::BinaryValue(pst::Bytes(d.begin(), d.end()));
        };
        std::string tzStruct = TimeZoneStruct(zone->rules);
        PutNamed(writer, p, kSetAppointment, 0x8233,
                 pst::BinaryValue(pst::Bytes(tzStruct.begin(), tzStruct.end())));
        PutNamed(writer, p, kSetAppointment, 0x8234, pst::TextValue(zone->description));
        PutNamed(writer, p, kSetAppointment, 0x825E, definition());  // ...StartDisplay
        PutNamed(writer, p, kSetAppointment, 0x825F, definition());  // ...EndDisplay
        if (recurring) {
            PutNamed(writer, p, kSetAppointment, 0x8260, definition());  // ...Recur
        }
    }

    // Parses a description time against the series' zone rules, or the default rules without a
    // zone.
    DescribedTime Time(const json& text) const { return ParseDescribedTime(text.get<std::string>(), rules); }
};

ExceptionChange ChangeOf(const Series& s, const json& c, BlobMinutes originalStart,
                         const DescribedTime& newStart, const DescribedTime& newEnd) {
    ExceptionChange e;
    e.originalStartDate = originalStart;
    e.startDateTime = ToBlobMinutes(newStart.local);
    e.endDateTime = ToBlobMinutes(newEnd.local);
    const BlobMinutes originalEnd = originalStart + static_cast<BlobMinutes>(s.durationMinutes);
    uint32_t highlight = (e.startDateTime != originalStart ? kChangedStart : 0) |
                         (e.endDateTime != originalEnd ? kChangedEnd : 0);
    if (c.contains("subject")) {
        e.overrideFlags |= kOverrideSubject;
        e.subject = c["subject"].get<std::string>();
        e.subjectAnsi = AsciiCopy(*e.subject);
        highlight |= kChangedSubject;
    }
    if (c.contains("reminder")) {
        // A boolean gives only the reminder flag, set 0 and no delta; a number adds the delta
        // flag, set 1 and the number as delta.
        e.overrideFlags |= kOverrideReminder | (c["reminder"].is_boolean() ? 0 : kOverrideReminderDelta);
        e.reminderSet = c["reminder"].is_boolean() ? 0 : 1;
        e.reminderDelta =
            c["reminder"].is_boolean() ? std::nullopt : std::optional(c["reminder"].get<uint32_t>());
    }
    if (c.contains("location")) {
        e.overrideFlags |= kOverrideLocation;
        e.location = c["location"].get<std::string>();
        e.locationAnsi = AsciiCopy(*e.location);
        highlight |= kChangedLocation;
    }
    if (c.contains("busy")) {
        e.overrideFlags |= kOverrideBusyStatus;
        e.busyStatus = BusyStatus(c["busy"]);
    }
    if (c.contains("all_day")) {
        e.overrideFlags |= kOverrideSubType;
        e.subType = c["all_day"].get<bool>() ? 1 : 0;
    }
    if (c.contains("body")) {
        // Only the flag and highlight go in the blob; the body text is written on the embedded
        // message.
        e.overrideFlags |= kOverrideExceptionalBody;
        highlight |= kChangedBody;
    }
    // Any of these three keys marks the attendees as changed, in the blob and in the embedded
    // message alike.
    if (c.value("attendees_changed", false) || c.contains("attendees") || c.contains("removed")) {
        highlight |= kChangedAttendees;
    }
    e.changeHighlight = highlight;
    return e;
}

// The embedded message Outlook keeps a changed occurrence in, and the attachment that holds it.
pst::AttachmentSpec ExceptionAttachment(const Series& s, const json& c, const DescribedTime& originalStart,
                                        const DescribedTime& newStart, const DescribedTime& newEnd) {
    auto message = std::make_shared<pst::MessageSpec>();
    PropertyList& p = message->properties;
    // An occurrence without its own subject keeps the series' subject, both in the message and as
    // the attachment's name.
    std::string subject = c.value("subject", s.subject);
    p.emplace_back(Tag::MessageClass, pst::TextValue(kExceptionClass));
    p.emplace_back(Tag::Subject, pst::TextValue(subject));
    p.emplace_back(Tag::MessageFlags, pst::LongValue(1));
    if (c.contains("body")) {
        p.emplace_back(Tag::Body, pst::TextValue(c["body"].get<std::string>()));
    }
    s.PutTimes(p, newStart, newEnd);
    s.PutValues(p, s.description);
    s.PutValues(p, c);  // the occurrence's own values after the series' ones: the later wins
    s.PutZone(p, false);
    // The replace time is the original occurrence's start in UTC, not the new one.
    PutNamed(s.writer, p, kSetAppointment, 0x8228,
             pst::TimeValue(FileTimeOf(originalStart.utc)));  // PidLidExceptionReplaceTime
    PutNamed(s.writer, p, kSetAppointment, 0x8206,
             pst::BoolValue(c.contains("body")));   // PidLidFExceptionalBody
    PutNamed(s.writer, p, kSetAppointment, 0x822B,  // PidLidFExceptionalAttendees
             pst::BoolValue(c.value("attendees_changed", false) || c.contains("attendees") ||
                            c.contains("removed")));
    // The organizer always comes from the series; an occurrence's "attendees" list replaces the
    // series' list as a whole. Removed attendees are appended after it with their own flag.
    message->recipients =
        Recipients(s.description, c.value("attendees", s.description.value("attendees", json::array())));
    for (const json& removed : c.value("removed", json::array())) {
        message->recipients.push_back(RecipientRow(
            removed, AttendeeType(removed.value("type", json("required"))), kRemovedFromOccurrence));
    }

    pst::AttachmentSpec attachment;
    attachment.embedded = message;
    attachment.properties = {{Tag::DisplayName, pst::TextValue(subject)},
                             {kAttachmentHidden, pst::BoolValue(true)},
                             {kAttachmentFlags, pst::LongValue(kAttachmentIsException)},
                             {kAttachmentLinkId, pst::LongValue(0)},
                             {kRenderingPosition, pst::LongValue(-1)},
                             // Wall-clock times of the item's zone, written as if UTC.
                             {kExceptionStartTime, pst::TimeValue(FileTimeOf(newStart.local))},
                             {kExceptionEndTime, pst::TimeValue(FileTimeOf(newEnd.local))}};
    return attachment;
}

BlobMinutes Midnight(BlobMinutes minutes) {
    // Rounds a minute count down to a multiple of kMinutesPerDay, the start of its day.
    return minutes - minutes % kMinutesPerDay;
}

AppointmentRecurrencePattern Recurrence(const Series& s, pst::MessageSpec& message) {
    const json& d = s.description;
    AppointmentRecurrencePattern r;
    // The pattern is anchored at the midnight of the first start, and the offsets hold the time of
    // day; the end offset may exceed a day for a long appointment.
    BlobMinutes start = ToBlobMinutes(s.start.local);
    r.pattern = ParseRecurrence(d["recurrence"], Midnight(start));
    r.writerVersion2 = kWriterVersion2;
    r.startTimeOffset = start % kMinutesPerDay;
    r.endTimeOffset = r.startTimeOffset + static_cast<uint32_t>(s.durationMinutes);
    for (const json& day : d.value("deleted", json::array())) {
        // Each deleted day must be an occurrence of the pattern.
        BlobMinutes date = ParseDay(day.get<std::string>());
        RequireOccurrence(r.pattern, date);
        r.pattern.deletedInstanceDates.push_back(date);
    }
    for (const json& c : d.value("changed", json::array())) {
        BlobMinutes date = ParseDay(c.at("date").get<std::string>());
        RequireOccurrence(r.pattern, date);
        // The original occurrence is the changed day plus the series' start time, local, converted
        // to UTC with the zone rules.
        DescribedTime original = FromLocal(FromBlobMinutes(date + r.startTimeOffset), s.rules);
        // A change without a start keeps the original one; without an end it lasts as long as the
        // series from its new start.
        DescribedTime newStart = c.contains("start") ? s.Time(c["start"]) : original;
        DescribedTime newEnd =
            c.contains("end") ? s.Time(c["end"])
                              : FromLocal(newStart.local + s.durationMinutes * kSecondsPerMinute, s.rules);
        if (newEnd.utc < newStart.utc) {
            FailAppointment("a changed occurrence ends before it starts: " + c.dump());
        }
        r.exceptions.push_back(ChangeOf(s, c, date + r.startTimeOffset, newStart, newEnd));
        // A changed day is listed among the deleted dates too, so the duplicate check below
        // catches a day that is both deleted and changed, or changed twice.
        r.pattern.deletedInstanceDates.push_back(date);
        message.attachments.push_back(ExceptionAttachment(s, c, original, newStart, newEnd));
    }
    std::sort(r.pattern.deletedInstanceDates.begin(), r.pattern.deletedInstanceDates.end());
    if (std::adjacent_find(r.pattern.deletedInstanceDates.begin(), r.pattern.deletedInstanceDates.end()) !=
        r.pattern.deletedInstanceDates.end()) {
        FailAppointment("an occurrence is deleted or changed twice");
    }
    // Exceptions are ordered by their new start, equal starts keeping description order; each
    // modified date is the midnight of that new start, so an occurrence moved to another day is
    // listed under its new day.
    std::stable_sort(
        r.exceptions.begin(), r.exceptions.end(),
        [](const ExceptionChange& a, const ExceptionChange& b) { return a.startDateTime < b.startDateTime; });
    for (const ExceptionChange& e : r.exceptions) {
        r.pattern.modifiedInstanceDates.push_back(Midnight(e.startDateTime));
    }
    return r;
}

// PidLidRecurrenceType: 1 daily, 2 weekly, 3 monthly, 4 yearly, 5 monthly-nth, 6 yearly-nth.
int32_t RecurrenceType(const RecurrencePattern& p) {
    // Only the MonthNth pattern type selects the nth variants, for monthly and yearly frequencies
    // alike.
    bool nth = p.patternType == PatternType::MonthNth;
    switch (p.frequency) {
        case RecurFrequency::Daily:
            return 1;
        case RecurFrequency::Weekly:
            return 2;
        case RecurFrequency::Monthly:
            return nth ? 5 : 3;
        case RecurFrequency::Yearly:
            return nth ? 6 : 4;
    }
    return 0;
}

void PutRecurrence(const Series& s, pst::MessageSpec& message) {
    AppointmentRecurrencePattern r = Recurrence(s, message);
    std::string blob = EncodeAppointmentRecurrencePattern(r);
    PropertyList& p = message.properties;
    PutNamed(s.writer, p, kSetAppointment, 0x8216, pst::BinaryValue(pst::Bytes(blob.begin(), blob.end())));
    PutNamed(s.writer, p, kSetAppointment, 0x8223, pst::BoolValue(true));  // PidLidRecurring
    PutNamed(s.writer, p, kSetAppointment, 0x8231, pst::LongValue(RecurrenceType(r.pattern)));
    // The clip start is the pattern's start date at local midnight, converted to UTC; a clip end
    // is written only when the pattern ends.
    DescribedTime clipStart = FromLocal(FromBlobMinutes(r.pattern.startDate), s.rules);
    PutNamed(s.writer, p, kSetAppointment, 0x8235,
             pst::TimeValue(FileTimeOf(clipStart.utc)));  // PidLidClipStart
    if (r.pattern.endType != EndType::Never) {
        DescribedTime clipEnd = FromLocal(FromBlobMinutes(r.pattern.endDate), s.rules);
        PutNamed(s.writer, p, kSetAppointment, 0x8236,
                 pst::TimeValue(FileTimeOf(clipEnd.utc)));  // PidLidClipEnd
    }
}

}  // namespace

void AddAppointment(pst::PstWriter& writer, const json& a, const std::string& subject,
                    pst::MessageSpec& message) {
    // The zone is parsed first because Time uses its rules for start and end.
    Series s{writer, a, subject, std::nullopt, {}, {}, {}, 0};
    if (a.contains("zone")) {
        s.zone = ParseZone(a["zone"]);
        s.rules = s.zone->rules;
    }
    if (!a.contains("start") || !a.contains("end")) {
        FailAppointment("\"" + subject + "\" needs a start and an end");
    }
    s.start = s.Time(a["start"]);
    s.end = s.Time(a["end"]);
    if (s.end.utc < s.start.utc) {
        FailAppointment("\"" + subject + "\" ends before it starts");
    }
    // The series duration, also used for occurrence end offsets and default ends of changed
    // occurrences.
    s.durationMinutes = static_cast<int32_t>((s.end.utc - s.start.utc) / kSecondsPerMinute);

    PropertyList& p = message.properties;
    s.PutTimes(p, s.start, s.end);
    s.PutValues(p, a);
    if (a.value("private", false)) {
        PutNamed(writer, p, kSetCommon, 0x8506, pst::BoolValue(true));  // PidLidPrivate
        p.emplace_back(Tag::Sensitivity, pst::LongValue(2));
    }
    // A description with an organizer or any attendee key is a meeting; its response defaults to
    // organized unless the description states one.
    bool meeting = a.contains("organizer") || a.contains("attendees");
    PutNamed(writer, p, kSetAppointment, 0x8217,
             pst::LongValue(meeting ? kMeetingState : 0));  // PidLidAppointmentStateFlags
    PutNamed(writer, p, kSetAppointment, 0x8218,            // PidLidResponseStatus
             pst::LongValue(a.contains("response") ? Response(a["response"])
                            : meeting              ? kResponseOrganized
                                                   : 0));
    // The recurrence definition of the zone is written only for a recurring appointment; deleted
    // or changed occurrences without a recurrence are refused.
    s.PutZone(p, a.contains("recurrence"));
    if (a.contains("recurrence")) {
        PutRecurrence(s, message);
    } else if (a.contains("deleted") || a.contains("changed")) {
        FailAppointment("\"" + subject + "\" has deleted or changed occurrences but no recurrence");
    }
    // Rows are appended to whatever recipients the message already holds.
    auto rows = Recipients(a, a.value("attendees", json::array()));
    message.recipients.insert(message.recipients.end(), rows.begin(), rows.end());
}

}  // namespace pstgen
