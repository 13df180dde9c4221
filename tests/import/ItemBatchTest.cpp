// Batches against the reference server: when a batch is sent, and how every queued item's result
// is reconciled (progress log, reports, dumps, copies, the consecutive-failure limit).

#include "import/ErrorLimit.h"
#include "import/ItemBatch.h"
#include "import/ServerOptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "import/ImportParams.h"
#include "runtime/Text.h"
#include "tarvik/MessageStream.h"
#include "tarvik/TarvikException.h"
#include "tarvik/TarvikFaults.h"
#include "tests/import/EngineTestSupport.h"
#include "tests/support/ReferenceServer.h"

namespace Tarvik::Import {

namespace {

using TestSupport::ReferenceServer;
using TestSupport::ReferenceServerOptions;
using TestSupport::TempDir;

// Ten million ticks per second, the unit of BatchClock.
constexpr FileTimeTicks kSecond = 10'000'000;
constexpr const char* kAccount = "user@example.com";

// Time moves only when a test adds to now, so the age of a batch is exact and repeatable.
class ManualClock : public BatchClock {
  public:
    FileTimeTicks Now() const override { return now; }
    FileTimeTicks now = 1'000'000 * kSecond;
};

// Records each copy as "searchKey@dumpNumber". Tests expect dump number 0 for a whole-batch fault
// and a per-item number for item faults.
class RecordingCopier : public IFailedItemCopier {
  public:
    void CopyFailedItem(const PendingItem& item, int32_t dumpNumber) override {
        copies.push_back(item.searchKey + "@" + std::to_string(dumpNumber));
    }
    std::vector<std::string> copies;
};

// Each index gets its own subject and Message-ID. The body is bodySize 'x' characters, so the MIME
// size is a little more than bodySize.
std::string Mime(int index, size_t bodySize) {
    return "Subject: item " + std::to_string(index) + "\r\nMessage-ID: <" + std::to_string(index) +
           "@example.com>\r\n\r\n" + std::string(bodySize, 'x') + "\r\n";
}

// Members are built in declaration order: server, work and progress come before params, which uses
// them, and the mailbox is built from params. The batch is emplaced in the constructor body, after
// authentication and after the progress log is opened, and Begin is called on it at once.
class ItemBatchTest : public ::testing::Test {
  protected:
    explicit ItemBatchTest(std::string scenario = {}, std::optional<bool> noBatch = false,
                           bool messageLogging = false)
        : server(ReferenceServerOptions{.scenario = std::move(scenario)}),
          params(Params(work, progress, messageLogging)),
          mailbox(ImportConnectionOptions(params, server.Host(), server.Port())) {
        mailbox.Authenticate(kAccount, "secret");
        progressLog.OpenForImport(params, kProgressLogSalt, "mail");
        batch.emplace(mailbox, params, kAccount, progressLog, statistics, copier, clock, noBatch);
        batch->Begin();
    }
    // params is the shared object from GetImportParams and outlives this fixture. Clearing the
    // pointer leaves no reference to the destroyed progress sink.
    ~ItemBatchTest() override { params.progress = nullptr; }

    static ImportParams& Params(const TempDir& work, EngineTest::RecordingProgress& progress,
                                bool messageLogging) {
        LoadTextTable(TextLanguage::Default);
        ImportParams& params = GetImportParams();
        // Resets the shared params on every construction, so settings from an earlier test do not
        // carry over.
        ResetImportParams(params);
        params.workDirectory = work.Path();
        params.serverName = "127.0.0.1";
        params.targetAccount = kAccount;
        // With a threshold of 3, the third failure in a row raises ErrorLimitReached, as
        // ThirdConsecutiveFailure... shows.
        params.errorThreshold = 3;
        params.progress = &progress;
        params.messageLogging = messageLogging;
        return params;
    }

    // Uploads and queues one message, as the item adder does, and runs the flush check.
    void Queue(int index, size_t bodySize = 100) {
        std::string mime = Mime(index, bodySize);
        tvk::MemorySource stream(mime);
        // Uploads the message and gets the request id that the batch answer will be matched
        // against.
        int64_t requestId = mailbox.AddMessage(stream, 2, "", {}, 0, std::nullopt);
        batch->Add(
            {requestId, ItemKind::Mail, "entry" + std::to_string(index), "key" + std::to_string(index), -1, {}},
            static_cast<int32_t>(mime.size()));
        // Runs the size, count and age checks without forcing a send.
        batch->FlushIfDue(false);
    }

