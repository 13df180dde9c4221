#pragma once
// The current batch of add requests and its reconciliation. The item adder queues each converted
// item's request in the Mailbox's batch and hands its pending record here; FlushIfDue sends the
// batch when it is full or old enough, on a connection of its own, and the adder goes on with the
// next items while it travels. Before the next batch leaves (and at the end of the pass) its answer
// is read and every pending record matched with its result by request id: confirmed items go to the
// progress log (committed to disk once per batch), failed ones are reported, counted against the
// error limit and copied for diagnosis, with the request and response. One batch travels at a time.
// A batch whose answer is lost (an error page, a cut connection, garbage) may have been stored all
// the same: the server is asked which of its items it holds, and those count as imported. So is a
// request whose upload was used up by an earlier sending of the same batch. Items the server cannot
// be reached about stay in the in-flight record until it answers, in this run or the next.

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileTime.h"
#include "import/BatchIntent.h"
#include "import/ImportParams.h"
#include "import/ImportStatistics.h"
#include "import/ItemKind.h"
#include "import/ProgressLog.h"
#include "import/ServerCopies.h"
#include "tarvik/ConnectionWorkers.h"
#include "tarvik/Mailbox.h"

namespace Tarvik::Xml {
class Document;
}

namespace Tarvik::Import {

// One request queued in the current batch.
struct PendingItem {
    int64_t requestId = -1;
    ItemKind kind = ItemKind::Mail;
    std::string entryId;    // bytes
    std::string searchKey;  // bytes: the progress-log key
    int64_t folderId = -1;  // the server folder the item goes to
    std::string lookupKey;  // what finds the item on the server (ItemSearch.h); empty: none
};

// Writes the copy of an item whose request (or whole batch) failed, named after the dump number.
class IFailedItemCopier {
  public:
    virtual ~IFailedItemCopier() = default;
    virtual void CopyFailedItem(const PendingItem& item, int32_t dumpNumber) = 0;
};

// When the last batch was sent. One per process, so a new attempt's first batch is timed from the
// last batch of the one before; tests give their own clock.
class BatchClock {
  public:
    virtual ~BatchClock() = default;
    virtual FileTimeTicks Now() const { return FileTime::Now(); }
    std::optional<FileTimeTicks> lastFlush;
};
BatchClock& ProcessBatchClock();

// The process-wide number of the last request/response dump; message copies share it.
int32_t CurrentDumpNumber();

class ItemBatch {
  public:
    struct Limits {
        int32_t maxPending = 32;               // a further request makes the batch due
        int32_t maxBytes = 65536;              // more MIME bytes than this make it due
        FileTimeTicks maxAge = 3'024'000'000;  // 302.4 seconds since the last execution
    };

    // `noBatch` sends every item on its own; by default the user's "nobatch" setting.
    ItemBatch(Tarvik::Mail::Mailbox& mailbox, ImportParams& params, std::string accountName,
              ProgressLog& progressLog, ImportStatistics& statistics, IFailedItemCopier& copier,
              BatchClock& clock = ProcessBatchClock(), std::optional<bool> noBatch = std::nullopt);

    // Starts batch mode with an empty batch. With the progress log open, first settles a batch that
    // an earlier run left in flight (BatchIntent.h): the items the server already holds are recorded
    // as imported, so that they are skipped; the others are imported again.
    void Begin();

    // For an import without resume information (ignorePreviouslyImported on, no progress log): true
    // when the server already holds `item` (found by its lookup key in its folder); it is then
    // recorded as imported and must not be sent.
    bool AlreadyOnServer(const PendingItem& item);

    // Records an item whose request is in the batch and whose `bytes` of MIME text were uploaded;
    // a distribution list is counted apart from the other contacts.
    void Add(PendingItem item, int32_t bytes, bool distributionList = false);

