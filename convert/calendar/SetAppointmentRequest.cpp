/*
 * Builds, in its constructor, the request element for one InviteSet. Organizers are aligned first;
 * then the series is written as default, followed by one except per changed occurrence and one
 * cancel per cancelled one, each through AppendHolder. AppendHolder writes an m holding the tz
 * elements of a recurring or exception appointment, then inv with its attributes, dates, people
 * and rule, and either task properties or an alarm, then subject, bodies and attachments. The
 * zones AddTimezones writes decide how AppendDate formats each date, and the series end that
 * BuildRecur returns decides whether AppendAlarm writes a reminder.
 */
#include "convert/calendar/SetAppointmentRequest.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "convert/calendar/CalendarDates.h"
#include "convert/calendar/CalendarTime.h"
#include "convert/calendar/CalendarWords.h"
#include "convert/calendar/OrganizerAgreement.h"
#include "convert/calendar/RecurrenceRule.h"
#include "runtime/Log.h"
#include "tarvik/TarvikException.h"
#include "tarvik/Vocabulary.h"

namespace Tarvik::Rpc {

namespace {

using Tarvik::Mail::Attendee;
using Tarvik::Mail::Comp;
using Tarvik::Mail::Holder;
using Tarvik::Mail::MachineDate;
using Tarvik::Mail::TzInfo;

// A NUL would end the text where the XML library stores it, losing the rest (HTML bodies of real
// items hold them); like the other control characters it becomes a blank.
std::string Clean(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\0', ' ');
    return out;
}

// The zones a holder's `tz` elements describe: its dates are written in them.
struct WrittenZones {
    // Empty when no tz element was written; AppendDate then falls back to the zoneless forms.
    std::optional<TzInfo> start;
    // Holds the start zone again when the component has no end zone, so end dates then follow the
    // start's zone.
    std::optional<TzInfo> end;
};

// Rewrites each ':' as '.' and each ';' as ' /', so "A:B;C" becomes "A.B /C". AppendDate applies
// the same rewrite, so a date's tz attribute matches the id of the tz element.
std::string ServerZoneId(const std::string& id) {
    std::string out;
    for (char ch : id) {
        if (ch == ':') {
            out += '.';
        } else if (ch == ';') {
            out += " /";
        } else {
            out += ch;
        }
    }
    return out;
}

// Week 5 is written as -1; the weekday is shifted by one, so weekday 0 is written as 1.
void AppendRule(Xml::Node tz, const char* name, int32_t week, int32_t weekday, int32_t month, int32_t hour,
                int32_t minute, int32_t second) {
    Xml::Node rule = tz.AppendElement(name);
    rule.SetAttribute("week", std::to_string(week == 5 ? -1 : week));
    rule.SetAttribute("wkday", std::to_string(weekday + 1));
    rule.SetAttribute("mon", std::to_string(month));
    rule.SetAttribute("hour", std::to_string(hour));
    rule.SetAttribute("min", std::to_string(minute));
    rule.SetAttribute("sec", std::to_string(second));
}

// Returns false and writes nothing for a missing zone or one without an id. Standard and daylight
// rules are written only when the zone has daylight time; otherwise the element holds just its
// standard offset.
bool AddTimezone(const std::optional<TzInfo>& zone, Xml::Node parent) {
    if (!zone) {
        LogLine("WARNING:No TimeZone info found.");
        return false;
    }
    if (zone->id.empty()) {
        LogLine("WARNING:No TimeZone id found.");
        return false;
    }
    Xml::Node tz = parent.AppendElement("tz");
    tz.SetAttribute("id", ServerZoneId(zone->id));
    tz.SetAttribute("stdoff", std::to_string(zone->stdOffset));
    if (zone->HasDaylightTime()) {
        tz.SetAttribute("dayoff", std::to_string(zone->dstOffset));
        AppendRule(tz, "standard", zone->stdWeek, zone->stdWeekday, zone->stdMonth, zone->stdHour, zone->stdMinute,
                   zone->stdSecond);
        AppendRule(tz, "daylight", zone->dstWeek, zone->dstWeekday, zone->dstMonth, zone->dstHour, zone->dstMinute,
                   zone->dstSecond);
    }
    return true;
}

// Writes the end zone only when its id differs, ignoring case, from the start's, so equal zones
// appear once. When the start zone cannot be written, neither zone is recorded, even if an end
// zone exists, and all dates take the zoneless forms.
WrittenZones AddTimezones(const Comp& c, Xml::Node m) {
    WrittenZones written;
    if (!AddTimezone(c.startTz, m)) {
        return written;
    }
    written.start = c.startTz;
    written.end = c.endTz ? c.endTz : c.startTz;
    if (c.endTz && !Tarvik::Mail::EqualsNoCase(c.endTz->id, c.startTz->id)) {
        AddTimezone(c.endTz, m);
    }
    return written;
}

// A date element: in its written zone with its id; all day without one on the item's own day (its
// zone's, else the machine's); timed without one in UTC.
void AppendDate(Xml::Node inv, const char* name, const MachineDate& date, const Comp& c,
                const std::optional<TzInfo>& written) {
    Xml::Node element = inv.AppendElement(name);
    bool timed = !c.allDay;
    if (written) {
        element.SetAttribute("d", Tarvik::Mail::FormatCalendarDate(date.date, written, timed, date.fold));
        element.SetAttribute("tz", ServerZoneId(written->id));
    } else if (timed) {
        element.SetAttribute("d", Tarvik::Mail::FormatCalendarDate(date.date, std::nullopt, true, date.fold));
    } else if (c.startTz && !c.isTask) {
        element.SetAttribute("d", Tarvik::Mail::ZoneDayText(date, *c.startTz));
    } else {
        element.SetAttribute("d", Tarvik::Mail::DayTextOfDate(date.date));
    }
}

// method REQUEST is left out for cancellations. Every task gets a status, but an appointment gets
// one only when apptStatus lies in 0-2.
void AppendInvAttributes(Xml::Node inv, const Comp& c, const std::optional<std::string>& uid, bool isCancellation) {
    if (!isCancellation) {
        inv.SetAttribute("method", "REQUEST");
    }
    inv.SetAttribute("fb", Tarvik::Mail::FreeBusyWord(c.freeBusy));
    inv.SetAttribute("transp", c.opaque ? "O" : "T");
    inv.SetAttribute("allDay", c.allDay ? "1" : "0");
    inv.SetAttribute("name", Clean(c.name));
    inv.SetAttribute("loc", Clean(c.location));
    if (c.isPrivate) {
        inv.SetAttribute("class", "PRI");
    }
    if (c.isTask) {
        inv.SetAttribute("percentComplete", std::to_string(c.percentComplete));
        // Importance 0 maps to priority 9, importance 2 to priority 1, and any other value to 5.
        inv.SetAttribute("priority", c.importance == 0 ? "9" : c.importance == 2 ? "1" : "5");
        // Only dates below kNoDate are written, as with start and end in AppendHolder.
        if (c.dateCompleted < Tarvik::Mail::kNoDate) {
            inv.SetAttribute("completed", Tarvik::Mail::FormatCalendarDate(c.dateCompleted, std::nullopt, true));
        }
    }
    if (uid) {
        inv.SetAttribute("uid", *uid);
    }
    if (c.isTask) {
        inv.SetAttribute("status", Tarvik::Mail::TaskStatusWord(c.taskStatus));
    } else if (c.apptStatus >= 0 && c.apptStatus <= 2) {
        inv.SetAttribute("status", Tarvik::Mail::AppointmentStatusWord(c.apptStatus));
    }
}

// The or element is always written, even empty when there is no organizer. Every attendee gets a,
// role and ptst; kind 2 also adds cutype RES.
void AppendPeople(Xml::Node inv, const Comp& c) {
    Xml::Node organizer = inv.AppendElement("or");
    if (c.organizer && !c.organizer->displayName.empty()) {
        organizer.SetAttribute("d", Clean(c.organizer->displayName));
    }
    if (c.organizer && !c.organizer->address.empty()) {
        organizer.SetAttribute("a", Clean(c.organizer->address));
    }
    for (const Attendee& a : c.attendees) {
        Xml::Node at = inv.AppendElement("at");
        if (!a.displayName.empty()) {
            at.SetAttribute("d", Clean(a.displayName));
        }
        at.SetAttribute("a", Clean(a.address));
        at.SetAttribute("role", Tarvik::Mail::RoleWord(a.role));
        if (a.kind == 2) {
            at.SetAttribute("cutype", "RES");
        }
        at.SetAttribute("ptst", Tarvik::Mail::ParticipationWord(a.participation));
    }
}

void AppendTaskProperties(Xml::Node inv, const Comp& c) {
    auto xprop = [&](const char* name, const std::string& value) {
        Xml::Node x = inv.AppendElement("xprop");
        x.SetAttribute("name", name);
        x.SetAttribute("value", Clean(value));
    };
    // Work figures are written only when positive; the optional texts are written whenever
    // present, even when empty.
    if (c.totalWork > 0) {
        xprop("X-TARVIK-TASK-TOTAL-WORK", std::to_string(c.totalWork));
    }
    if (c.actualWork > 0) {
        xprop("X-TARVIK-TASK-ACTUAL-WORK", std::to_string(c.actualWork));
    }
    if (c.companies) {
        xprop("X-TARVIK-TASK-COMPANIES", *c.companies);
    }
    if (c.mileage) {
        xprop("X-TARVIK-TASK-MILEAGE", *c.mileage);
    }
    if (c.billing) {
        xprop("X-TARVIK-TASK-BILLING", *c.billing);
    }
}

// The reminder, unless the series (or the single item) ended more than a day before `now`.
void AppendAlarm(Xml::Node inv, const Comp& c, double seriesEnd, double now) {
    if (c.reminderMinutes <= 0) {
        return;
    }
    // The end compared with now is the item's own end without a rule, the largest double for a
    // series without end (so never past), and otherwise BuildRecur's series end. Example: with now
    // 45000.5, an end of 45000.0 is 12 hours past and keeps the alarm, while an end of 44999.0 is
    // 36 hours past and drops it.
    double end = seriesEnd == Tarvik::Mail::kNoRule      ? c.end.date
                 : seriesEnd == Tarvik::Mail::kNeverEnds ? std::numeric_limits<double>::max()
                                                         : seriesEnd;
    double hoursPast = end < now ? (now - end) * 24 : 0;
    if (hoursPast >= 24) {
        return;
    }
    Xml::Node alarm = inv.AppendElement("alarm");
    alarm.SetAttribute("action", "DISPLAY");
    Xml::Node rel = alarm.AppendElement("trigger").AppendElement("rel");
    rel.SetAttribute("related", "START");
    rel.SetAttribute("neg", "1");
    // Up to a whole day is counted in hours (1440 minutes is "24" hours); beyond it in days and hours.
    int32_t minutes = c.reminderMinutes;
    // Example: 90 minutes gives h 1 and m 30. 1500 minutes gives 25 hours, over 24, so d 1 and h
    // 1, with no m.
    int32_t hours = minutes / 60;
    int32_t days = 0;
    if (hours > 24) {
        days = minutes / 1440;
        hours -= 24 * days;
    }
    if (days > 0) {
        rel.SetAttribute("d", std::to_string(days));
    }
    if (hours > 0) {
        rel.SetAttribute("h", std::to_string(hours));
    }
    if (minutes % 60 > 0) {
        rel.SetAttribute("m", std::to_string(minutes % 60));
    }
}

void AppendBody(Xml::Node m, const Holder& holder) {
    // Without plain text no body is written at all, even when HTML is present. With HTML, both
    // versions go into one multipart/alternative part, plain text first.
    if (holder.plainText.empty()) {
        return;
    }
    auto part = [](Xml::Node parent, const char* type, const std::string& text) {
        Xml::Node mp = parent.AppendElement("mp");
        mp.SetAttribute("ct", type);
        mp.AppendElement("content").SetText(Clean(text));
    };
    if (holder.html) {
        Xml::Node alternative = m.AppendElement("mp");
        alternative.SetAttribute("ct", "multipart/alternative");
        part(alternative, "text/plain", holder.plainText);
        part(alternative, "text/html", *holder.html);
    } else {
        part(m, "text/plain", holder.plainText);
    }
}

void AppendAttachments(Xml::Node m, const Holder& holder) {
    // Empty tokens are skipped and the rest are joined with commas into one aid attribute; no
    // attach element is written when none remain.
    std::string ids;
    for (const std::string& token : holder.uploadTokens) {
        if (!token.empty()) {
            ids += (ids.empty() ? "" : ",") + token;
        }
    }
    if (!ids.empty()) {
        m.AppendElement("attach").SetAttribute("aid", ids);
    }
}

}  // namespace

SetAppointmentRequest::SetAppointmentRequest(Tarvik::Mail::InviteSet& set, double now) : set_(set), now_(now) {
    if (set.series.components.empty()) {
        LogLine("ERROR: No default components found");
        throw Tarvik::TarvikException("No default components found.", "");
    }
    element_ = AppendRequestElement(set.isTask ? "SetTaskRequest" : "SetAppointmentRequest", Ns::Mail);
    element_.SetAttribute("l", std::to_string(set.folderId));
    // Runs before any holder is written and changes the caller's set, because AppendHolder writes
    // each component's organizer as it stands.
    Tarvik::Mail::AgreeOrganizers(set);
    Xml::Node def = element_.AppendElement("default");
    // The default and each except take their participation status from their holder's first
    // component; cancel carries none.
    def.SetAttribute("ptst", Tarvik::Mail::ParticipationWord(set.series.components.front().partStat));
    AppendHolder(def, set.series, false, false);
    for (const Holder& holder : set.exceptions) {
        Xml::Node except = element_.AppendElement("except");
        except.SetAttribute("ptst", Tarvik::Mail::ParticipationWord(holder.components.front().partStat));
        AppendHolder(except, holder, true, false);
    }
    for (const Holder& holder : set.cancellations) {
        AppendHolder(element_.AppendElement("cancel"), holder, true, true);
    }
    // Reloading replaces the document, so the element handle taken before is re-selected as the
    // first child of the SOAP body.
    ReloadWithoutControlCharacters();
    element_ = Document().SelectSingleNode("//soap:Body/*");
}

void SetAppointmentRequest::AppendHolder(Xml::Node parent, const Holder& holder, bool isException,
                                         bool isCancellation) {
    // Only the first component of a holder is written.
    const Comp& c = holder.components.front();
    Xml::Node m = parent.AppendElement("m");
    WrittenZones zones;
    // Zones are written only for a recurring series or an occurrence of one, and never for tasks;
    // a single appointment's dates therefore take the zoneless forms.
    if ((c.isRecurring || isException) && !c.isTask) {
        zones = AddTimezones(c, m);
    }
    Xml::Node inv = m.AppendElement("inv");
    AppendInvAttributes(inv, c, set_.uid, isCancellation);
    // A cancellation gets its original start as s and no end.
    if (isCancellation) {
        AppendDate(inv, "s", c.recurrenceId, c, zones.start);
    } else {
        if (c.start.date < Tarvik::Mail::kNoDate) {
            AppendDate(inv, "s", c.start, c, zones.start);
        }
        if (c.end.date < Tarvik::Mail::kNoDate) {
            AppendDate(inv, "e", c.end, c, zones.end);
        }
    }
    if (isException) {
        // exceptId is written in the start zone, like a cancellation's s.
        AppendDate(inv, "exceptId", c.recurrenceId, c, zones.start);
    }
    AppendPeople(inv, c);
    // Runs before the alarm because AppendAlarm needs the series end it returns.
    double seriesEnd = Tarvik::Mail::BuildRecur(inv, c);
    if (c.isTask) {
        AppendTaskProperties(inv, c);
    } else {
        AppendAlarm(inv, c, seriesEnd, now_);
    }
    // The su element appears only for a non-empty name, while inv's name attribute is always
    // written.
    if (!c.name.empty()) {
        AppendTextElement(m, "su", Clean(c.name));
    }
    AppendBody(m, holder);
    AppendAttachments(m, holder);
}

}  // namespace Tarvik::Rpc
