#pragma once
// The item pass for appointments, meetings and tasks: the private and folder options, the
// conversion (attachments uploaded on the way), and a SetAppointmentRequest or SetTaskRequest in the
// current batch, reconciled, logged in the progress log and resumed exactly like mail (MessageAdder's
// batch). An appointment or task already on the server is found again by its UID.
//
// An item whose zone cannot be evaluated is skipped with the warning WARN_INVALID_TIMEZONE; what a
// conversion could not keep (changed occurrences over the exception threshold) is reported as a
// warning naming the item. Other failures of the conversion leave as they came, for the scanner to
// report against the item.

#include <functional>
#include <string>

#include "convert/calendar/CalendarSource.h"
#include "import/CalendarItemReader.h"
#include "import/ImportParams.h"
#include "import/MessageAdder.h"
#include "tarvik/Mailbox.h"

namespace Tarvik::Import {

// What the adder reads of a calendar item before converting it.
struct CalendarItemFacts {
    std::string entryId;    // bytes
    std::string searchKey;  // bytes
    std::string folderEntryId;
    std::string dateText;
    bool isAppointment = true;  // else a task
    bool isPrivate = false;
};

class CalendarAdder {
  public:
    // `items` is the pass's mail adder, whose folder map, batch and progress log calendar items share.
    CalendarAdder(MessageAdder& items, Tarvik::Mail::Mailbox& mailbox, ImportParams& params, std::string accountName);

    // The job's choices as the converters take them (the exception threshold from the engine settings).
    Tarvik::Mail::CalendarOptions Options() const;

    // Adds one appointment or task; `convert` reads and converts it, uploading its attachments with
    // the uploader it is given (called only when the item is to be sent).
    void OnNewAppointmentOrTask(
        const CalendarItemFacts& item,
        const std::function<Tarvik::Mail::CalendarConversion(const AttachmentUploader&)>& convert);

  private:
    std::string Upload(const std::string& name, const std::string& mediaType, const tvk::ByteSource& content);
    void Warn(const std::string& text) const;
    bool Skipped(const CalendarItemFacts& item, int64_t folderId) const;

    MessageAdder& items_;
    Tarvik::Mail::Mailbox& mailbox_;
    ImportParams& params_;
    std::string accountName_;
    int64_t uploadedBytes_ = 0;
};

}  // namespace Tarvik::Import
