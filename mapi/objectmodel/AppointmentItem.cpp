/*
 * Fills an AppointmentItem from one message through PropertyReader. The subject and entry ID are
 * read by fixed tag, and everything else by named property in the appointment and common sets. A
 * property that is absent or reads as an error leaves its field at the default. The recurrence
 * blob is kept raw and is parsed only when Recurrence() is called.
 */
#include "mapi/objectmodel/AppointmentItem.h"

#include "mapi/objectmodel/PropertyReader.h"
#include "mapi/platform/PropTags.h"

namespace Tarvik::Mapi {

namespace {

constexpr int32_t kSensitivityPrivate = 2;

// An absent or unreadable property gives an empty string, so the text fields are never left unset.
std::string TextOr(const std::optional<SPropValue>& v) { return v ? v->AsText() : std::string(); }

}  // namespace

std::optional<AppointmentRecurrencePattern> AppointmentItem::Recurrence() const {
    if (!recurrenceBlob) {
        return std::nullopt;
    }
    return ReadAppointmentRecurrencePattern(*recurrenceBlob);
}

AppointmentItem ReadAppointmentItem(IMAPIProp& message) {
    PropertyReader p(message);
    AppointmentItem a;
    a.subject = TextOr(p.Tagged(PR_SUBJECT_W));
    a.location = p.Text(PSETID_Appointment, 0x8208).value_or("");          // PidLidLocation
    a.start = p.Time(PSETID_Appointment, 0x820D);                          // PidLidAppointmentStartWhole
    a.end = p.Time(PSETID_Appointment, 0x820E);                            // PidLidAppointmentEndWhole
    a.durationMinutes = p.Long(PSETID_Appointment, 0x8213).value_or(-1);   // PidLidAppointmentDuration
    a.allDay = p.Bool(PSETID_Appointment, 0x8215).value_or(false);         // PidLidAppointmentSubType
    a.busyStatus = p.Long(PSETID_Appointment, 0x8205).value_or(2);         // PidLidBusyStatus
    a.responseStatus = p.Long(PSETID_Appointment, 0x8218).value_or(0);     // PidLidResponseStatus
    a.reminderSet = p.Bool(PSETID_Common, 0x8503).value_or(false);         // PidLidReminderSet
    a.reminderMinutes = p.Long(PSETID_Common, 0x8501).value_or(0);         // PidLidReminderDelta
    auto sensitivity = p.Tagged(PR_SENSITIVITY);
    // The item is private when PidLidPrivate is true or PR_SENSITIVITY is 2. A missing sensitivity
    // counts as not private.
    a.isPrivate = p.Bool(PSETID_Common, 0x8506).value_or(false) ||         // PidLidPrivate
                  (sensitivity && sensitivity->AsLong() == kSensitivityPrivate);
    a.recurrenceBlob = p.Binary(PSETID_Appointment, 0x8216);               // PidLidAppointmentRecur
    // The blob is read first so that, when PidLidRecurring is absent, the item counts as recurring
    // exactly when it has a recurrence blob.
    a.isRecurring = p.Bool(PSETID_Appointment, 0x8223).value_or(a.recurrenceBlob.has_value());  // PidLidRecurring
    a.timeZoneStruct = p.Binary(PSETID_Appointment, 0x8233);               // PidLidTimeZoneStruct
    a.timeZoneDescription = p.Text(PSETID_Appointment, 0x8234).value_or("");  // PidLidTimeZoneDescription
    a.exceptionReplaceTime = p.Time(PSETID_Appointment, 0x8228);           // PidLidExceptionReplaceTime
    auto entryId = p.Tagged(PR_ENTRYID);
    a.entryId = entryId ? entryId->AsBinary() : std::string();
    return a;
}

}  // namespace Tarvik::Mapi
