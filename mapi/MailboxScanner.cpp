#include "mapi/MailboxScanner.h"

#include <ctime>
#include <queue>

#include "base/Error.h"
#include "base/FileTime.h"
#include "base/Hex.h"
#include "mapi/AppointmentUid.h"
#include "mapi/FolderKind.h"
#include "mapi/FolderIterator.h"
#include "mapi/HRException.h"
#include "mapi/MessageClass.h"
#include "mapi/MessageFile.h"
#include "mapi/MessageIterator.h"
#include "mapi/NamedProps.h"
#include "mapi/platform/PropTags.h"
#include "runtime/FaultGuard.h"
#include "runtime/Log.h"
#include "runtime/Text.h"

namespace Tarvik::MAPI {

namespace {

constexpr const char* kScanName = "Tarvik::MAPI::MailboxScanner::Scan";

// The sent time as the log shows it, "No Date" without one.
std::string DateText(const Message& message) {
    const SPropValue* sent = message.Property(MessageProp::ClientSubmitTime);
    if (sent == nullptr) {
        return "No Date";
    }
    time_t seconds =
        static_cast<time_t>((sent->AsInt64() - FileTime::kUnixEpoch) / FileTime::kTicksPerSecond);
    struct tm utc {};
    char text[64];
    if (gmtime_r(&seconds, &utc) == nullptr ||
        strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc) == 0) {
        return "No Date";
    }
    return text;
}

// Hands the item to the handler's slot for its kind.
void Dispatch(Message& message, Folder& folder, IItemHandler& handler) {
    if (message.IsMail()) {
        handler.OnNewMessage(message, folder);
    } else if (message.IsContact()) {
        handler.OnNewContact(message, folder);
    } else if (message.IsAppointment() || message.IsTask()) {
        handler.OnNewAppointmentOrTask(message, folder);
    } else if (message.IsMeetingMessage()) {
        handler.OnNewMeetingMessage(message, folder);
    }
}

// The text of an exception, for the log, with the family of the program's own.
std::string WhatOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const tvk::Error& failure) {
        return std::string(tvk::KindName(failure.Kind())) + " error: " + failure.what();
    } catch (const std::exception& known) {
        return known.what();
    } catch (...) {
        return "unknown exception";
    }
}

std::string ChildPath(const Folder& parent, const Folder& child) {
    return parent.Path() == "/" || parent.Path().empty() ? "/" + child.Name()
                                                         : parent.Path() + "/" + child.Name();
}

}  // namespace

IImportProgress& MailboxScanner::Progress() {
    return options_.progress != nullptr ? *options_.progress : silent_;
}

bool MailboxScanner::Cancelled() const {
    return options_.cancel != nullptr && options_.cancel->load();
}

void MailboxScanner::CheckFailures(int32_t errorCount) {
    if (options_.failures != nullptr) {
        options_.failures->CheckFailures(errorCount);
    }
}

// An item whose processing faulted: reported, and kept as a message file for a later look.
void MailboxScanner::ReportUnprocessable(Message& message, Folder& folder, const char* why) {
    std::string date = DateText(message);
    LogLine("**Warning**:Unable to process message d(%s) Folder Name - %s (%s)", date.c_str(),
            folder.Name().c_str(), why);
    Progress().ReportWarning(FormatText("WARN_COULDNOT_PROCESS", date, folder.Name()));
    if (options_.failedItemDirectory.empty()) {
        return;
    }
    if (std::optional<std::filesystem::path> file = SaveMessageFile(
            *message.Get(), FailedItemFileName(options_.failedItemDirectory, message.GetEntryId()))) {
        LogLine("(MI): The MAPI message was logged to %s: ", file->c_str());
    }
}

struct MailboxScanner::QueuedItem {
    uint64_t sentTime = 0;
    EntryId entryId;
    Folder* folder = nullptr;

    // Orders the heap so that the earliest sent time comes out first.
    bool operator>(const QueuedItem& other) const { return sentTime > other.sentTime; }
};

// Nothing of the item can be read: it is lost, and the user must hear which one it is.
void MailboxScanner::ReportUnreadableItem(const QueuedItem& item, HRESULT hr) {
    std::string id = Hex::Encode(item.entryId);
    std::string subject = item.folder->SubjectInTable(item.entryId).value_or("");
    LogLine("**Error**: The message \"%s\" in %s cannot be read (%x); it is not imported (eid %s)",
            subject.c_str(), item.folder->Place().c_str(), static_cast<unsigned>(hr), id.c_str());
    Progress().ReportError(FormatText("ERR_ITEM_UNREADABLE", subject, item.folder->Place()));
}

// The item was handed over without the parts that cannot be read.
void MailboxScanner::ReportLostParts(const Message& message, const Folder& folder) {
    const SPropValue* value = message.Property(MessageProp::Subject);
    std::string subject = value != nullptr ? value->AsText() : std::string();
    std::string parts = message.Lost().Describe();
    LogLine(
        "**Warning**: The message \"%s\" in %s is damaged; these parts of it cannot be read and are "
        "missing: %s",
        subject.c_str(), folder.Place().c_str(), parts.c_str());
    Progress().ReportWarning(FormatText("WARN_ITEM_PARTS_LOST", subject, folder.Place(), parts));
}

