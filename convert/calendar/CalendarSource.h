#pragma once
// What the calendar converters take: the values of an appointment or task item and of its MAPI
// messages, the job's choices, and what a conversion gives back.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "convert/calendar/Attendees.h"
#include "convert/calendar/CalendarComponent.h"
#include "mapi/objectmodel/AppointmentItem.h"
#include "mapi/objectmodel/TaskItem.h"

namespace Tarvik::Mail {

// One MAPI message of an item (the item itself or an embedded exception message): its people, its
// bodies and the upload tokens of its attachments (uploaded before the conversion).
struct CalendarMessage {
    std::vector<RecipientRow> recipients;
    SenderProperties sender;
    bool isPrivate = false;
    std::string plainText;
    std::optional<std::string> html;
    std::vector<std::string> uploadTokens;
};

struct AppointmentSource {
    Tarvik::Mapi::AppointmentItem item;
    std::optional<Tarvik::Mapi::AppointmentRecurrencePattern> recurrence;
    std::optional<TzInfo> zone;  // the item's own zone; nothing when it has none
    std::string cleanGlobalObjectId;
    CalendarMessage message;
    // The embedded exception messages by their replace time (FILETIME, UTC).
    std::map<int64_t, CalendarMessage> exceptionMessages;
};

struct TaskSource {
    Tarvik::Mapi::TaskItem item;
    std::string entryId;  // bytes: what the task's UID is made from
    std::optional<Tarvik::Mapi::RecurrencePattern> recurrence;
    CalendarMessage message;
};

inline constexpr uint32_t kDefaultExceptionThreshold = 64;

struct CalendarOptions {
    OrganizerRules organizer;
    // The most exceptions a series keeps its changed occurrences with.
    uint32_t exceptionThreshold = kDefaultExceptionThreshold;
};

struct CalendarConversion {
    InviteSet set;
    // Lines for the user: what of the item did not make it into the request.
    std::vector<std::string> warnings;
};

}  // namespace Tarvik::Mail
