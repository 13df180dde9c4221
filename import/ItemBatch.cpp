#include "import/ItemBatch.h"

#include <unistd.h>

#include <chrono>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "import/ActingAccount.h"
#include "import/EngineSettings.h"
#include "import/ErrorLimit.h"
#include "runtime/Log.h"
#include "runtime/Text.h"
#include "tarvik/BatchRequest.h"
#include "tarvik/DumpFiles.h"
#include "tarvik/RpcException.h"
#include "tarvik/TarvikException.h"
#include "tarvik/TarvikFaults.h"

namespace Tarvik::Import {

namespace {

// How long a resumed run waits for the batch a killed run left on its way to finish being stored;
// a batch that never arrived costs this once.
constexpr std::chrono::milliseconds kInterruptedBatchPatience{3000};

// The server refusing an empty contact: a warning, not an error. Servers write the reason with or
// without an "**Error**:" prefix.
constexpr std::string_view kEmptyContactFault = "invalid request: contact must have fields";
constexpr std::string_view kErrorPrefix = "**Error**:";

bool IsEmptyContactFault(std::string_view message) {
    if (message.starts_with(kErrorPrefix)) {
        message.remove_prefix(kErrorPrefix.size());
    }
    return message == kEmptyContactFault;
}

// The fault of a request whose upload token was used already.
constexpr std::string_view kUploadUsedUp = "mail.NO_SUCH_UPLOAD";

int32_t dumpCounter = 0;

CountedKind CountedKindOf(ItemKind kind, bool distributionList) {
    switch (kind) {
        case ItemKind::Mail:
            return CountedKind::Mail;
        case ItemKind::Contact:
            return distributionList ? CountedKind::List : CountedKind::Contact;
        case ItemKind::Appointment:
            return CountedKind::Appointment;
        case ItemKind::Task:
            return CountedKind::Task;
    }
    return CountedKind::Mail;
}

constexpr int64_t kTicksPerMillisecond = 10'000;

int64_t ResultOf(const Tarvik::Mail::Mailbox& mailbox, ItemKind kind, const Tarvik::Xml::Document& response,
                 int64_t requestId) {
    switch (kind) {
        case ItemKind::Mail:
            return mailbox.GetAddMsgResult(response, requestId);
        case ItemKind::Contact:
            return mailbox.GetCreateContactResult(response, requestId);
        case ItemKind::Appointment:
            return mailbox.GetSetAppointmentResult(response, requestId);
        case ItemKind::Task:
            return mailbox.GetSetTaskResult(response, requestId);
    }
    return -1;
}

void SaveDocument(const std::string& workDirectory, const Tarvik::Xml::Document& document,
                  const std::string& name, const char* announcement) {
    std::optional<std::string> path = Tarvik::Util::WorkDirectoryPath(workDirectory, name);
    if (!path) {
        return;
    }
    if (std::optional<std::string> written = Tarvik::Util::WriteDumpFile(*path, document.ToString())) {
        LogLine("%s %s", announcement, written->c_str());
    }
}

}  // namespace

BatchClock& ProcessBatchClock() {
    static BatchClock clock;
    return clock;
}

int32_t CurrentDumpNumber() {
    return dumpCounter;
}

ItemBatch::ItemBatch(Tarvik::Mail::Mailbox& mailbox, ImportParams& params, std::string accountName,
                     ProgressLog& progressLog, ImportStatistics& statistics, IFailedItemCopier& copier,
                     BatchClock& clock, std::optional<bool> noBatch)
    : mailbox_(mailbox),
      params_(params),
      accountName_(std::move(accountName)),
      progressLog_(progressLog),
      statistics_(statistics),
      copier_(copier),
      clock_(clock),
      noBatch_(noBatch ? *noBatch : NoBatchSetting()),
      serverCopies_(mailbox, ActingAccount(params, accountName_)) {}

void ItemBatch::Begin() {
    mailbox_.StartBatch();
    if (progressLog_.IsOpen()) {
        intent_.Open(BatchIntent::PathFor(progressLog_.Path()), params_.ignorePreviouslyImported);
        SettleLeftInFlight();
    }
}

void ItemBatch::SettleLeftInFlight() {
    std::optional<InFlightBatch> left = intent_.Left();
    if (!left || left->items.empty()) {
        return;
    }
    // What the interrupted run confirmed itself needs no question to the server.
    std::multiset<std::string> confirmed;
    for (std::string& key : progressLog_.KeysFrom(left->progressLogSize)) {
        confirmed.insert(std::move(key));
    }
    std::vector<const InFlightItem*> unconfirmed;
    for (const InFlightItem& item : left->items) {
        if (auto entry = confirmed.find(item.searchKey); entry != confirmed.end()) {
            confirmed.erase(entry);
        } else {
            unconfirmed.push_back(&item);
        }
    }
    // The server stores a batch's items in order, and may still be storing the killed run's batch:
    // once its last item shows, the batch is complete.
    if (!unconfirmed.empty()) {
        const InFlightItem& last = *unconfirmed.back();
        serverCopies_.AwaitCopy(last.kind, last.folderId, last.lookupKey, kInterruptedBatchPatience);
    }
    int found = 0;
    for (const InFlightItem* item : unconfirmed) {
        if (serverCopies_.Claim(item->kind, item->folderId, item->lookupKey) == true) {
            progressLog_.RecordFound(item->searchKey);
            found += 1;
        }
    }
    progressLog_.Commit();
    intent_.Clear();
    LogLine("(MI): A batch of %d items was in flight when the last import ended; %d of them were already "
            "on the server and are skipped",
            static_cast<int>(left->items.size()), found);
}

bool ItemBatch::AlreadyOnServer(const PendingItem& item) {
    if (serverCopies_.Claim(item.kind, item.folderId, item.lookupKey) != true) {
        return false;
    }
    progressLog_.RecordFound(item.searchKey);
    statistics_.Expect(item.folderId);
    return true;
}

// The items still unsettled from a lost answer stay in the record until the server has told
// whether they arrived.
void ItemBatch::RecordInFlight(const std::vector<PendingItem>& sending) {
    InFlightBatch batch{progressLog_.CommittedSize(), {}};
    for (const std::vector<PendingItem>* items : {&std::as_const(unsettled_), &sending}) {
        for (const PendingItem& item : *items) {
            batch.items.push_back({item.kind, item.folderId, item.searchKey, item.lookupKey});
        }
    }
    intent_.Record(batch);
}

// The answer was lost (an error page, a cut connection, a garbled answer): the server may have
// stored the batch all the same. What it holds counts as imported; the rest failed and is copied.
// Items the server cannot be reached about stay unsettled, in the in-flight record, until it can
// be. Returns the number of failed items.
int32_t ItemBatch::ConfirmArrivedOfLostBatch(std::vector<PendingItem> items) {
    for (const PendingItem& item : items) {
        serverCopies_.Forget(item.kind, item.folderId, item.lookupKey);
    }
    int32_t missing = 0;
    for (PendingItem& item : items) {
        std::optional<bool> arrived;
        try {
            arrived = serverCopies_.Claim(item.kind, item.folderId, item.lookupKey);
        } catch (const Tarvik::Rpc::RpcException& error) {
            LogLine("(MI): Cannot ask the server which items arrived: %s", error.Description().c_str());
            unsettled_.push_back(std::move(item));
            continue;
        }
        if (arrived == true) {
            progressLog_.Append(item.searchKey);
            Count(item, &KindCounts::imported);
            errorCount_ = 0;
        } else {
            copier_.CopyFailedItem(item, dumpCounter);
            Count(item, &KindCounts::failed);
            missing += 1;
        }
    }
    return missing;
}

// Items of a lost answer that the server does not hold: one error, as for a failed batch.
void ItemBatch::ReportMissingOfLostBatch(int32_t missing) {
    if (missing == 0) {
        return;
    }
    LogLine("(MI): %d items of a batch whose answer was lost are not on the server", missing);
    // A whole batch's problem, no single item's.
    Report(PendingItem{}, true, FormatText("ERR_BATCH_SOAPFAULT", std::string("lost answer"), lostAnswer_, missing));
    errorCount_ += 1;
}

// Asks again about the items of lost answers that the server could not be reached about before.
void ItemBatch::SettleUnsettled() {
    if (!unsettled_.empty()) {
        ReportMissingOfLostBatch(ConfirmArrivedOfLostBatch(std::exchange(unsettled_, {})));
    }
}

void ItemBatch::Add(PendingItem item, int32_t bytes, bool distributionList) {
    CountedKind kind = CountedKindOf(item.kind, distributionList);
    statistics_.Of(kind).queued += 1;
    statistics_.Expect(item.folderId);
    queued_[item.entryId] = {kind, statistics_.currentItem};
    pending_.push_back(std::move(item));
    byteSize_ += bytes;
}

void ItemBatch::FlushIfDue(bool force) {
    bool last = force;
    if (!force) {
        force = noBatch_;
        if (!force) {
            statistics_.itemsAttempted += 1;
            statistics_.itemsInCurrentBatch += 1;
        }
    }
    if (!clock_.lastFlush) {
        clock_.lastFlush = clock_.Now();
    }
    if (IsDue(force)) {
        Execute();
    }
    if (force) {
        SettleSent();
    }
    if (last) {
        SettleBeforeEnd();
    }
}

// Items whose arrival the server could not be asked about are neither imported nor failed: the
// in-flight record keeps them for the next run, and the user must hear that this one is not done.
void ItemBatch::SettleBeforeEnd() {
    if (unsettled_.empty()) {
        return;
    }
    SettleUnsettled();
    progressLog_.Commit();
    if (unsettled_.empty()) {
        intent_.Clear();
        return;
    }
    RecordInFlight({});
    for (const PendingItem& item : unsettled_) {
        Count(item, &KindCounts::failed);
    }
    LogLine("(MI): The server could not be asked whether %d items of a batch whose answer was lost arrived; "
            "the next run settles them",
            static_cast<int>(unsettled_.size()));
    Report(PendingItem{}, true,
           FormatText("ERR_BATCH_SOAPFAULT", std::string("lost answer"),
                      std::string("the server cannot be asked which items arrived"),
                      static_cast<int>(unsettled_.size())));
}

bool ItemBatch::IsDue(bool force) const {
    return clock_.Now() - *clock_.lastFlush > limits_.maxAge || byteSize_ > limits_.maxBytes ||
           static_cast<int32_t>(pending_.size()) > limits_.maxPending ||
           (force && (byteSize_ > 0 || !pending_.empty()));
}

void ItemBatch::Execute() {
    SettleSent();
    statistics_.batches += 1;
    LogLine("(MI): Executing batch request");
    SettleUnsettled();
    // On disk before the batch leaves: a run that ends before its answer is recorded leaves it for
    // the next run to settle.
    RecordInFlight(pending_);
    Send();
}

// Hands the batch to the sending thread with everything its reconciliation needs, and starts the
// next batch.
void ItemBatch::Send() {
    if (!sender_) {
        sender_ = std::make_unique<Tarvik::Rpc::ConnectionWorkers>(mailbox_.Connection(), 1);
    }
    SentBatch batch;
    batch.request = mailbox_.TakeBatch();
    batch.items = std::exchange(pending_, {});
    batch.dumpedMessages = std::exchange(mailbox_.DumpedMessages, {});
    batch.bytes = std::exchange(byteSize_, 0);
    batch.itemCount = std::exchange(statistics_.itemsInCurrentBatch, 0);
    std::function<Tarvik::Xml::Document(Tarvik::Rpc::Connection&)> execute =
        mailbox_.ExecuteElsewhere(*batch.request, ActingAccount(params_, accountName_));
    batch.answer = sender_->Run<TimedAnswer>([execute](Tarvik::Rpc::Connection& connection) {
        FileTimeTicks started = FileTime::Now();
        Tarvik::Xml::Document document = execute(connection);
        return TimedAnswer{std::move(document), FileTime::Now() - started};
    });
    sent_ = std::move(batch);
    clock_.lastFlush = clock_.Now();
}

// Reads the answer of the batch on its way and reconciles its items. When the session expired twice
// the batch stays, to be sent again by the next settling, and the expiry leaves as it came.
void ItemBatch::SettleSent() {
    if (!sent_) {
        return;
    }
    FileTimeTicks elapsed = 0;
    std::optional<Tarvik::Xml::Document> response = AnswerOf(*sent_, elapsed);
    SentBatch batch = std::move(*sent_);
    sent_.reset();
    LogLine("(MI): Got response (%d ms)", static_cast<int>(elapsed / kTicksPerMillisecond));

    if (response) {
        mailbox_.AdoptSession(*response);
        const Tarvik::Xml::Document& request = batch.request->Document();
        if (Tarvik::Mail::Mailbox::HasFault(*response)) {
            LogLine("(MI): ERROR - error(s) detected in the server response");
            SaveDumps(request, *response);
        }
        for (const PendingItem& item : batch.items) {
            Reconcile(item, batch, *response);
            if (AtErrorLimit()) {
                break;
            }
        }
    }
    // Confirmed items become durable before anything else is sent: a crash from here on cannot
    // make the next run import them again.
    if (progressLog_.Commit()) {
        if (unsettled_.empty()) {
            intent_.Clear();
        } else {
            RecordInFlight({});
        }
    }
    DeleteUploadedCopies(batch.dumpedMessages);
    statistics_.RecordBatch(elapsed, batch.bytes, batch.itemCount);

    if (AtErrorLimit()) {
        throw ErrorLimitReached(LookupText("ERR_TOO_MANYMP"));
    }
}

void ItemBatch::FailBeforeQueueing(const PendingItem& item, std::string_view description,
                                   std::string_view reason) {
    // Failures count in the order of the source: the batch on its way is reconciled first.
    SettleSent();
    LogLine("**Error**: Unable to add message %.*s: %.*s", static_cast<int>(description.size()),
            description.data(), static_cast<int>(reason.size()), reason.data());
    copier_.CopyFailedItem(item, ++dumpCounter);
    // Only mail and calendar items are uploaded before they are queued.
    KindCounts& counts = statistics_.Of(CountedKindOf(item.kind, false));
    counts.queued += 1;
    counts.failed += 1;
    statistics_.Expect(item.folderId);
    Report(item, true, FormatText("ERR_ADD_MSG", description, reason));
    errorCount_ += 1;
    if (AtErrorLimit()) {
        throw ErrorLimitReached(LookupText("ERR_TOO_MANYMP"));
    }
}

// The answer of the sending thread, or of a sending over the mailbox's connection when the batch
// is to be sent again.
ItemBatch::TimedAnswer ItemBatch::Await(SentBatch& batch) {
    if (batch.answer.valid()) {
        return batch.answer.get();
    }
    FileTimeTicks started = clock_.Now();
    Tarvik::Xml::Document document =
        mailbox_.Execute(*batch.request, true, ActingAccount(params_, accountName_));
    return TimedAnswer{std::move(document), clock_.Now() - started};
}

// The batch's answer, or nothing when there is none to reconcile: a fault of the whole batch
// (reported, one error), or an answer that was lost (lostAnswer_ says how).
std::optional<Tarvik::Xml::Document> ItemBatch::AnswerOf(SentBatch& batch, FileTimeTicks& elapsed) {
    std::optional<Tarvik::Xml::Document> response;
    try {
        TimedAnswer answer;
        try {
            answer = Await(batch);
        } catch (const Tarvik::TarvikServiceException::AuthExpired&) {
            mailbox_.ReLogon();
            answer = Await(batch);
        }
        elapsed = answer.elapsed;
        response = std::move(answer.document);
    } catch (const Tarvik::TarvikServiceException::AuthExpired&) {
        throw;
    } catch (const Tarvik::Rpc::RpcException& error) {
        lostAnswer_ = error.Description();
    } catch (const Tarvik::TarvikException& fault) {
        LogLine("**Error**: BatchRequest caused soap fault %s %s", fault.Code().c_str(),
                fault.Message().c_str());
        LogLine("(MI): %d items were not imported to the server", static_cast<int>(batch.items.size()));
        Report(PendingItem{}, true,
               FormatText("ERR_BATCH_SOAPFAULT", fault.Code(), fault.Message(),
                          static_cast<int>(batch.items.size())));
        errorCount_ += 1;
        // Reported as one error already; what the server holds all the same still counts.
        ConfirmArrivedOfLostBatch(std::exchange(batch.items, {}));
        return std::nullopt;
    }
    // An error page or garbage that happens to parse is no answer to the batch either.
    if (response && response->SelectNodes("//*[local-name()='BatchResponse']").empty()) {
        lostAnswer_ = "the answer is not a batch response";
        response.reset();
    }
    if (!response) {
        LogLine(
            "(MI): The answer to the batch was lost (%s); asking the server which of its %d items arrived",
            lostAnswer_.c_str(), static_cast<int>(batch.items.size()));
        ReportMissingOfLostBatch(ConfirmArrivedOfLostBatch(std::exchange(batch.items, {})));
    }
    return response;
}

void ItemBatch::SaveDumps(const Tarvik::Xml::Document& request, const Tarvik::Xml::Document& response) {
    int32_t number = ++dumpCounter;
    SaveDocument(params_.workDirectory, request, fmt::format("{}-request.xml", number),
                 "(MI): ERROR - The SOAP request  was logged to: ");
    SaveDocument(params_.workDirectory, response, fmt::format("{}-response.xml", number),
                 "(MI): ERROR - The SOAP response was logged to: ");
}

// An upload is used up by the request that names it. When the transport sent the batch again
// because the first sending's answer was lost (a connection that died under a reused connection),
// the first sending may have stored the item: the server is asked before it counts as failed, and
// when the server cannot be reached the item stays unsettled. True when it is no failed item.
bool ItemBatch::StoredByEarlierSending(const PendingItem& item) {
    serverCopies_.Forget(item.kind, item.folderId, item.lookupKey);
    std::optional<bool> arrived;
    try {
        arrived = serverCopies_.Claim(item.kind, item.folderId, item.lookupKey);
    } catch (const Tarvik::Rpc::RpcException& error) {
        LogLine("(MI): Cannot ask the server whether rid %lld arrived: %s", static_cast<long long>(item.requestId),
                error.Description().c_str());
        unsettled_.push_back(item);
        return true;
    }
    if (arrived != true) {
        return false;
    }
    LogLine("(MI): Rid %lld was stored by an earlier sending of its batch", static_cast<long long>(item.requestId));
    progressLog_.Append(item.searchKey);
    Count(item, &KindCounts::imported);
    errorCount_ = 0;
    return true;
}

void ItemBatch::Reconcile(const PendingItem& item, SentBatch& batch, const Tarvik::Xml::Document& response) {
    try {
        ResultOf(mailbox_, item.kind, response, item.requestId);
        progressLog_.Append(item.searchKey);
        Count(item, &KindCounts::imported);
        errorCount_ = 0;
        return;
    } catch (const Tarvik::TarvikException& fault) {
        if (fault.Code() == kUploadUsedUp && StoredByEarlierSending(item)) {
            return;
        }
        LogLine("(MI): Rid %lld failed: (%s) (%s)", static_cast<long long>(item.requestId),
                fault.Code().c_str(), fault.Message().c_str());
        copier_.CopyFailedItem(item, dumpCounter);
        SaveDumps(batch.request->Document(), response);
        if (params_.messageLogging) {
            KeepUploadedCopy(item, batch);
        }
        std::string requestId = std::to_string(item.requestId);
        if (IsEmptyContactFault(fault.Message())) {
            LogLine("**Warning**: Unable to add message %s: %s", requestId.c_str(), fault.Message().c_str());
            Report(item, false, FormatText("ERR_ADD_MSG", requestId, fault.Message()));
        } else {
            Report(item, true, FormatText("ERR_ADD_MSG", requestId, fault.Message()));
            Count(item, &KindCounts::failed);
            errorCount_ += 1;
        }
    }
}

// Keeps the uploaded MIME copy of a failed message (or appointment attachment) past this batch.
void ItemBatch::KeepUploadedCopy(const PendingItem& item, SentBatch& batch) {
    std::string_view attribute = mailbox_.RequestIdAttribute();
    std::string xpath;
    if (item.kind == ItemKind::Mail) {
        xpath = fmt::format("//AddMsgRequest[@{}=\"{}\"]//m", attribute, item.requestId);
    } else if (item.kind == ItemKind::Appointment) {
        xpath = fmt::format("//SetAppointmentRequest[@{}=\"{}\"]//attach", attribute, item.requestId);
    } else {
        return;
    }
    std::optional<std::string> token = batch.request->Document().SelectSingleNode(xpath).Attribute("aid");
    if (!token) {
        return;
    }
    std::string name = Tarvik::Util::DumpFileName(*token);
    LogLine("Request Failed, uploaded file is saved as: %s/%s.eml", params_.workDirectory.c_str(),
            name.c_str());
    batch.dumpedMessages.erase(name);
}

void ItemBatch::DeleteUploadedCopies(const std::set<std::string>& names) {
    for (const std::string& name : names) {
        if (std::optional<std::string> path =
                Tarvik::Util::WorkDirectoryPath(params_.workDirectory, name + ".eml")) {
            unlink(path->c_str());
        }
    }
}

void ItemBatch::Count(const PendingItem& item, int64_t KindCounts::*outcome) {
    auto entry = queued_.find(item.entryId);
    CountedKind kind = entry != queued_.end() ? entry->second.kind : CountedKindOf(item.kind, false);
    statistics_.Of(kind).*outcome += 1;
    if (outcome == &KindCounts::imported) {
        statistics_.byFolder[item.folderId].imported += 1;
    }
    if (entry != queued_.end()) {
        queued_.erase(entry);
    }
}

void ItemBatch::Report(const PendingItem& item, bool error, const std::string& message) {
    if (params_.progress == nullptr) {
        return;
    }
    // An item that failed before it was queued is the item being handled.
    auto entry = queued_.find(item.entryId);
    ItemContext about = item.entryId.empty()        ? ItemContext{}
                        : entry != queued_.end() ? entry->second.about
                                                 : statistics_.currentItem;
    ItemContext handled = std::exchange(statistics_.currentItem, std::move(about));
    if (error) {
        params_.progress->ReportError(message);
    } else {
        params_.progress->ReportWarning(message);
    }
    statistics_.currentItem = std::move(handled);
}

bool ItemBatch::AtErrorLimit() const {
    return params_.errorThreshold > 0 && errorCount_ >= params_.errorThreshold;
}

}  // namespace Tarvik::Import
