#pragma once
// What the appointment and task converters make of one item and the request builder writes: an
// InviteSet of holders (the series, its changed occurrences, its cancelled occurrences), each with
// its components, bodies and attachment upload tokens.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/calendar/MachineZone.h"
#include "convert/calendar/OleDate.h"
#include "convert/calendar/TzInfo.h"

namespace Tarvik::Mail {

// Indexes into the code tables of the request (CalendarWords.h gives the words).
struct Attendee {
    std::string displayName;  // never holds a double quote (StoreDisplayName)
    std::string address;
    int32_t role = 1;           // REQ
    int32_t participation = 0;  // NE
    int32_t kind = 4;           // UNK
};

// Double quotes would end the name inside an address header on the server; they become blanks.
std::string StoreDisplayName(std::string name);

struct RecurrenceInfo {
    // 0 daily, 1 monthly by day, 2 monthly by weekday position, 3 weekly, 4 yearly by day,
    // 5 yearly by weekday position.
    int32_t kind = 0;
    int32_t p1 = 0, p2 = 0, p3 = 0;
    int32_t firstDayOfWeek = 0;  // 0 Sunday .. 6 Saturday: where the weeks of a weekly series begin
    bool endsOnDate = false;
    // endsOnDate: the last day of the series ("yyyyMMdd" in the series' zone) and, for the reminder
    // decision, that day as a machine-local date; else the number of occurrences (0: no end).
    std::string untilDay;
    double endValue = 0;
};

struct Comp {
    bool isTask = false;
    bool isPrivate = false;
    bool allDay = false;
    bool opaque = true;
    std::string location;
    std::string name;
    // Machine-local dates; a date of kNoDate or more means there is none.
    MachineDate start;
    MachineDate end;
    std::optional<TzInfo> startTz;
    std::optional<TzInfo> endTz;
    int32_t durationMinutes = -1;
    int32_t taskStatus = 2;
    int32_t percentComplete = 0;
    int32_t importance = 1;
    double dateCompleted = kNoDate;
    int32_t totalWork = 0;
    int32_t actualWork = 0;
    std::optional<std::string> companies;
    std::optional<std::string> mileage;
    std::optional<std::string> billing;
    int32_t apptStatus = 1;
    int32_t freeBusy = 1;
    int32_t partStat = 0;
    bool isRecurring = false;
    std::vector<RecurrenceInfo> recurrence;
    MachineDate recurrenceId;
    int32_t reminderMinutes = 0;
    std::optional<Attendee> organizer;
    std::vector<Attendee> attendees;
};

struct Holder {
    std::vector<Comp> components;
    std::string plainText;
    std::optional<std::string> html;
    std::vector<std::string> uploadTokens;
};

struct InviteSet {
    std::optional<std::string> uid;
    int64_t folderId = 0;
    bool isTask = false;
    Holder series;
    std::vector<Holder> exceptions;
    std::vector<Holder> cancellations;
};

}  // namespace Tarvik::Mail
