#pragma once
// The item pass for contacts and personal distribution lists: folder options, tags from categories,
// the contact picture's upload, the empty-contact rule, and a create-contact request in the current
// batch, reconciled, logged in the progress log and resumed exactly like mail (MessageAdder's batch).
//
// A contact already on the server is found again by the attribute "tvkImportKey"
// (Tarvik::Rpc::kImportKeyAttribute): the lower-case hexadecimal of the source item's search key,
// which is also its progress-log key. Every contact sent carries it, so the batch a killed run left
// in flight, and a rerun without its progress log, can ask the server which contacts it holds
// (a "#tvkImportKey:" search in the target folder) instead of creating them twice.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "convert/contact/ContactRecord.h"
#include "import/ImportParams.h"
#include "import/MessageAdder.h"
#include "tarvik/Mailbox.h"

namespace Tarvik::Import {

// What the adder reads of a contact item.
struct ContactItemFacts {
    std::string entryId;    // bytes
    std::string searchKey;  // bytes
    std::string folderEntryId;
    std::string dateText;                  // the sent date as log lines show it
    std::optional<uint32_t> messageFlags;  // PR_MESSAGE_FLAGS
    std::vector<std::string> categories;   // the Keywords named property
};

// What the converter made of the item.
struct ConvertedContact {
    Tarvik::MAPI::ContactRecord record;
    std::string invalidMembers;  // a list's members without an address, for the log
};

class ContactAdder {
  public:
    // `items` is the pass's mail adder, whose folder map, tags, batch and progress log contacts share.
    ContactAdder(MessageAdder& items, Tarvik::Mail::Mailbox& mailbox, ImportParams& params,
                 std::string accountName);

    // Adds one contact or list. `convert` gives its record; `picture` the bytes of its picture (called
    // only for an item with attachments; nothing when it has none). An empty contact is recorded as
    // imported without being sent; a list without a valid member is dropped. Exceptions of the
    // conversion and the queueing leave as they came, for the scanner to report against the item.
    void OnNewContact(const ContactItemFacts& item, const std::function<ConvertedContact()>& convert,
                      const std::function<std::optional<std::string>()>& picture);

    // Only an item with attachments is asked for its picture.
    static bool MayHavePicture(const ContactItemFacts& item);
    // The picture's upload on the record: its token, its bytes counted in the content.
    static void AttachPicture(Tarvik::MAPI::ContactRecord& record, const std::string& token, uint64_t size);
    // Whether the contact or list is sent at all (a dry run counts by it): an empty contact is only
    // recorded, and a list without a valid member is dropped.
    static bool IsSent(const ConvertedContact& contact);

  private:
    void UploadPicture(Tarvik::MAPI::ContactRecord& record, const std::string& bytes);
    static bool IsEmpty(const Tarvik::MAPI::ContactRecord& record,
                        const std::map<std::string, std::string>& attributes);
    bool LogListOrDrop(const ContactItemFacts& item, const ConvertedContact& contact, int64_t folderId) const;
    int64_t Queue(const std::map<std::string, std::string>& attributes, int64_t folderId,
                  const Tarvik::Rpc::TagIds& tagIds);

    MessageAdder& items_;
    Tarvik::Mail::Mailbox& mailbox_;
    ImportParams& params_;
    std::string accountName_;
};

}  // namespace Tarvik::Import