// A folder that cannot be opened takes everything in it along; the user must hear of it.
void MailboxScanner::ReportUnreadableFolder(const Folder& parent, const HRException& error) {
    LogLine("**Error**: A folder in %s cannot be opened (%x at %s); it and everything in it are not imported",
            parent.Path().c_str(), static_cast<unsigned>(error.ErrorCode()), error.Location().c_str());
    Progress().ReportError(FormatText("ERR_FOLDER_UNREADABLE", parent.Path()));
}

void MailboxScanner::Walk(Folder& folder, Folder& parent, Store& store, IItemHandler& handler) {
    if (handler.OnEnterFolder(folder, parent)) {
        FolderIterator subfolders(options_.progress);
        folder.GetFolderIterator(subfolders);
        while (!Cancelled()) {
            Folder subfolder;
            try {
                if (!subfolders.GetNext(subfolder)) {
                    break;
                }
            } catch (const HRException& error) {
                ReportUnreadableFolder(folder, error);
                continue;
            }
            // Sync Issues holds Outlook's own conflict records, never the user's items.
            if (store.SpecialFolderIndex(subfolder.GetEntryId()) == SyncIssues) {
                continue;
            }
            subfolder.SetPath(ChildPath(folder, subfolder));
            Walk(subfolder, folder, store, handler);
        }
    }
    handler.OnLeaveFolder(folder);
}

void ScanFolders(Store& store, MailboxScanner& scanner, IMAPISession&, IItemHandler& handler) {
    Folder root;
    store.OpenRootFolder(root);
    root.SetPath("/");
    scanner.Walk(root, root, store, handler);
}

void MailboxScanner::Scan(IMAPISession& session, Store& store, IItemHandler& handler,
                          const std::vector<Folder>& folders) {
    Folder root;
    bool haveRoot = false;
    try {
        haveRoot = SUCCEEDED(store.OpenRootFolder(root));
    } catch (const tvk::Error& failure) {
        if (failure.Kind() != tvk::ErrorKind::Source) {
            throw;
        }
    }
    if (!haveRoot) {
        LogLine("%s.  could not get the root folder for the store, named props are going to be a problem",
                kScanName);
    } else {
        LogLine("%s. calling NamedProps::Init() using the root store folder", kScanName);
        if (!Tarvik::Mapi::NamedProps::Init(*root.Get())) {
            LogLine("%s. NamedProps::Init() - failed", kScanName);
        }
    }

    // Phase 1: identifiers only, no item is opened.
    LogLine("Starting mid scan");
    Progress().SetStatus(LookupText("INFO_IDENTIFYING_MSGS"));
    std::priority_queue<QueuedItem, std::vector<QueuedItem>, std::greater<>> queue;
    int64_t skipped = 0;
    // Handlers get folders they may change (a path, say); copies share the open MAPI folders.
    std::vector<Folder> walked = folders;
    for (Folder& folder : walked) {
        if (Cancelled()) {
            break;
        }
        MessageIterator items(options_.selection, options_.progress);
        folder.GetMessageIterator(items);
        QueuedItem item;
        std::string searchKey;
        while (!Cancelled() && items.GetNextIds(item.entryId, item.sentTime, searchKey)) {
            if (handler.ShouldImport(searchKey, folder)) {
                item.folder = &folder;
                queue.push(item);
            } else {
                ++skipped;
                RememberImportedAppointment(session, item.entryId);
            }
        }
    }
    LogLine("mid scan ended");
    Progress().SetTotal(static_cast<int64_t>(queue.size()) + skipped);
    Progress().SetDone(skipped);

    // Phase 2: open and hand over, earliest sent first.
    int32_t errorCount = 0;
    while (!queue.empty() && !Cancelled()) {
        CheckFailures(errorCount);
        QueuedItem item = queue.top();
        queue.pop();
        Progress().Step();
        ProcessQueued(session, store, handler, item, errorCount);
    }
    appointmentUids_.clear();
}

// An appointment imported by an earlier run is not handed on again, but a copy of it elsewhere
// (the same meeting in Deleted Items, say) must still be recognised as met before, or a resumed
// run would send that copy.
void MailboxScanner::RememberImportedAppointment(IMAPISession& session, const EntryId& entryId) {
    uint32_t type = 0;
    std::unique_ptr<IMAPIProp> object;
    if (FAILED(session.OpenEntry(entryId, MAPI_BEST_ACCESS, type, object))) {
        return;
    }
    std::unique_ptr<IMessage> message = As<IMessage>(std::move(object));
    try {
        SPropValue messageClass;
        if (message && SUCCEEDED(HrGetOneProp(*message, PR_MESSAGE_CLASS_W, messageClass)) &&
            IsAppointmentClass(messageClass.AsText())) {
            if (auto uid = Tarvik::Mapi::ReadAppointmentUid(*message); uid && !uid->empty()) {
                appointmentUids_.insert(*uid);
            }
        }
    } catch (const tvk::Error&) {
        // Without its UID the item only loses the duplicate check, as when it was first imported.
    }
}

