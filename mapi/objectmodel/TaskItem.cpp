/*
 * Loads a TaskItem from a MAPI message through a PropertyReader, one property at a time, and gives
 * each field a default when its property is absent. The recurrence blob is kept as raw bytes and
 * is parsed only when Recurrence() is called.
 */
#include "mapi/objectmodel/TaskItem.h"

#include "mapi/objectmodel/PropertyReader.h"
#include "mapi/platform/PropTags.h"

namespace Tarvik::Mapi {

std::optional<RecurrencePattern> TaskItem::Recurrence() const {
    if (!recurrenceBlob) {
        return std::nullopt;
    }
    // Parses again on every call without caching, so a damaged blob throws here, not when the task
    // is loaded.
    return ReadRecurrencePattern(*recurrenceBlob);
}

TaskItem ReadTaskItem(IMAPIProp& message) {
    PropertyReader p(message);
    TaskItem t;
    auto subject = p.Tagged(PR_SUBJECT_W);
    // A missing subject becomes an empty string.
    t.subject = subject ? subject->AsText() : std::string();
    t.status = p.Long(PSETID_Task, 0x8101).value_or(0);                 // PidLidTaskStatus
    t.percentComplete = p.Double(PSETID_Task, 0x8102).value_or(0);      // PidLidPercentComplete
    t.startDate = p.Time(PSETID_Task, 0x8104);                          // PidLidTaskStartDate
    t.dueDate = p.Time(PSETID_Task, 0x8105);                            // PidLidTaskDueDate
    t.dateCompleted = p.Time(PSETID_Task, 0x810F);                      // PidLidTaskDateCompleted
    t.complete = p.Bool(PSETID_Task, 0x811C).value_or(false);           // PidLidTaskComplete
    t.totalWorkMinutes = p.Long(PSETID_Task, 0x8111).value_or(0);       // PidLidTaskEstimatedEffort
    t.actualWorkMinutes = p.Long(PSETID_Task, 0x8110).value_or(0);      // PidLidTaskActualEffort
    t.companies = p.TextList(PSETID_Common, 0x8539);                    // PidLidCompanies
    t.mileage = p.Text(PSETID_Common, 0x8534).value_or("");             // PidLidMileage
    t.billing = p.Text(PSETID_Common, 0x8535).value_or("");             // PidLidBilling
    auto importance = p.Tagged(PR_IMPORTANCE);
    // Falls back to 1 when PR_IMPORTANCE is absent.
    t.importance = importance ? importance->AsLong() : 1;
    t.owner = p.Text(PSETID_Task, 0x811F).value_or("");                 // PidLidTaskOwner
    t.recurrenceBlob = p.Binary(PSETID_Task, 0x8116);                   // PidLidTaskRecurrence
    // The blob and this flag are read independently, and nothing checks that they agree.
    t.isRecurring = p.Bool(PSETID_Task, 0x8126).value_or(false);        // PidLidTaskFRecurring
    return t;
}

}  // namespace Tarvik::Mapi
