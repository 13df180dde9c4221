/*
 * Adds each appointment or task to the batch that the MessageAdder owns. OnNewAppointmentOrTask
 * completes pending mail uploads, maps the source folder to a server folder and applies the skip
 * options, then runs the caller's conversion with Upload as the uploader, which adds each uploaded
 * size to uploadedBytes_. The converted set becomes a request. When the folder is checked against
 * the server and the batch finds the item already there, the item is counted as skipped; otherwise
 * the request goes into the mailbox batch and its size into the MessageAdder's batch, which may
 * flush. uploadedBytes_ is reset for each item, so calls must not overlap.
 */
#include "import/CalendarAdder.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <fmt/format.h>
#include <optional>

#include "convert/calendar/MachineZone.h"
#include "convert/calendar/SetAppointmentRequest.h"
#include "import/EngineSettings.h"
#include "runtime/Log.h"
#include "runtime/Text.h"
#include "tarvik/MessageStream.h"
#include "tarvik/TarvikException.h"
#include "tarvik/Upload.h"

namespace Tarvik::Import {

namespace {

bool IsInvalidTimezone(const Tarvik::TarvikException& e) {
    // Only this exact code and message pair turns into a skipped item; any other exception is
    // rethrown.
    return e.Code() == "Timezone Exception" && e.Message() == "Invalid timezone";
}

// The status of a request the batch would not take.
constexpr int kRequestNotCreated = 8;

// The current time in the machine's zone, as the date value the request is built with.
double MachineNow() {
    return Tarvik::Mail::MachineDateFromUtc(std::time(nullptr)).date;
}

}  // namespace

CalendarAdder::CalendarAdder(MessageAdder& items, Tarvik::Mail::Mailbox& mailbox, ImportParams& params,
                             std::string accountName)
    : items_(items), mailbox_(mailbox), params_(params), accountName_(std::move(accountName)) {}

Tarvik::Mail::CalendarOptions CalendarAdder::Options() const {
    Tarvik::Mail::CalendarOptions options;
    options.organizer.accountAddress = accountName_;
    options.organizer.convertOrganizer = params_.convertOrganizer;
    for (const auto& [account, oldAddress] : params_.organizerAddresses) {
        options.organizer.organizerAddresses.emplace_back(account, oldAddress);
    }
    // The threshold comes from the engine settings, not from the job's parameters.
    options.exceptionThreshold = GetEngineSettings().apptExceptionThreshold;
    return options;
}

void CalendarAdder::OnNewAppointmentOrTask(
    const CalendarItemFacts& item,
    const std::function<Tarvik::Mail::CalendarConversion(const AttachmentUploader&)>& convert) {
    // The mail before it joins the batch first, so that the batch keeps the order of the source.
    items_.CompleteUploads();
    int64_t folderId = items_.FolderIdOf(item.folderEntryId);
    if (Skipped(item, folderId)) {
        return;
    }
    const char* dateText = item.dateText.c_str();
    // Narrowed only for the %03d log fields.
    auto folder = static_cast<int>(folderId);
    // Reset before the conversion, since Upload adds to it while `convert` runs.
    uploadedBytes_ = 0;
    Tarvik::Mail::CalendarConversion converted;
    std::optional<Tarvik::Rpc::SetAppointmentRequest> request;
    try {
        converted = convert([this](const std::string& name, const std::string& type, const tvk::ByteSource& content) {
            return Upload(name, type, content);
        });
        converted.set.folderId = folderId;
        // Built inside the try as well, so a TarvikException raised while forming the request is
        // handled the same way as one from the conversion.
        request.emplace(converted.set, MachineNow());
    } catch (const Tarvik::TarvikException& e) {
        if (!IsInvalidTimezone(e)) {
            throw;
        }
        LogLine("**Warning**:Event skipped, invalid timezone d(%s) fid(%03d)", dateText, folder);
        Warn(FormatText("WARN_INVALID_TIMEZONE", item.dateText, folder));
        return;
    }
    for (const std::string& warning : converted.warnings) {
        LogLine("**Warning**:%s d(%s) fid(%03d)", warning.c_str(), dateText, folder);
        Warn(warning);
    }
    // requestId starts at -1 and is set only once the mailbox batch takes the request; the UID, or
    // an empty string, is what finds the item again on the server.
    PendingItem pending{-1, item.isAppointment ? ItemKind::Appointment : ItemKind::Task, item.entryId,
                        item.searchKey, folderId, converted.set.uid.value_or("")};
    // The server is asked only for folders the adder checks, and before the request is added, so
    // an item already there takes no batch slot.
    if (items_.AsksServer(folderId) && items_.Batch().AlreadyOnServer(pending)) {
        LogLine("(MI): %s d(%s) fid(%03d) is already on the server, skipped",
                item.isAppointment ? "Appointment" : "Task", dateText, folder);
        items_.CountSkipped();
        return;
    }
    pending.requestId = mailbox_.AddToBatch(*request);
    // A negative id means the batch refused the request; the item is dropped and status 8 is
    // logged.
    if (pending.requestId < 0) {
        LogLine("**Warning**:Request couldn't be created: %d", kRequestNotCreated);
        Warn(fmt::format("Event skipped, status: {}", kRequestNotCreated));
        return;
    }
    // The batch size counts the attachment bytes uploaded for this item plus the request
    // document's text; e.g. 3,000,000 uploaded bytes plus a 2,000-character document gives
    // 3,002,000. The sum is clamped to INT32_MAX before narrowing.
    int64_t bytes = uploadedBytes_ + static_cast<int64_t>(request->Document().ToString().size());
    items_.Batch().Add(std::move(pending), static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX)));
    LogLine(item.isAppointment ? "(MI): Batch Adding Appointment d(%s) fid(%03d)"
                               : "(MI): Batch Adding Task d(%s) fid(%03d)",
            dateText, folder);
    items_.Batch().FlushIfDue(false);
}

// The private and folder options leave an item out before anything is read of it.
bool CalendarAdder::Skipped(const CalendarItemFacts& item, int64_t folderId) const {
    // Private items are logged when skipped; trash and junk skips are not logged.
    if (!params_.importPrivateAppointments && item.isPrivate) {
        LogLine("Skipping private appointment d(%s) fid(%03d)", item.dateText.c_str(), static_cast<int>(folderId));
        return true;
    }
    // Compared with the server folder id, so the skip depends on the server folder the item maps
    // to.
    return (!params_.importDeletedItems && folderId == ServerFolder::Trash) ||
           (!params_.importJunk && folderId == ServerFolder::Junk);
}

// An attachment that cannot be uploaded is left out; the item still goes.
std::string CalendarAdder::Upload(const std::string& name, const std::string& mediaType,
                                  const tvk::ByteSource& content) {
    std::optional<std::string> token =
        Tarvik::Mail::UploadWithRelogon(mailbox_, content, Tarvik::Mail::UploadPartHeader(name, mediaType));
    // A failed upload gives an empty token and its bytes are not counted.
    if (!token) {
        LogLine("**Warning**: attachment %s of a calendar item could not be uploaded and is left out", name.c_str());
        return {};
    }
    uploadedBytes_ += static_cast<int64_t>(content.Size());
    return *token;
}

void CalendarAdder::Warn(const std::string& text) const {
    // Warnings reach the progress reporter only when one is set; each caller logs the text first.
    if (params_.progress != nullptr) {
        params_.progress->ReportWarning(text);
    }
}

}  // namespace Tarvik::Import