    // Counts what the server actually stored, whether or not the batch has confirmed it.
    size_t StoredMessages() const { return server.Dump(kAccount, false)["messages"].size(); }

    // The keys the progress log holds on disk.
    std::vector<std::string> Recorded() const {
        std::string bytes = TestSupport::ReadFile(progressLog.Path());
        std::vector<std::string> keys;
        // Each record has a 4-byte header whose first byte is read as the key length, followed by
        // the key. A trailing piece shorter than a header is ignored.
        for (size_t pos = 0; pos + 4 <= bytes.size();) {
            // Reads only that one byte, which is enough for the short keys these tests use.
            size_t length = static_cast<unsigned char>(bytes[pos]);
            keys.push_back(bytes.substr(pos + 4, length));
            pos += 4 + length;
        }
        return keys;
    }

    ReferenceServer server;
    TempDir work;
    EngineTest::RecordingProgress progress;
    EngineTest::CapturedLog log;
    ImportParams& params;
    Tarvik::Mail::Mailbox mailbox;
    ProgressLog progressLog;
    ImportStatistics statistics;
    RecordingCopier copier;
    ManualClock clock;
    // Optional so the batch can be built in the constructor body, after its dependencies are
    // ready, and destroyed early by tests that read the in-flight record.
    std::optional<ItemBatch> batch;
};

// 32 items are held back and the 33rd sends them all. Items 33 to 65 are 33 more, so item 65 sends
// the second batch. Only the first batch's answer has been read at that point; the forced flush
// reads the second.
TEST_F(ItemBatchTest, ThirtyThirdRequestSendsTheBatchWhoseRecordsAreDurableBeforeTheNextLeaves) {
    for (int i = 0; i < 32; ++i) {
        Queue(i);
    }
    EXPECT_EQ(statistics.batches, 0);
    EXPECT_EQ(StoredMessages(), 0u);
    Queue(32);
    EXPECT_EQ(statistics.batches, 1);
    EXPECT_EQ(batch->PendingCount(), 0u);
    for (int i = 33; i < 66; ++i) {
        Queue(i);
    }
    EXPECT_EQ(statistics.batches, 2);
    EXPECT_EQ(Recorded().size(), 33u) << "the first batch's records reach the disk before the second leaves";
    batch->FlushIfDue(true);
    EXPECT_EQ(StoredMessages(), 66u);
    EXPECT_EQ(Recorded().size(), 66u) << "the forced flush reads the last answer";
    EXPECT_EQ(statistics.itemsAttempted, 66);
    EXPECT_EQ(statistics.largestBatchItems, 33);
    EXPECT_TRUE(progress.errors.empty());
}

// A single 70,000-byte message is sent as soon as it is queued, without waiting for more items.
// The batch bytes include the MIME headers, so they exceed 70,000.
TEST_F(ItemBatchTest, MessageOfSeventyThousandBytesIsSentRightAfterQueueing) {
    Queue(0, 70'000);
    EXPECT_EQ(statistics.batches, 1);
    batch->FlushIfDue(true);
    EXPECT_EQ(StoredMessages(), 1u);
    EXPECT_GT(statistics.largestBatchBytes, 70'000);
}

TEST_F(ItemBatchTest, BatchOlderThanFiveMinutesIsSentWithTheNextItem) {
    Queue(0);
    clock.now += 302 * kSecond;
    // Age is checked only when an item is queued. Item 1 joins the open batch, and item 2, 303 s
    // in, sends all three.
    Queue(1);
    EXPECT_EQ(statistics.batches, 0) << "302 seconds are within the limit of 302.4";
    clock.now += 1 * kSecond;
    Queue(2);
    EXPECT_EQ(statistics.batches, 1);
    EXPECT_EQ(StoredMessages(), 3u);
}

// A forced flush sends pending items. With nothing pending it sends only when the batch is over
// the age limit, and that empty batch counts as a batch but adds no attempted items.
TEST_F(ItemBatchTest, FinalFlushSendsWhatIsLeftAndAnEmptyBatchOnlyWhenOld) {
    Queue(0);
    batch->FlushIfDue(true);
    EXPECT_EQ(statistics.batches, 1);
    EXPECT_EQ(StoredMessages(), 1u);
    batch->FlushIfDue(true);
    EXPECT_EQ(statistics.batches, 1) << "nothing pending, nothing sent";
    clock.now += 303 * kSecond;
    batch->FlushIfDue(true);
    EXPECT_EQ(statistics.batches, 2);
    EXPECT_EQ(statistics.itemsAttempted, 1);
}

class NoBatchTest : public ItemBatchTest {
  protected:
    NoBatchTest() : ItemBatchTest({}, true) {}
};

// Each item leaves in its own request as soon as it is queued. Results are still recorded, but
// itemsAttempted stays 0.
TEST_F(NoBatchTest, EveryItemIsSentOnItsOwnAndNotCountedAsAttempted) {
    Queue(0);
    Queue(1);
    EXPECT_EQ(statistics.batches, 2);
    EXPECT_EQ(StoredMessages(), 2u);
    EXPECT_EQ(statistics.itemsAttempted, 0);
    EXPECT_EQ(Recorded().size(), 2u);
}

// The reference server answers the first BatchRequest with a service.FAILURE fault.
class WholeBatchFaultTest : public ItemBatchTest {
  protected:
    WholeBatchFaultTest()
        : ItemBatchTest(
              R"({"rules": [{"operation": "BatchRequest", "occurrence": 1, "action": "fault", "code": "service.FAILURE", "reason": "down"}]})") {
    }
};

// A fault on the whole batch costs one error in total, not one per item. The error reports how
// many items were lost, every item is copied with dump number 0, and nothing is recorded.
TEST_F(WholeBatchFaultTest, CostsOneErrorAndEveryItemIsCopiedButNotRecorded) {
    Queue(0);
    Queue(1);
    batch->FlushIfDue(true);
    ASSERT_EQ(progress.errors.size(), 1u);
    EXPECT_TRUE(progress.errors[0].starts_with("BatchRequest caused soap fault service.FAILURE "));
    EXPECT_TRUE(progress.errors[0].ends_with(".2 items were not imported"));
    EXPECT_EQ(batch->ErrorCount(), 1);
    EXPECT_EQ(copier.copies, (std::vector<std::string>{"key0@0", "key1@0"}));
    EXPECT_TRUE(Recorded().empty());
    EXPECT_TRUE(log.Contains("(MI): 2 items were not imported to the server"));

    // The next batch succeeds, is recorded and resets the error count to 0.
    Queue(2);  // the next batch is a fresh one
    batch->FlushIfDue(true);
    EXPECT_EQ(Recorded(), std::vector<std::string>{"key2"});
    EXPECT_EQ(batch->ErrorCount(), 0);
}

// Requests 1, 2, 5, 6 and 7 fail with a quota fault; the rest succeed. Message logging is on, so
// dump files and kept uploads can be checked.
class ItemFaultTest : public ItemBatchTest {
  protected:
    ItemFaultTest()
        : ItemBatchTest(R"({"rules": [
            {"operation": "AddMsgRequest", "requestId": "1", "action": "fault", "code": "mail.QUOTA_EXCEEDED", "reason": "full"},
            {"operation": "AddMsgRequest", "requestId": "2", "action": "fault", "code": "mail.QUOTA_EXCEEDED", "reason": "full"},
            {"operation": "AddMsgRequest", "requestId": "5", "action": "fault", "code": "mail.QUOTA_EXCEEDED", "reason": "full"},
            {"operation": "AddMsgRequest", "requestId": "6", "action": "fault", "code": "mail.QUOTA_EXCEEDED", "reason": "full"},
            {"operation": "AddMsgRequest", "requestId": "7", "action": "fault", "code": "mail.QUOTA_EXCEEDED", "reason": "full"}]})",
                        false, true) {}
};

TEST_F(ItemFaultTest, FailedItemsAreReportedDumpedAndCopiedWhileTheOthersAreRecorded) {
    for (int i = 0; i < 4; ++i) {
        Queue(i);
    }
    batch->FlushIfDue(true);
    // Items 1 and 2 fail, so only 0 and 3 are recorded. Each failure is reported with its request
    // number and the server's reason.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"key0", "key3"}));
    EXPECT_EQ(progress.errors,
              (std::vector<std::string>{"Unable to add message 1: full", "Unable to add message 2: full"}));
    EXPECT_EQ(batch->ErrorCount(), 0) << "the success of item 3 resets the count";
    EXPECT_EQ(copier.copies, (std::vector<std::string>{"key1@1", "key2@2"}));
    // The test expects request and response dumps with these names for the failed items.
    for (const char* dump : {"2-request.xml", "2-response.xml", "3-request.xml", "3-response.xml"}) {
        EXPECT_TRUE(std::filesystem::exists(work / dump)) << dump;
    }
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(work.Path())) {
        if (entry.path().extension() == ".eml") {
            kept.push_back(entry.path().filename());
        }
    }
    // Uploads of successful items are removed; only the two failed items' .eml files remain.
    EXPECT_EQ(kept.size(), 2u) << "only the uploads of failed items are kept";
    EXPECT_TRUE(mailbox.DumpedMessages.empty());
}

