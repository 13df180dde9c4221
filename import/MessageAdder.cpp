#include "import/MessageAdder.h"

#include <chrono>
#include <utility>

#include "base/Error.h"
#include "base/FileTime.h"
#include "import/ActingAccount.h"
#include "import/EngineSettings.h"
#include "import/StagedMime.h"
#include "mapi/MessageState.h"
#include "runtime/Log.h"
#include "runtime/Text.h"
#include "tarvik/RpcException.h"
#include "tarvik/TarvikException.h"
#include "tarvik/TarvikFaults.h"
#include "tarvik/Upload.h"

namespace Tarvik::Import {

namespace {

constexpr int64_t kNoDate = -1;

// Deep enough for any real folder tree; stops a tree whose parents loop.
constexpr int kMaxFolderDepth = 1000;

// How far uploads may run ahead of the batch: enough to keep the upload connection busy while the
// next items are converted, few enough that a failing server costs little work, and a message over
// the byte bound travels alone so that large staging files never pile up. A second upload
// connection was slower on two cores: the server and the client already share them.
constexpr int kUploadThreads = 1;
constexpr size_t kUploadsAhead = 8;
constexpr uint64_t kUploadBytesAhead = 4 * kStagedInMemoryUpTo;

// Makes an item the one being handled, for as long as it lives.
class HandlingItem {
  public:
    HandlingItem(ItemContext& current, ItemContext item)
        : current_(current), before_(std::exchange(current, item)) {}
    ~HandlingItem() { current_ = std::move(before_); }
    HandlingItem(const HandlingItem&) = delete;
    HandlingItem& operator=(const HandlingItem&) = delete;

