#pragma once
// The item pass: decides for each source item whether it is still to be imported (progress log),
// turns a mail item into an upload and an add-message request in the current batch (folder, flag
// letters, tags from categories, date) and keeps the statistics of the pass. The source side hands
// it the facts of each item and a way to convert it, so that nothing here depends on how the item
// was read.

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "import/FolderTreeReplicator.h"
#include "import/ImportParams.h"
#include "import/ImportStatistics.h"
#include "import/ItemBatch.h"
#include "import/ProgressLog.h"
#include "import/StagedMime.h"
#include "import/TagResolver.h"
#include "tarvik/ConnectionWorkers.h"
#include "tarvik/Mailbox.h"

namespace Tarvik::Import {

// What the adder reads of a mail item.
struct MailItemFacts {
    std::string entryId;    // bytes
    std::string searchKey;  // bytes
    std::string subject;
    std::string folderEntryId;
    std::string folderName;
    std::optional<uint32_t> messageSize;   // PR_MESSAGE_SIZE
    std::optional<uint32_t> messageFlags;  // PR_MESSAGE_FLAGS
    std::optional<int32_t> lastVerb;       // PR_LAST_VERB_EXECUTED
    std::optional<int32_t> flagStatus;     // PR_FLAG_STATUS
    std::optional<int64_t> submitTime;     // file times: PR_CLIENT_SUBMIT_TIME,
    std::optional<int64_t> deliveryTime;   // PR_MESSAGE_DELIVERY_TIME,
    std::optional<int64_t> headerDate;     // the Date of PR_TRANSPORT_MESSAGE_HEADERS,
    std::optional<int64_t> creationTime;   // PR_CREATION_TIME
    std::vector<std::string> categories;   // the Keywords named property
};

// The converted MIME text of one item.
class IMimeText {
  public:
    virtual ~IMimeText() = default;
    virtual uint64_t Size() const = 0;
    // Writes the text; returns the bytes written. Throws std::ios_base::failure on a write error, and
    // a tvk::Error when a part kept in the store (a large attachment) cannot be read.
    virtual uint64_t WriteTo(std::ostream& out) const = 0;
};

// The source folder tree as the sent test climbs it.
class IFolderParents {
  public:
    virtual ~IFolderParents() = default;
    // The parent folder's entry id; nothing when it is not known.
    virtual std::optional<std::string> ParentOf(const std::string& folderEntryId) = 0;
};

// The parents as the folder walk met them (source folder entry id -> parent's entry id).
class FolderParentMap : public IFolderParents {
  public:
    void Record(const std::string& folder, const std::string& parent) { parents_[folder] = parent; }
    std::optional<std::string> ParentOf(const std::string& folderEntryId) override {
        auto entry = parents_.find(folderEntryId);
        return entry == parents_.end() ? std::nullopt : std::optional<std::string>(entry->second);
    }

  private:
    std::map<std::string, std::string> parents_;
};

class MessageAdder {
  public:
    // Stamps the start of the pass and publishes its statistics in params.statistics.
    MessageAdder(const FolderIdMap& folderIdMap, Tarvik::Mail::Mailbox& mailbox, ImportParams& params,
                 std::string accountName, std::string sourceName, IFailedItemCopier& copier,
                 IFolderParents& folders, BatchClock& clock = ProcessBatchClock(),
                 std::optional<bool> noBatch = std::nullopt);
    ~MessageAdder();
    MessageAdder(const MessageAdder&) = delete;
    MessageAdder& operator=(const MessageAdder&) = delete;

    void OpenProgressLog(std::string_view salt, std::string_view sourceName);
    // Reads the account's tags and starts the first batch.
    void BeginBatch();

    // False, counted as skipped, when the progress log records the item.
    bool ShouldImport(std::string_view searchKey);
    // With ignorePreviouslyImported on and no progress log, AddMail also skips (and records) every
    // item the server already holds, found by its Message-ID in its folder: one search per item, in
    // every folder but those that held nothing when the item pass began.
    void SetFoldersEmptyAtStart(std::set<int64_t> folderIds) { emptyAtStart_ = std::move(folderIds); }

    // Adds one mail item: checks the folder options and the size limit, converts it (convert() is
    // called only when the item is to be sent) and starts its upload. The item's request joins the
    // batch once the upload is done, in the order the items came: a few uploads run ahead on a
    // connection of their own while the next items are converted (none while a message over 4 MiB
    // travels).
    void AddMail(const MailItemFacts& item, const std::function<std::unique_ptr<IMimeText>()>& convert);
    // Waits for every upload under way and queues its item: before an item of another kind joins
    // the batch, so that the batch keeps the order of the source.
    void CompleteUploads() { CompleteUploads(true); }

    // Counts `count` items of the class family `family` that are not imported because of their kind.
    void LeaveOut(const std::string& family, int64_t count);

    // Sends what is left, then logs the pass's statistics.
    void Finish();

    int64_t FolderIdOf(const std::string& folderEntryId) const;
    ItemBatch& Batch() { return batch_; }
    // What the other kinds of items share with mail.
    TagResolver& Tags() { return tags_; }
    ProgressLog& Progress() { return progressLog_; }
    // Whether an item bound for `folderId` is to be looked up on the server before it is sent.
    bool AsksServer(int64_t folderId) const { return askServer_ && !emptyAtStart_.contains(folderId); }
    void CountSkipped() { statistics_->itemsSkipped += 1; }
    const ImportStatistics& Statistics() const { return *statistics_; }
    ImportStatistics& Statistics() { return *statistics_; }

  private:
    // A mail item whose upload is under way.
    struct Uploading {
        std::unique_ptr<StagedMime> staged;
        std::future<std::optional<std::string>> token;
        PendingItem pending;
        std::string subject;
        std::string flags;
        Tarvik::Rpc::TagIds tagIds;
        uint64_t date = 0;
        ItemContext about;
    };
    void StartUpload(Uploading item);
    void CompleteUploads(bool all);
    void QueueUploaded(Uploading& item);
    std::optional<std::string> TokenOf(Uploading& item);
    bool IsSent(const std::string& folderEntryId, int64_t folderId);
    std::string FlagLetters(const MailItemFacts& item, bool sent) const;
    bool OverLimit(uint64_t size) const;
    void Warn(const char* logFormat, const char* key, const MailItemFacts& item, int64_t folderId,
              uint64_t size);

    const FolderIdMap& folderIdMap_;
    Tarvik::Mail::Mailbox& mailbox_;
    ImportParams& params_;
    std::string accountName_;
    std::string sourceName_;
    IFolderParents& folders_;
    std::shared_ptr<ImportStatistics> statistics_;
    ProgressLog progressLog_;
    bool askServer_ = false;
    std::set<int64_t> emptyAtStart_;  // server folders that held no item when the pass began
    TagResolver tags_;
    ItemBatch batch_;
    std::unique_ptr<Tarvik::Rpc::ConnectionWorkers> uploadWorkers_;  // made by the first upload
    std::deque<Uploading> uploading_;                                // oldest first
    uint64_t uploadingBytes_ = 0;
};

}  // namespace Tarvik::Import
