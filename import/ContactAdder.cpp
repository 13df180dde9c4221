/*
 * Adds one source contact or distribution list to the server through the mail adder's shared
 * batch. OnNewContact filters by folder options, resolves tags, runs the converter, uploads the
 * picture, applies the empty-contact and empty-list rules, and queues a create-contact request
 * whose id joins the batch with the item's search key. The static helpers MayHavePicture,
 * AttachPicture and IsSent apply the same rules outside the pass, so a dry run counts what a real
 * one sends. Queue retries the create once after a relogon when the session has expired.
 */
#include "import/ContactAdder.h"

#include "base/Hex.h"
#include "import/ActingAccount.h"
#include "runtime/Log.h"
#include "tarvik/ItemSearch.h"
#include "tarvik/MessageStream.h"
#include "tarvik/TarvikFaults.h"
#include "tarvik/Upload.h"

namespace Tarvik::Import {

namespace {

using Tarvik::MAPI::ContactRecord;
namespace Slot = Tarvik::MAPI::ContactSlot;

// The bit of PR_MESSAGE_FLAGS that marks an item with attachments; only with it set is the picture
// callback called.
constexpr uint32_t kHasAttachments = 0x10;

}  // namespace

// Only references are kept: the mail adder, mailbox and params must outlive the contact adder.
ContactAdder::ContactAdder(MessageAdder& items, Tarvik::Mail::Mailbox& mailbox, ImportParams& params,
                           std::string accountName)
    : items_(items), mailbox_(mailbox), params_(params), accountName_(std::move(accountName)) {}

void ContactAdder::OnNewContact(const ContactItemFacts& item,
                                const std::function<ConvertedContact()>& convert,
                                const std::function<std::optional<std::string>()>& picture) {
    // The mail before it joins the batch first, so that the batch keeps the order of the source.
    items_.CompleteUploads();
    // The server folder the replicated tree gave the item's source folder. Folders inside the
    // source junk folder are mapped to the server's junk folder, so they are dropped here too when
    // junk is not imported.
    int64_t folderId = items_.FolderIdOf(item.folderEntryId);
    if ((!params_.importDeletedItems && folderId == ServerFolder::Trash) ||
        (!params_.importJunk && folderId == ServerFolder::Junk)) {
        return;
    }
    Tarvik::Rpc::TagIds tagIds = items_.Tags().Resolve(item.categories);
    ConvertedContact contact = convert();
    ContactRecord& record = contact.record;
    // An item whose flags are missing counts as having no attachments, and its picture is never
    // read.
    if (MayHavePicture(item)) {
        if (std::optional<std::string> bytes = picture()) {
            UploadPicture(record, *bytes);
        }
    }
    // Built after the picture is attached, so the attributes reflect the record as it will be
    // sent.
    std::map<std::string, std::string> attributes = Tarvik::MAPI::ContactAttributes(record);
    const char* dateText = item.dateText.c_str();
    // An empty contact goes into the progress log under its search key, so a rerun passes it by;
    // it is neither sent nor counted as skipped.
    if (IsEmpty(record, attributes)) {
        LogLine("**INFO**: Skipping Empty Contact d(%s) fid(%03lld) c(%s %s)", dateText,
                static_cast<long long>(folderId), record[Slot::FirstName].c_str(),
                record[Slot::LastName].c_str());
        items_.Progress().Append(item.searchKey);
        return;
    }
    // A dropped list is not written to the progress log, so a rerun meets it again.
    if (!LogListOrDrop(item, contact, folderId)) {
        return;
    }
    // The request id stays -1 until Queue gives one; the last field, the search key in
    // hexadecimal, is the key the server is searched by.
    PendingItem pending{-1,       ItemKind::Contact,          item.entryId, item.searchKey,
                        folderId, Hex::Encode(item.searchKey)};
    // An item without a search key gets no import key, so it cannot be found again on the server
    // by a later run.
    if (!pending.lookupKey.empty()) {
        attributes.emplace(Tarvik::Rpc::kImportKeyAttribute, pending.lookupKey);
    }
    // Asked only for folders the batch is told to check; a contact found there is counted as
    // skipped and no request is made.
    if (items_.AsksServer(folderId) && items_.Batch().AlreadyOnServer(pending)) {
        LogLine("(MI): Contact d(%s) fid(%03lld) is already on the server, skipped", dateText,
                static_cast<long long>(folderId));
        items_.CountSkipped();
        return;
    }
    // Queue may throw; the item then never enters the batch and the exception reaches the caller.
    pending.requestId = Queue(attributes, folderId, tagIds);
    int64_t requestId = pending.requestId;
    items_.Batch().Add(std::move(pending), static_cast<int32_t>(record.contentSize), record.IsList());
    LogLine("(MI): Batch Added Contact rid(%s)", std::to_string(requestId).c_str());
    // Sends the batch only if it is due; otherwise the request waits in it with the items around
    // it.
    items_.Batch().FlushIfDue(false);
}

// A picture that cannot be uploaded leaves the contact without one.
void ContactAdder::UploadPicture(ContactRecord& record, const std::string& bytes) {
    // The upload reads the picture from memory; without a token the record is left as it was.
    tvk::MemorySource stream(bytes);
    std::optional<std::string> token = Tarvik::Mail::UploadWithRelogon(mailbox_, stream);
    if (token) {
        AttachPicture(record, *token, bytes.size());
    }
}

bool ContactAdder::MayHavePicture(const ContactItemFacts& item) {
    return item.messageFlags && (*item.messageFlags & kHasAttachments) != 0;
}

void ContactAdder::AttachPicture(ContactRecord& record, const std::string& token, uint64_t size) {
    record.slots[Slot::Aid] = token;
    // Counting the picture's bytes keeps a contact with only a picture from reading as empty: with
    // file-as "Ann" and a 2000-byte picture, contentSize is ContentLength("Ann") + 2000, which no
    // longer equals the file-as length.
    record.contentSize += size;
}

bool ContactAdder::IsSent(const ConvertedContact& contact) {
    const ContactRecord& record = contact.record;
    // Mirrors OnNewContact: an empty contact is only recorded, and a list whose member slot is
    // empty is dropped.
    return !IsEmpty(record, Tarvik::MAPI::ContactAttributes(record)) &&
           !(record.IsList() && record[Slot::Dlist].empty());
}

// Nothing but the file-as text is as empty as nothing at all.
bool ContactAdder::IsEmpty(const ContactRecord& record,
                           const std::map<std::string, std::string>& attributes) {
    const std::string& fileAs = record[Slot::FileAs];
    // Three cases are empty: no content at all, content that is exactly the file-as text, or no
    // attributes to send.
    return record.contentSize == 0 ||
           (!fileAs.empty() && record.contentSize == Tarvik::MAPI::ContentLength(fileAs)) ||
           attributes.empty();
}

// Logs what is being added; false for a list without a valid member, which is not sent.
bool ContactAdder::LogListOrDrop(const ContactItemFacts& item, const ConvertedContact& contact,
                                 int64_t folderId) const {
    const ContactRecord& record = contact.record;
    const char* dateText = item.dateText.c_str();
    auto folder = static_cast<long long>(folderId);
    // A plain contact is always kept here; invalidMembers matters only for lists.
    if (!record.IsList()) {
        LogLine("(MI): Batch Adding Contact d(%s) fid(%03lld) c(%s %s)", dateText, folder,
                record[Slot::FirstName].c_str(), record[Slot::LastName].c_str());
        return true;
    }
    const char* nickname = record[Slot::Nickname].c_str();
    const char* invalid = contact.invalidMembers.c_str();
    // A list with no member left is dropped whether or not some were invalid; only the log line
    // differs.
    if (record[Slot::Dlist].empty()) {
        if (contact.invalidMembers.empty()) {
            LogLine("**INFO**: Ignoring empty PDL (%s), d(%s) fid(%03lld)", nickname, dateText, folder);
        } else {
            LogLine(
                "**INFO**: Ignoring empty PDL (%s), d(%s) fid(%03lld). PDL is empty as all contacts (%s) are "
                "invalid and ignored.",
                nickname, dateText, folder, invalid);
        }
        return false;
    }
    // A list with some valid members is sent; its invalid ones are only logged.
    if (!contact.invalidMembers.empty()) {
        LogLine("**INFO**: Ignoring one or more invalid contacts (%s) for PDL (%s), d(%s) fid(%03lld)",
                invalid, nickname, dateText, folder);
    } else {
        LogLine("(MI): Batch Adding Group Contact d(%s) fid(%03lld) c(%s)", dateText, folder, nickname);
    }
    return true;
}

int64_t ContactAdder::Queue(const std::map<std::string, std::string>& attributes, int64_t folderId,
                            const Tarvik::Rpc::TagIds& tagIds) {
    // The account is worked out once and reused by the retry.
    Tarvik::Mail::Account account = ActingAccount(params_, accountName_);
    try {
        return mailbox_.CreateContact(attributes, folderId, tagIds, account);
    } catch (const Tarvik::TarvikServiceException::AuthExpired&) {
        mailbox_.ReLogon();
        return mailbox_.CreateContact(attributes, folderId, tagIds, account);
    }
}

}  // namespace Tarvik::Import