void MailboxScanner::ProcessQueued(IMAPISession& session, Store& store, IItemHandler& handler,
                                   QueuedItem& item, int32_t& errorCount) {
    uint32_t type = 0;
    std::unique_ptr<IMAPIProp> object;
    HRESULT hr = session.OpenEntry(item.entryId, MAPI_BEST_ACCESS, type, object);
    std::unique_ptr<IMessage> opened = SUCCEEDED(hr) ? As<IMessage>(std::move(object)) : nullptr;
    Message message(&session);
    if (opened) {
        try {
            message.Init(std::move(opened));
        } catch (const HRException& error) {
            // A damaged item is one failed item, not the end of the run.
            hr = error.ErrorCode();
        }
    } else if (SUCCEEDED(hr)) {
        hr = MAPI_E_INVALID_OBJECT;
    }
    if (!message.IsInitialised()) {
        ReportUnreadableItem(item, hr);
        ++errorCount;
        return;
    }
    Folder& folder = *item.folder;
    if (message.IsAppointment()) {
        CheckAppointmentAndProcess(store, message, folder, handler, errorCount);
    } else {
        ProcessItem(message, folder, handler, errorCount);
    }
}

void MailboxScanner::CheckAppointmentAndProcess(Store&, Message& message, Folder& folder,
                                                IItemHandler& handler, int32_t& errorCount) {
    std::string uid;
    try {
        uid = Tarvik::Mapi::ReadAppointmentUid(*message.Get()).value_or("");
    } catch (...) {
        LogLine("**Error** exception in getting APpointment UID");
        uid.clear();
    }
    const SPropValue* subject = message.Property(MessageProp::Subject);
    bool hasSubject = subject != nullptr && !subject->AsText().empty();
    if (uid.empty() || !appointmentUids_.contains(uid)) {
        if (hasSubject) {
            LogLine("Migrating appointment (subject:%s) with Uid[%s]", subject->AsText().c_str(),
                    uid.c_str());
        }
        if (!uid.empty()) {
            appointmentUids_.insert(uid);
        }
        ProcessItem(message, folder, handler, errorCount);
        return;
    }
    if (hasSubject) {
        LogLine(
            "**INFO**: Appointment (subject:%s) with Uid[%s] has already been migrated, hence skipping it.",
            subject->AsText().c_str(), uid.c_str());
    } else {
        LogLine("**INFO**: Appointment with Uid[%s] has already been migrated, hence skipping it.",
                uid.c_str());
    }
    Progress().ReportWarning(FormatText("WARN_SKIPPING_APPT", uid));
}

void MailboxScanner::ProcessItem(Message& message, Folder& folder, IItemHandler& handler,
                                 int32_t& errorCount) {
    try {
        std::string itemKey = FailedItemFileName({}, message.GetEntryId()).stem().string();
        if (GuardItem(itemKey, [&] { Dispatch(message, folder, handler); })) {
            ReportUnprocessable(message, folder, "processor fault");
            ++errorCount;
        }
    } catch (const HRException& error) {
        // The MAPI layer reports every refusal of access as MAPI_E_NO_ACCESS.
        if (error.ErrorCode() == MAPI_E_NO_ACCESS) {
            Progress().ReportWarning(LookupText("ERR_ACCESS_DENIED"));
        } else {
            Progress().ReportWarning(
                FormatText("ERR_COM_EXCEPTION", static_cast<unsigned>(error.ErrorCode()), error.Location()));
        }
        LogLine("**Warning**:COM Exception: %x at %s", static_cast<unsigned>(error.ErrorCode()),
                error.Location().c_str());
        ++errorCount;
    } catch (...) {
        JudgeHandlerFailure(message, folder, errorCount);
    }
    if (!message.Lost().Empty()) {
        ReportLostParts(message, folder);
    }
    CheckFailures(errorCount);
}

// Called while a handler's exception is being handled: the caller's policy judges it. Without a
// policy any exception of the program's or the standard library's families is a fault of the
// converters, handled like a processor fault, and any other ends the walk.
void MailboxScanner::JudgeHandlerFailure(Message& message, Folder& folder, int32_t& errorCount) {
    std::exception_ptr error = std::current_exception();
    IItemFailurePolicy::Verdict verdict = IItemFailurePolicy::Verdict::Unprocessable;
    if (options_.failures != nullptr) {
        verdict = options_.failures->OnItemFailed(error);
    } else {
        try {
            throw;
        } catch (const std::exception&) {
        }
    }
    if (verdict == IItemFailurePolicy::Verdict::Unprocessable) {
        ReportUnprocessable(message, folder, WhatOf(error).c_str());
    }
    ++errorCount;
}

}  // namespace Tarvik::MAPI