TEST_F(ItemFaultTest, ThirdConsecutiveFailureStopsReconcilingAndRaisesTheLimit) {
    for (int i = 0; i < 4; ++i) {
        Queue(i);
    }
    batch->FlushIfDue(true);  // 0 ok, 1 and 2 fail, 3 ok: the count is back to 0
    // Items 4 to 8 form the second batch. Item 4 succeeds, then 5, 6 and 7 fail in a row and reach
    // the threshold of 3.
    for (int i = 4; i < 9; ++i) {
        Queue(i);
    }
    try {
        batch->FlushIfDue(true);  // 4 ok, then 5, 6, 7 fail: stop before 8
        FAIL() << "no limit fault";
    } catch (const ErrorLimitReached& fault) {
        EXPECT_EQ(fault.Message(), "Message processing error limit reached");
    }
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"key0", "key3", "key4"}));
    // Reconciling stops at item 7. Item 8's answer is never read, so it is stored on the server
    // but not recorded, and the batch is left empty.
    EXPECT_EQ(StoredMessages(), 4u) << "item 8 reached the server but was never confirmed";
    EXPECT_EQ(batch->PendingCount(), 0u);
}

// With threshold 0 the limit is off. Items 5, 6 and 7 leave the count at 3 and no exception is
// raised.
TEST_F(ItemFaultTest, ZeroThresholdNeverRaisesTheLimit) {
    params.errorThreshold = 0;
    for (int i = 0; i < 8; ++i) {
        Queue(i);
    }
    EXPECT_NO_THROW(batch->FlushIfDue(true));
    EXPECT_EQ(batch->ErrorCount(), 3);
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"key0", "key3", "key4"}));
}