  private:
    ItemContext& current_;
    ItemContext before_;
};

}  // namespace

MessageAdder::MessageAdder(const FolderIdMap& folderIdMap, Tarvik::Mail::Mailbox& mailbox,
                           ImportParams& params, std::string accountName, std::string sourceName,
                           IFailedItemCopier& copier, IFolderParents& folders, BatchClock& clock,
                           std::optional<bool> noBatch)
    : folderIdMap_(folderIdMap),
      mailbox_(mailbox),
      params_(params),
      accountName_(std::move(accountName)),
      sourceName_(std::move(sourceName)),
      folders_(folders),
      statistics_(std::make_shared<ImportStatistics>()),
      tags_(mailbox, params, accountName_),
      batch_(mailbox, params, accountName_, progressLog_, *statistics_, copier, clock, noBatch) {
    statistics_->startTime = FileTime::Now();
    params_.statistics = statistics_;
}

MessageAdder::~MessageAdder() {
    progressLog_.Close();
}

void MessageAdder::OpenProgressLog(std::string_view salt, std::string_view sourceName) {
    progressLog_.OpenForImport(params_, salt, sourceName);
    // Without a progress log (a new work directory, another machine) only the server can tell what
    // an earlier run imported.
    askServer_ = params_.ignorePreviouslyImported && !progressLog_.Existed();
}

void MessageAdder::BeginBatch() {
    tags_.Fetch();
    batch_.Begin();
}

bool MessageAdder::ShouldImport(std::string_view searchKey) {
    if (progressLog_.ShouldImport(searchKey)) {
        return true;
    }
    statistics_->itemsSkipped += 1;
    statistics_->previouslyImported += 1;
    return false;
}

int64_t MessageAdder::FolderIdOf(const std::string& folderEntryId) const {
    auto entry = folderIdMap_.find(folderEntryId);
    return entry == folderIdMap_.end() ? ServerFolder::None : entry->second;
}

void MessageAdder::AddMail(const MailItemFacts& item,
                           const std::function<std::unique_ptr<IMimeText>()>& convert) {
    int64_t folderId = FolderIdOf(item.folderEntryId);
    if ((!params_.importDeletedItems && folderId == ServerFolder::Trash) ||
        (!params_.importJunk && folderId == ServerFolder::Junk)) {
        return;
    }
    if (OverLimit(item.messageSize.value_or(0))) {
        Warn("(MI): **Warning** Message skipped, too large d(%s) fid(%03d) size(%llu) max(%u)",
             "WARN_MSG_TOOLARGE", item, folderId, item.messageSize.value_or(0));
        return;
    }
    std::unique_ptr<IMimeText> mime = convert();
    LogLine("FolderName: %s Subject: %s FolderID: %lld", item.folderName.c_str(), item.subject.c_str(),
            static_cast<long long>(folderId));
    uint64_t mimeSize = mime->Size();
    if (OverLimit(mimeSize)) {
        Warn(
            "(MI): **Warning** Message skipped, MIME representation too large d(%s) fid(%03d) size(%llu) "
            "max(%u)",
            "WARN_MSG_MIMETOOLARGE", item, folderId, mimeSize);
        return;
    }
    bool sent = IsSent(item.folderEntryId, folderId);
    std::string flags = FlagLetters(item, sent);
    Tarvik::Rpc::TagIds tagIds = tags_.Resolve(item.categories);

    std::unique_ptr<StagedMime> staged;
    try {
        staged = StagedMime::Write(*mime);
    } catch (const tvk::Error& failure) {
        // A large attachment is read from the store as the message is written: it failed now.
        LogLine("**Error**: %s", failure.what());
    }
    if (!staged) {
        LogLine("**Error**: Unable to add message d(%s) fid(%03lld), Could not create MIME for message ",
                item.subject.c_str(), static_cast<long long>(folderId));
        if (params_.progress != nullptr) {
            params_.progress->ReportError(FormatText("ERR_ADD_MSGMIME", item.subject, folderId));
        }
        KindCounts& mail = statistics_->Of(CountedKind::Mail);
        mail.queued += 1;
        mail.failed += 1;
        statistics_->Expect(folderId);
        return;
    }

    PendingItem pending{-1, ItemKind::Mail, item.entryId, item.searchKey, folderId, staged->MessageId()};
    if (AsksServer(folderId) && batch_.AlreadyOnServer(pending)) {
        LogLine("(MI): Message d(%s) fid(%03lld) is already on the server, skipped", item.subject.c_str(),
                static_cast<long long>(folderId));
        statistics_->itemsSkipped += 1;
        return;
    }
    LogLine("(MI): Batch Adding Message d(%s) fid(%03lld)", item.subject.c_str(),
            static_cast<long long>(folderId));
    std::optional<int64_t> date = sent ? item.submitTime : item.deliveryTime;
    // An item lacking its own date keeps the nearest one it has rather than arriving dated 1601.
    date = date ? date : (sent ? item.deliveryTime : item.submitTime);
    // The creation time is when the item was copied into this store: the original headers know better.
    date = date ? date : item.headerDate;
    date = date ? date : item.creationTime;
    StartUpload({std::move(staged),
                 {},
                 std::move(pending),
                 item.subject,
                 std::move(flags),
                 std::move(tagIds),
                 static_cast<uint64_t>(date.value_or(kNoDate)),
                 statistics_->currentItem});
    CompleteUploads(false);
}

void MessageAdder::StartUpload(Uploading item) {
    if (!uploadWorkers_) {
        uploadWorkers_ =
            std::make_unique<Tarvik::Rpc::ConnectionWorkers>(mailbox_.Connection(), kUploadThreads);
    }
    item.token = Tarvik::Mail::UploadOn(*uploadWorkers_, item.staged->Bytes(), mailbox_.Session().authToken);
    uploadingBytes_ += item.staged->Written();
    uploading_.push_back(std::move(item));
}

// Queues the items whose uploads are done, oldest first; waits for the oldest while more uploads are
// under way than may run ahead (or, with `all`, until none is).
void MessageAdder::CompleteUploads(bool all) {
    while (!uploading_.empty()) {
        bool mustWait = all || uploading_.size() > kUploadsAhead || uploadingBytes_ > kUploadBytesAhead;
        if (!mustWait &&
            uploading_.front().token.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return;
        }
        Uploading item = std::move(uploading_.front());
        uploading_.pop_front();
        uploadingBytes_ -= item.staged->Written();
        QueueUploaded(item);
    }
}

void MessageAdder::QueueUploaded(Uploading& item) {
    // Counted and reported as itself, not as the item being converted now.
    HandlingItem handling(statistics_->currentItem, std::move(item.about));
    PendingItem& pending = item.pending;
    try {
        pending.requestId =
            mailbox_.AddUploadedMessage(TokenOf(item), item.staged->Bytes(), pending.folderId, item.flags,
                                        item.tagIds, item.date, ActingAccount(params_, accountName_));
    } catch (const Tarvik::TarvikException& failure) {
        // The upload got no token: the message is not on the server.
        batch_.FailBeforeQueueing(pending, item.subject, failure.Message());
        return;
    } catch (const Tarvik::Rpc::RpcException& failure) {
        // Nor when the connection failed during the upload: a failed item, never a mere warning.
        batch_.FailBeforeQueueing(pending, item.subject, failure.Description());
        return;
    }
    int64_t requestId = pending.requestId;
    batch_.Add(std::move(pending), static_cast<int32_t>(item.staged->Written()));
    LogLine("(MI): Batch Added Message rid(%s)", std::to_string(requestId).c_str());
    item.staged.reset();
    batch_.FlushIfDue(false);
}

// The token of a finished upload. A session that expired meanwhile is renewed and the message
// uploaded again over the mailbox's own connection.
std::optional<std::string> MessageAdder::TokenOf(Uploading& item) {
    try {
        return item.token.get();
    } catch (const Tarvik::TarvikServiceException::AuthExpired&) {
        return Tarvik::Mail::UploadWithRelogon(mailbox_, item.staged->Bytes());
    }
}

void MessageAdder::LeaveOut(const std::string& family, int64_t count) {
    statistics_->itemsLeftOut[family] += count;
}

void MessageAdder::Finish() {
    CompleteUploads(true);
    batch_.FlushIfDue(true);
    statistics_->endTime = FileTime::Now();
    LogItemPassStatistics(*statistics_, sourceName_, accountName_);
    tags_.Release();
}

bool MessageAdder::OverLimit(uint64_t size) const {
    uint32_t limit = GetEngineSettings().itemSizeLimit;
    // Compared in 64 bits: a text of 4 GiB and more must not wrap round to a small size.
    return limit != 0 && size > limit;
}

void MessageAdder::Warn(const char* logFormat, const char* key, const MailItemFacts& item, int64_t folderId,
                        uint64_t size) {
    LogLine(logFormat, item.subject.c_str(), static_cast<int>(folderId), static_cast<unsigned long long>(size),
            GetEngineSettings().itemSizeLimit);
    if (params_.progress != nullptr) {
        params_.progress->ReportWarning(FormatText(key, item.subject, folderId));
    }
}

// Mail in the sent-items folder, or in any folder below it, was sent by the user.
bool MessageAdder::IsSent(const std::string& folderEntryId, int64_t folderId) {
    std::string current = folderEntryId;
    for (int depth = 0; depth < kMaxFolderDepth; ++depth) {
        if (folderId == params_.rootItemsFolderId) {
            return false;
        }
        if (folderId == ServerFolder::Sent) {
            return true;
        }
        std::optional<std::string> parent = folders_.ParentOf(current);
        if (!parent || *parent == current) {
            return false;
        }
        auto mapped = folderIdMap_.find(*parent);
        if (mapped != folderIdMap_.end()) {
            folderId = mapped->second;
        }
        current = *parent;
    }
    return false;
}

std::string MessageAdder::FlagLetters(const MailItemFacts& item, bool sent) const {
    Tarvik::MAPI::MessageState state =
        Tarvik::MAPI::DecodeMessageState(item.messageFlags, item.lastVerb, item.flagStatus);
    std::string letters;
    if (state.unread) {
        letters += 'u';
    }
    if (state.fromMe || sent) {
        letters += 's';
    }
    if (state.replied) {
        letters += 'r';
    }
    if (state.forwarded) {
        letters += 'w';
    }
    if (state.flagged) {
        letters += 'f';
    }
    if (state.unsent) {
        letters += 'd';
    }
    return letters;
}

}  // namespace Tarvik::Import
