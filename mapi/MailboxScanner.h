#pragma once
// Walks a source store and drives an IItemHandler.
//
// The folder walk (ScanFolders) visits the folder tree depth first from the IPM subtree, never
// entering Sync Issues. The item walk (Scan) first collects the identifiers of every item of the
// given folders without opening one, asks the handler which are new, then opens the new ones in
// order of their sent time (items without one first) and hands each to the handler operation for
// its kind. A calendar item whose UID was handed over earlier in the same Scan is skipped.
//
// An item whose own properties cannot be read is an error naming it; one that lacks only parts (a
// damaged recipient or attachment table, attachment or attached message) is handed over with what
// can be read, and a warning names the parts it lacks (Message::Lost).
//
// Failures of one item are counted. The source side's own (the item cannot be opened or read, an
// HRException, a processor fault) are reported through the options' progress sink; a
// handler's other exceptions go to the options' failure policy, which reports them, decides whether
// they count and ends the walk when the count is too high. Both walks stop between folders and
// items once the options' cancel flag is set.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "mapi/Folder.h"
#include "mapi/HRException.h"
#include "mapi/IItemHandler.h"
#include "mapi/Message.h"
#include "mapi/ScanOptions.h"
#include "mapi/Store.h"

namespace Tarvik::MAPI {

class MailboxScanner {
  public:
    explicit MailboxScanner(bool foldersOnly = false, ScanOptions options = {})
        : foldersOnly_(foldersOnly), options_(std::move(options)) {}

    // The item walk over `folders`. Exceptions other than per-item failures propagate, those the
    // failure policy throws among them.
    void Scan(IMAPISession& session, Store& store, IItemHandler& handler, const std::vector<Folder>& folders);

    // The folder walk from `folder`; subfolders get their path from their parent's.
    void Walk(Folder& folder, Folder& parent, Store& store, IItemHandler& handler);

    bool FoldersOnly() const { return foldersOnly_; }

  private:
    struct QueuedItem;

    void RememberImportedAppointment(IMAPISession& session, const EntryId& entryId);
    void ProcessQueued(IMAPISession& session, Store& store, IItemHandler& handler, QueuedItem& item,
                       int32_t& errorCount);
    void CheckAppointmentAndProcess(Store& store, Message& message, Folder& folder, IItemHandler& handler,
                                    int32_t& errorCount);
    void ProcessItem(Message& message, Folder& folder, IItemHandler& handler, int32_t& errorCount);
    IImportProgress& Progress();
    bool Cancelled() const;
    void CheckFailures(int32_t errorCount);
    void ReportUnprocessable(Message& message, Folder& folder, const char* why);
    void JudgeHandlerFailure(Message& message, Folder& folder, int32_t& errorCount);
    void ReportUnreadableFolder(const Folder& parent, const HRException& error);
    void ReportUnreadableItem(const QueuedItem& item, HRESULT hr);
    void ReportLostParts(const Message& message, const Folder& folder);

    bool foldersOnly_;
    ScanOptions options_;
    SilentProgress silent_;
    std::set<std::string> appointmentUids_;
};

// Opens the store's root folder and walks the tree from it, the root being its own parent.
// Exceptions of OpenRootFolder propagate.
void ScanFolders(Store& store, MailboxScanner& scanner, IMAPISession& session, IItemHandler& handler);

}  // namespace Tarvik::MAPI