// Both contact requests get the "must have fields" fault, one with an "**Error**:" prefix on the
// reason. The tests expect both to be read the same way.
class EmptyContactTest : public ItemBatchTest {
  protected:
    EmptyContactTest()
        : ItemBatchTest(R"({"rules": [
            {"operation": "CreateContactRequest", "requestId": "0", "action": "fault", "code": "service.INVALID_REQUEST", "reason": "invalid request: contact must have fields"},
            {"operation": "CreateContactRequest", "requestId": "1", "action": "fault", "code": "service.INVALID_REQUEST", "reason": "**Error**:invalid request: contact must have fields"}]})") {
    }
};

// Each refused empty contact becomes a warning rather than an error. It leaves the error count at
// 0 and is not recorded.
TEST_F(EmptyContactTest, RefusedEmptyContactIsAWarningThatDoesNotCount) {
    for (int i = 0; i < 2; ++i) {
        int64_t requestId = mailbox.CreateContact({{"email", "a@example.com"}}, 7, {}, std::nullopt);
        // Contacts are added with size 0; the forced flush still sends them.
        batch->Add({requestId, ItemKind::Contact, "entry", "key" + std::to_string(i), -1, {}}, 0);
    }
    batch->FlushIfDue(true);
    EXPECT_EQ(statistics.batches, 1) << "contacts carry no MIME bytes but are sent all the same";
    EXPECT_TRUE(progress.errors.empty());
    EXPECT_EQ(progress.warnings.size(), 2u);
    EXPECT_EQ(batch->ErrorCount(), 0);
    EXPECT_TRUE(Recorded().empty());
}

// The server expires the session on the first BatchRequest, for the given number of times.
class ExpiringBatchTest : public ItemBatchTest {
  protected:
    explicit ExpiringBatchTest(int times = 1)
        : ItemBatchTest(R"({"rules": [{"operation": "BatchRequest", "occurrence": 1, "times": )" +
                        std::to_string(times) + R"(, "action": "expireSession"}]})") {}
};

// A single expiry is handled inside the flush: the session is renewed, the batch is sent again and
// recorded, and no error is reported.
TEST_F(ExpiringBatchTest, ExpiredSessionIsRenewedAndTheBatchSentAgain) {
    Queue(0);
    batch->FlushIfDue(true);
    EXPECT_EQ(Recorded(), std::vector<std::string>{"key0"});
    EXPECT_TRUE(progress.errors.empty());
}

