#pragma once
// The AppointmentRecurrencePattern structure of MS-OXOCAL (2.2.1.44.2), the value of
// PidLidAppointmentRecur: the RecurrencePattern, the time of day of the occurrences, and one
// ExceptionInfo with its ExtendedException per changed occurrence.
//
// Besides what RecurrencePattern checks, reading requires ReaderVersion2 0x3006, an end offset not
// before the start offset, as many exceptions as modified instances, every exception and its
// variable parts inside the blob, subject and location lengths that agree, and ExtendedException
// dates equal to their ExceptionInfo's. A fault throws RecurrenceBlobError.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mapi/objectmodel/RecurrencePattern.h"

namespace Tarvik::Mapi {

// OverrideFlags of an ExceptionInfo: which values the changed occurrence has of its own.
enum OverrideFlag : uint16_t {
    kOverrideSubject = 0x0001,
    kOverrideMeetingType = 0x0002,
    kOverrideReminderDelta = 0x0004,
    kOverrideReminder = 0x0008,
    kOverrideLocation = 0x0010,
    kOverrideBusyStatus = 0x0020,
    kOverrideAttachment = 0x0040,
    kOverrideSubType = 0x0080,
    kOverrideAppointmentColor = 0x0100,
    kOverrideExceptionalBody = 0x0200,
};

// One changed occurrence: its ExceptionInfo and ExtendedException together. Times are BlobMinutes
// (local time of the item's zone); a value is present only when its override flag is set.
struct ExceptionChange {
    BlobMinutes startDateTime = 0;
    BlobMinutes endDateTime = 0;
    BlobMinutes originalStartDate = 0;  // start of the occurrence before it was changed
    uint16_t overrideFlags = 0;
    std::optional<std::string> subjectAnsi;   // 8-bit text as stored, in the item's code page
    std::optional<std::string> locationAnsi;
    std::optional<std::string> subject;       // the ExtendedException's Unicode text, as UTF-8
    std::optional<std::string> location;
    std::optional<uint32_t> meetingType;
    std::optional<uint32_t> reminderDelta;    // minutes before the start
    std::optional<uint32_t> reminderSet;
    std::optional<uint32_t> busyStatus;       // 0 free, 1 tentative, 2 busy, 3 out of office, 4 elsewhere
    std::optional<uint32_t> attachment;
    std::optional<uint32_t> subType;          // nonzero: all-day
    std::optional<uint32_t> appointmentColor;
    // ChangeHighlight (writer 0x3009 and later): which values, attendees included, a meeting update changed.
    std::optional<uint32_t> changeHighlight;

    bool Has(OverrideFlag flag) const { return (overrideFlags & flag) != 0; }
};

struct AppointmentRecurrencePattern {
    RecurrencePattern pattern;
    uint32_t writerVersion2 = 0;
    uint32_t startTimeOffset = 0;  // minutes after midnight of each occurrence's day
    uint32_t endTimeOffset = 0;    // minutes after that same midnight (past 1440 for multi-day)
    std::vector<ExceptionChange> exceptions;
};

AppointmentRecurrencePattern ReadAppointmentRecurrencePattern(std::string_view blob);

}  // namespace Tarvik::Mapi