    // Sends the batch when it is due (or, with `force`, when it holds anything) and starts the next
    // one; the batch sent before is reconciled first. With `force` the batch sent is reconciled too,
    // before it returns. The forced flush at the end of a pass reports, as an error, items of
    // lost answers that the server still cannot be asked about (they stay in the in-flight record).
    // Throws ErrorLimitReached when the failures since the last confirmed item reach
    // params.errorThreshold; a second session expiry leaves as it came.
    void FlushIfDue(bool force);

    // An item that failed before its request could be queued (its upload was refused or unanswered):
    // reported as an error with `reason`, copied for diagnosis and counted against the error limit,
    // which throws as FlushIfDue does. It never reaches the progress log, so a later run tries again.
    void FailBeforeQueueing(const PendingItem& item, std::string_view description, std::string_view reason);

    int32_t ErrorCount() const { return errorCount_; }
    size_t PendingCount() const { return pending_.size(); }
    int32_t ByteSize() const { return byteSize_; }

  private:
    // The answer of a batch and how long the server took to give it.
    struct TimedAnswer {
        Tarvik::Xml::Document document;
        FileTimeTicks elapsed = 0;
    };
    // A batch on its way, until its answer is reconciled.
    struct SentBatch {
        std::unique_ptr<Tarvik::Rpc::BatchRequest> request;
        std::future<TimedAnswer> answer;  // not valid: to be sent again over the mailbox's connection
        std::vector<PendingItem> items;
        std::set<std::string> dumpedMessages;  // Mailbox::DumpedMessages of its items
        int32_t bytes = 0;
        int32_t itemCount = 0;
    };

    bool IsDue(bool force) const;
    void Execute();
    void Send();
    void SettleSent();
    TimedAnswer Await(SentBatch& batch);
    std::optional<Tarvik::Xml::Document> AnswerOf(SentBatch& batch, FileTimeTicks& elapsed);
    void SaveDumps(const Tarvik::Xml::Document& request, const Tarvik::Xml::Document& response);
    void Reconcile(const PendingItem& item, SentBatch& batch, const Tarvik::Xml::Document& response);
    bool StoredByEarlierSending(const PendingItem& item);
    void KeepUploadedCopy(const PendingItem& item, SentBatch& batch);
    void DeleteUploadedCopies(const std::set<std::string>& names);
    bool AtErrorLimit() const;
    // Records the items of lost answers still unsettled and `sending`.
    void RecordInFlight(const std::vector<PendingItem>& sending);
    void SettleLeftInFlight();
    int32_t ConfirmArrivedOfLostBatch(std::vector<PendingItem> items);
    void ReportMissingOfLostBatch(int32_t missing);
    void SettleUnsettled();
    void SettleBeforeEnd();
    // Counts the item as imported or failed under its kind; it is settled.
    void Count(const PendingItem& item, int64_t KindCounts::*outcome);
    // Reports a problem of `item` (of no single item when it has no entry id), not of the item
    // being handled now.
    void Report(const PendingItem& item, bool error, const std::string& message);

    Tarvik::Mail::Mailbox& mailbox_;
    ImportParams& params_;
    std::string accountName_;
    ProgressLog& progressLog_;
    ImportStatistics& statistics_;
    IFailedItemCopier& copier_;
    BatchClock& clock_;
    bool noBatch_;
    Limits limits_;
    BatchIntent intent_;
    ServerCopies serverCopies_;
    std::vector<PendingItem> pending_;
    std::vector<PendingItem> unsettled_;  // of lost answers; whether they arrived is not known yet
    std::string lostAnswer_;              // how the last lost answer was lost
    int32_t byteSize_ = 0;
    int32_t errorCount_ = 0;
    // What counting and reporting need of the queued items that the batch request does not carry.
    struct QueuedItem {
        CountedKind kind = CountedKind::Mail;
        ItemContext about;
    };
    std::map<std::string, QueuedItem> queued_;  // by entry id, until settled
    std::optional<SentBatch> sent_;
    // Declared after sent_ so that its thread ends before the batch it may be sending goes.
    std::unique_ptr<Tarvik::Rpc::ConnectionWorkers> sender_;
};

}  // namespace Tarvik::Import