class TwiceExpiringBatchTest : public ExpiringBatchTest {
  protected:
    TwiceExpiringBatchTest() : ExpiringBatchTest(2) {}
};

// When the resend expires too, AuthExpired leaves the flush and nothing is recorded. The items
// stay pending, so the next flush sends and records them.
TEST_F(TwiceExpiringBatchTest, SecondExpiryLeavesAsItCameAndTheBatchIsSentAgainLater) {
    Queue(0);
    EXPECT_THROW(batch->FlushIfDue(true), Tarvik::TarvikServiceException::AuthExpired);
    EXPECT_TRUE(Recorded().empty());
    batch->FlushIfDue(true);
    EXPECT_EQ(Recorded(), std::vector<std::string>{"key0"});
    // Only one copy is stored: the server never accepted the two expired sends.
    EXPECT_EQ(StoredMessages(), 1u);
}

// The batch is stored but its connection is cut; then no search gets an answer it can use.
class UnsettledAfterLostAnswerTest : public ItemBatchTest {
  protected:
    // The first BatchRequest is stored and then its connection is closed before the answer
    // arrives. Each subclass gives the SearchRequest rule that follows.
    explicit UnsettledAfterLostAnswerTest(const std::string& searchRule)
        : ItemBatchTest(R"({"rules": [
            {"operation": "BatchRequest", "occurrence": 1, "action": "close", "when": "after"},
            {"operation": "SearchRequest", )" + searchRule + "}]}") {}

    void ExpectItemsAreAnErrorAndStayInTheInFlightRecord() {
        for (int i = 0; i < 2; ++i) {
            std::string mime = Mime(i, 100);
            tvk::MemorySource stream(mime);
            int64_t requestId = mailbox.AddMessage(stream, 2, "", {}, 0, std::nullopt);
            // These items carry a Message-ID, which the batch can use to ask the server whether
            // they arrived.
            batch->Add({requestId, ItemKind::Mail, "entry" + std::to_string(i), "key" + std::to_string(i), 2,
                        "<" + std::to_string(i) + "@example.com>"},
                       static_cast<int32_t>(mime.size()));
        }
        batch->FlushIfDue(true);

        EXPECT_EQ(StoredMessages(), 2u);
        EXPECT_TRUE(Recorded().empty());
        EXPECT_TRUE(copier.copies.empty()) << "not known to have failed";
        ASSERT_EQ(progress.errors.size(), 1u);
        EXPECT_NE(progress.errors[0].find("the server cannot be asked which items arrived"), std::string::npos)
            << progress.errors[0];
        // Destroys the batch so the in-flight record is read back from disk by a fresh
        // BatchIntent, the way the next run would read it.
        batch.reset();
        BatchIntent intent;
        intent.Open(BatchIntent::PathFor(progressLog.Path()), true);
        std::optional<InFlightBatch> left = intent.Left();
        ASSERT_TRUE(left.has_value());
        EXPECT_EQ(left->items.size(), 2u) << "the next run asks about them";
    }
};

class UnreachableAfterLostAnswerTest : public UnsettledAfterLostAnswerTest {
  protected:
    // The search connection is closed too, so no answer arrives at all.
    UnreachableAfterLostAnswerTest() : UnsettledAfterLostAnswerTest(R"("action": "close")") {}
};

TEST_F(UnreachableAfterLostAnswerTest, ItemsNobodyCanAskAboutAreAnErrorAndStayInTheInFlightRecord) {
    ExpectItemsAreAnErrorAndStayInTheInFlightRecord();
}

class GarbledSearchAfterLostAnswerTest : public UnsettledAfterLostAnswerTest {
  protected:
    // The search gets a well-formed response that holds no usable result. It must be treated as no
    // answer, not as "no such item".
    GarbledSearchAfterLostAnswerTest()
        : UnsettledAfterLostAnswerTest(R"("action": "answer", "contentType": "application/soap+xml", "body": "<x/>")") {}
};

TEST_F(GarbledSearchAfterLostAnswerTest, AGarbledSearchAnswerNeverReadsAsNoSuchItem) {
    ExpectItemsAreAnErrorAndStayInTheInFlightRecord();
}

}  // namespace

}  // namespace Tarvik::Import
