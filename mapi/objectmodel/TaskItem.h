#pragma once
// The values of a task that the task converter reads, from the MAPI properties Outlook reads
// (MS-OXOTASK, MS-OXPROPS; README.md names each). Dates are FILETIMEs as stored.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mapi/objectmodel/RecurrencePattern.h"
#include "mapi/platform/MapiInterfaces.h"

namespace Tarvik::Mapi {

struct TaskItem {
    std::string subject;
    int32_t status = 0;              // olTaskNotStarted
    double percentComplete = 0;      // 0.0-1.0
    std::optional<int64_t> startDate;
    std::optional<int64_t> dueDate;
    std::optional<int64_t> dateCompleted;
    bool complete = false;
    int32_t totalWorkMinutes = 0;
    int32_t actualWorkMinutes = 0;
    std::vector<std::string> companies;
    std::string mileage;
    std::string billing;
    int32_t importance = 1;          // normal
    std::string owner;
    bool isRecurring = false;
    std::optional<std::string> recurrenceBlob;  // PidLidTaskRecurrence as stored

    // The blob read (RecurrenceBlobError when it is damaged); nothing for a single task.
    std::optional<RecurrencePattern> Recurrence() const;
};

TaskItem ReadTaskItem(IMAPIProp& message);

}  // namespace Tarvik::Mapi
