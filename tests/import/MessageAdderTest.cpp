// The mail item pass against the reference server: folder options, size limits, flag letters, the
// sent test, tags from categories and dates, as the server stores them.

#include "import/MessageAdder.h"
#include "import/ServerOptions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "import/EngineSettings.h"
#include "import/ImportParams.h"
#include "runtime/Text.h"
#include "tests/import/EngineTestSupport.h"
#include "tests/support/ReferenceServer.h"

namespace Tarvik::Import {

namespace {

using TestSupport::ReferenceServer;
using TestSupport::ReferenceServerOptions;
using TestSupport::TempDir;

constexpr const char* kAccount = "user@example.com";
constexpr int64_t kMarch2013 = 130'070'000'000'000'000;  // a file time in 2013

// MIME text held in memory; WriteTo writes all of it and returns the same count Size reports. The
// adder's size check and the upload therefore agree, unless a subclass such as HugeMime overrides
// Size.
class TextMime : public IMimeText {
  public:
    explicit TextMime(std::string text) : text_(std::move(text)) {}
    uint64_t Size() const override { return text_.size(); }
    uint64_t WriteTo(std::ostream& out) const override {
        out << text_;
        return text_.size();
    }

  private:
    std::string text_;
};

// Parent lookup driven by the parents map, which the fixture fills. A folder missing from the map
// yields nullopt, and the root lists itself as its own parent.
class FolderTree : public IFolderParents {
  public:
    std::optional<std::string> ParentOf(const std::string& folder) override {
        auto entry = parents.find(folder);
        return entry == parents.end() ? std::nullopt : std::optional<std::string>(entry->second);
    }
    std::map<std::string, std::string> parents;
};

// Collects the entry id of each item handed over as failed, in call order, so UploadFaultTest can
// check which items were copied; the second argument is ignored.
class RecordedCopies : public IFailedItemCopier {
  public:
    void CopyFailedItem(const PendingItem& item, int32_t) override { entryIds.push_back(item.entryId); }
    std::vector<std::string> entryIds;
};

class MessageAdderTest : public ::testing::Test {
  protected:
    // The optional config and scenario go straight to the reference server, so subclasses can
    // inject upload faults or a tag limit and keep the rest of the setup. params refers to the
    // process-wide import parameters, which is why they are reset first.
    explicit MessageAdderTest(std::string config = {}, std::string scenario = {})
        : server(ReferenceServerOptions{.config = std::move(config), .scenario = std::move(scenario)}),
          params(GetImportParams()),
          mailbox(ImportConnectionOptions(GetImportParams(), server.Host(), server.Port())) {
        LoadTextTable(TextLanguage::Default);
        ResetImportParams(params);
        params.workDirectory = work.Path();
        params.progress = &progress;
        // Engine settings are process-wide and some tests lower this limit, so every fixture
        // restores 10 MiB before any item is added.
        GetEngineSettings().itemSizeLimit = 10 * 1024 * 1024;
        mailbox.Authenticate(kAccount, "secret");

        // root -> Sent Items -> Archive, root -> Inbox, root -> Junk E-mail; the root's own items go
        // to a folder of their own.
        rootItems = mailbox.CreateFolder("PST Root Folder", 1, 1, std::nullopt);
        // Items found directly in the source root go to the folder just created; the in the root
        // case expects them under /PST Root Folder.
        params.rootItemsFolderId = rootItems;
        // Created under folder 5, the one mapped as sent, so the below sent case expects it at
        // /Sent/Archive and the sent letter.
        archive = mailbox.CreateFolder("Archive", 5, 1, std::nullopt);
        // Keys are the folder entry ids that Item stores in folderEntryId; each maps to a server
        // folder id. The inbox's 2 appears as fid(002) in size warnings.
        folderIdMap = {{"root", rootItems}, {"sent", 5}, {"archive", archive}, {"inbox", 2}, {"junk", 4}};
        tree.parents = {
            {"root", "root"}, {"sent", "root"}, {"archive", "sent"}, {"inbox", "root"}, {"junk", "root"}};
        // OpenProgressLog and then BeginBatch follow construction before any AddMail; tests that
        // rebuild the adder only to ask ShouldImport repeat just the OpenProgressLog step.
        adder.emplace(folderIdMap, mailbox, params, kAccount, "mail", copies, tree, clock, false);
        adder->OpenProgressLog(kProgressLogSalt, "mail");
        adder->BeginBatch();
    }
    // The adder is destroyed first, while the progress sink and statistics it ran with still
    // exist; only then are the shared params detached from this fixture.
    ~MessageAdderTest() override {
        adder.reset();
        params.progress = nullptr;
        params.statistics.reset();
    }

    // Builds a read item with the default delivery time. The entry id and search key are derived
    // from the subject, so key-… strings in ShouldImport checks and entry-… ids in failed copies
    // name items by subject. The folder key serves as both entry id and name.
    static MailItemFacts Item(const std::string& subject, const std::string& folder) {
        MailItemFacts item;
        item.entryId = "entry-" + subject;
        item.searchKey = "key-" + subject;
        item.subject = subject;
        item.folderEntryId = folder;
        item.folderName = folder;
        item.messageFlags = 0x1;  // read
        item.deliveryTime = kMarch2013;
        return item;
    }

    // The callback runs only when the adder decides to convert, so converted lists exactly the
    // items that passed the pre-conversion checks. The text is a Subject header, a blank line and
    // bodySize bytes; for fits at the default that is 9 + 4 + 4 + 10 + 2 = 29 bytes.
    void Add(const MailItemFacts& item, size_t bodySize = 10) {
        adder->AddMail(item, [&] {
            converted.push_back(item.subject);
            return std::make_unique<TextMime>("Subject: " + item.subject + "\r\n\r\n" +
                                              std::string(bodySize, 'b') + "\r\n");
        });
    }

    // The stored messages by subject.
    std::map<std::string, nlohmann::ordered_json> Stored() const {
        std::map<std::string, nlohmann::ordered_json> bySubject;
        // Messages are keyed by subject, so two stored copies of one subject would collapse into
        // one entry. Tests that must see duplicates count the dump's messages array instead.
        nlohmann::ordered_json dump = server.Dump(kAccount, false);
        for (const auto& message : dump["messages"]) {
            bySubject[message["subject"]] = message;
        }
        return bySubject;
    }

    ReferenceServer server;
    TempDir work;
    ImportParams& params;
    EngineTest::RecordingProgress progress;
    EngineTest::CapturedLog log;
    Tarvik::Mail::Mailbox mailbox;
    int64_t rootItems = -1;
    int64_t archive = -1;
    FolderIdMap folderIdMap;
    FolderTree tree;
    RecordedCopies copies;
    BatchClock clock;
    // Optional so a test can rebuild the adder with emplace, which destroys the old one before the
    // new one opens the same progress log.
    std::optional<MessageAdder> adder;
    std::vector<std::string> converted;
};

TEST_F(MessageAdderTest, FlagLettersFolderAndDateReachTheServer) {
    struct Case {
        const char* subject;
        const char* folder;
        std::optional<uint32_t> messageFlags;
        std::optional<int32_t> lastVerb;
        std::optional<int32_t> flagStatus;
        const char* flags;
    };
    // A clear read bit gives u, so draft (0x8) gets ud while absent flags give nothing. 0x21, a
    // sent folder or any folder below it give s. The replied verbs give r, and verb 104 with
    // flagStatus 2 gives wf.
    const Case cases[] = {
        {"read", "inbox", 0x1, {}, {}, ""},
        {"unread", "inbox", 0x0, {}, {}, "u"},
        {"no flags at all", "inbox", {}, {}, {}, ""},
        {"draft", "inbox", 0x8, {}, {}, "ud"},
        {"from me", "inbox", 0x21, {}, {}, "s"},
        {"replied", "inbox", 0x1, 102, {}, "r"},
        {"replied to all", "inbox", 0x1, 103, {}, "r"},
        {"forwarded and flagged", "inbox", 0x1, 104, 2, "wf"},
        {"in sent", "sent", 0x1, {}, {}, "s"},
        {"below sent", "archive", 0x1, {}, {}, "s"},
        {"in the root", "root", 0x1, {}, {}, ""},
    };
    for (const Case& c : cases) {
        MailItemFacts item = Item(c.subject, c.folder);
        item.messageFlags = c.messageFlags;
        item.lastVerb = c.lastVerb;
        item.flagStatus = c.flagStatus;
        // Set on every case, but only items in sent or below it are expected to take it as their
        // date.
        item.submitTime = kMarch2013 - 600'000'000;  // sent ten minutes before delivery
        Add(item);
    }
    // Finish sends whatever is still batched; the dump is read only after it.
    adder->Finish();

    std::map<std::string, nlohmann::ordered_json> stored = Stored();
    // Subjects are unique, so exactly one stored entry per case shows that no item was dropped or
    // stored twice.
    ASSERT_EQ(stored.size(), std::size(cases));
    for (const Case& c : cases) {
        const nlohmann::ordered_json& message = stored[c.subject];
        EXPECT_EQ(message["flags"], c.flags) << c.subject;
        // from me carries the s letter but sits in the inbox, so its date stays the delivery time.
        bool sent = std::string(c.folder) == "sent" || std::string(c.folder) == "archive";
        int64_t expectedDate =
            ((sent ? kMarch2013 - 600'000'000 : kMarch2013) - 116'444'736'000'000'000) / 10'000;
        EXPECT_EQ(message["date"], expectedDate) << c.subject;
    }
    EXPECT_EQ(stored["in the root"]["folder"], "/PST Root Folder");
    EXPECT_EQ(stored["below sent"]["folder"], "/Sent/Archive");
    // Every case counts as attempted, whatever its flags or folder.
    EXPECT_EQ(adder->Statistics().itemsAttempted, static_cast<int32_t>(std::size(cases)));
}

TEST_F(MessageAdderTest, ItemWithoutItsOwnDateTakesTheNearestOneItHas) {
    MailItemFacts onlyCreated = Item("only created", "inbox");
    onlyCreated.deliveryTime.reset();
    // With no delivery time, the creation time is the date the item gets.
    onlyCreated.creationTime = kMarch2013;
    Add(onlyCreated);
    MailItemFacts copied = Item("copied with its headers", "inbox");
    copied.deliveryTime.reset();
    // The header date wins over a later creation time, so an item copied into the store keeps the
    // date it was sent with.
    copied.headerDate = kMarch2013;
    copied.creationTime = kMarch2013 + 3'600'000'000'000;  // when it was copied into the store
    Add(copied);
    adder->Finish();
    auto stored = Stored();
    EXPECT_EQ(stored["only created"]["date"], (kMarch2013 - 116'444'736'000'000'000) / 10'000);
    EXPECT_EQ(stored["copied with its headers"]["date"], (kMarch2013 - 116'444'736'000'000'000) / 10'000);
}

TEST_F(MessageAdderTest, CategoriesBecomeTagsCreatedOnce) {
    MailItemFacts first = Item("first", "inbox");
    // Red and red make one tag, keeping the first spelling. Surrounding spaces are trimmed, the
    // empty category is dropped, and the colon in Work: urgent becomes |, as the expected tags
    // show.
    first.categories = {"Red", "red", "  Blue ", "", "Work: urgent"};
    MailItemFacts second = Item("second", "inbox");
    // BLUE matches the Blue tag the first item created, case aside, so it takes that spelling and
    // the server ends with three tags, not four.
    second.categories = {"BLUE"};
    Add(first);
    Add(second);
    adder->Finish();

    std::map<std::string, nlohmann::ordered_json> stored = Stored();
    EXPECT_EQ(stored["first"]["tags"], nlohmann::ordered_json::array({"Red", "Blue", "Work| urgent"}));
    EXPECT_EQ(stored["second"]["tags"], nlohmann::ordered_json::array({"Blue"}));
    EXPECT_EQ(server.Dump(kAccount, false)["tags"].size(), 3u);
}

TEST_F(MessageAdderTest, SizeLimitsSkipLargeItemsBeforeAndAfterConversion) {
    GetEngineSettings().itemSizeLimit = 1024 * 1024;
    MailItemFacts large = Item("large", "inbox");
    // One byte over the limit by the source's own size, so it is skipped before conversion and its
    // callback never runs.
    large.messageSize = 1024 * 1024 + 1;
    MailItemFacts largeMime = Item("large mime", "inbox");
    // Small by the source's size, so it is converted; its MIME text then carries a 1 MiB body plus
    // headers and is refused after conversion.
    largeMime.messageSize = 1000;
    MailItemFacts fits = Item("fits", "inbox");
    // Exactly at the limit still fits, so only sizes above the limit are refused.
    fits.messageSize = 1024 * 1024;
    Add(large);
    Add(largeMime, 1024 * 1024);
    Add(fits);
    adder->Finish();

    EXPECT_EQ(converted, (std::vector<std::string>{"large mime", "fits"})) << "too large to convert at all";
    // d(…) holds the subject, and fid(002) holds the inbox's folder id 2 written as three digits.
    EXPECT_EQ(progress.warnings,
              (std::vector<std::string>{"Message skipped, too large d(large) fid(002)",
                                        "Message skipped, MIME representation too large d(large "
                                        "mime) fid(002)"}));
    // Only fits reaches the server.
    EXPECT_EQ(Stored().size(), 1u);

    // A zero limit turns both checks off, so even a source size of 0xffffffff passes; Finish can
    // run again after more items are added.
    GetEngineSettings().itemSizeLimit = 0;  // no limit
    MailItemFacts unlimited = Item("unlimited", "inbox");
    unlimited.messageSize = 0xffffffff;
    Add(unlimited);
    adder->Finish();
    EXPECT_EQ(Stored().size(), 2u);
}

// A text that says it is 4 GiB and 100 bytes long (a file of 3 GiB in base64), written as a few bytes.
class HugeMime : public TextMime {
  public:
    HugeMime() : TextMime("Subject: huge\r\n\r\nb\r\n") {}
    // Size alone says 2^32 + 100 while WriteTo writes a few bytes. Cut to 32 bits it would read
    // 100 and pass the 1 MiB limit, so the expected skip shows the full 64-bit size is compared.
    uint64_t Size() const override { return (uint64_t{1} << 32) + 100; }
};

TEST_F(MessageAdderTest, AMimeTextOf4GiBAndMoreIsOverTheLimit) {
    GetEngineSettings().itemSizeLimit = 1024 * 1024;
    MailItemFacts huge = Item("huge", "inbox");
    huge.messageSize = 1000;
    // A messageSize of 1000 passes the pre-conversion check, so only the MIME size can refuse this
    // item.
    adder->AddMail(huge, [] { return std::make_unique<HugeMime>(); });
    adder->Finish();
    EXPECT_EQ(progress.warnings,
              std::vector<std::string>{"Message skipped, MIME representation too large d(huge) fid(002)"});
    EXPECT_TRUE(Stored().empty());
}

TEST_F(MessageAdderTest, ItemsOfTurnedOffFoldersAreIgnoredAndRecordedItemsSkipped) {
    // With junk and deleted items turned off, items in junk (4) and in the newly mapped trash (3)
    // are never converted and raise no warning.
    params.importJunk = false;
    params.importDeletedItems = false;
    folderIdMap["trash"] = 3;
    Add(Item("junk", "junk"));
    Add(Item("trash", "trash"));
    // ShouldImport is true for a key the progress log does not hold yet.
    EXPECT_TRUE(adder->ShouldImport("key-kept"));
    Add(Item("kept", "inbox"));
    adder->Finish();
    EXPECT_TRUE(converted == std::vector<std::string>{"kept"});
    EXPECT_TRUE(progress.warnings.empty());

    // The next pass over the same source skips what this one confirmed.
    adder.emplace(folderIdMap, mailbox, params, kAccount, "mail", copies, tree, clock, false);
    // The rebuilt adder reopens the same progress log and reads back kept, which the first adder's
    // Finish recorded.
    adder->OpenProgressLog(kProgressLogSalt, "mail");
    EXPECT_FALSE(adder->ShouldImport("key-kept"));
    EXPECT_TRUE(adder->ShouldImport("key-new"));
    // The one excused key counts as skipped; asking about a new key adds nothing.
    EXPECT_EQ(adder->Statistics().itemsSkipped, 1);
}

// Records which item was the one being handled when each error was reported.
class ItemNamingProgress : public EngineTest::RecordingProgress {
  public:
    explicit ItemNamingProgress(const ImportParams& params) : params_(params) {}
    void ReportError(const std::string& message) override {
        RecordingProgress::ReportError(message);
        // Reads the subject that is current when the report is made. The test sets currentItem
        // before each Add, so a report deferred past a later item's conversion would name that
        // later item.
        about.push_back(params_.statistics->currentItem.subject);
    }
    std::vector<std::string> about;

  private:
    const ImportParams& params_;
};

class UploadFaultTest : public MessageAdderTest {
  protected:
    // Three uploads lose their token: an error page after the server kept the upload, an answer
    // without a token, an answer cut short. Picked by content: uploads run on several connections.
    UploadFaultTest()
        : MessageAdderTest({}, R"({"rules": [
              {"operation": "upload", "contains": "Subject: error page", "occurrence": 1, "action": "httpError",
               "status": 500, "when": "after", "body": "<html>500,'null','looks-like-a-token'</html>"},
              {"operation": "upload", "contains": "Subject: no token", "occurrence": 1, "action": "answer",
               "body": "200,'null'"},
              {"operation": "upload", "contains": "Subject: cut", "occurrence": 1, "action": "close",
               "when": "middle"}]})") {}
};

TEST_F(UploadFaultTest, AMessageWhoseUploadGotNoTokenIsAFailedItemNeverASuccess) {
    ItemNamingProgress naming(params);
    // The adder reports through params.progress, so swapping the sink here captures which item
    // each error is about.
    params.progress = &naming;
    for (const char* subject : {"one", "error page", "no token", "cut", "five"}) {
        // As the item walk does: the item being converted is the one being handled.
        adder->Statistics().currentItem.subject = subject;
        Add(Item(subject, "inbox"));
    }
    adder->Finish();
    // naming goes out of scope at the end of this test, before the fixture destructor runs, so the
    // fixture's own sink is put back first.
    params.progress = &progress;

    std::map<std::string, nlohmann::ordered_json> stored = Stored();
    // error page is missing too, although the server kept its upload before answering 500, because
    // no token came back for it.
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_TRUE(stored.contains("one") && stored.contains("five"));
    ASSERT_EQ(naming.errors.size(), 3u);
    // The 500 body holds a token-like string, yet the report says no token was returned.
    EXPECT_EQ(naming.errors[0], "Unable to add message error page: No upload token returned");
    EXPECT_EQ(naming.about, (std::vector<std::string>{"error page", "no token", "cut"}))
        << "each failure is reported about its own item, not the one converted meanwhile";
    EXPECT_EQ(copies.entryIds,
              (std::vector<std::string>{"entry-error page", "entry-no token", "entry-cut"}));
    EXPECT_EQ(adder->Batch().ErrorCount(), 0) << "the last item succeeded";

    adder.emplace(folderIdMap, mailbox, params, kAccount, "mail", copies, tree, clock, false);
    // Set before OpenProgressLog opens the log, so the reopened log resumes. one is skipped, while
    // items whose upload failed were not recorded and are offered again.
    params.ignorePreviouslyImported = true;
    adder->OpenProgressLog(kProgressLogSalt, "mail");
    EXPECT_FALSE(adder->ShouldImport("key-one"));
    EXPECT_TRUE(adder->ShouldImport("key-no token")) << "a failed item is tried again by a later run";
}

class ExpiringUploadTest : public MessageAdderTest {
  protected:
    ExpiringUploadTest()
        : MessageAdderTest({}, R"({"rules": [
              {"operation": "upload", "contains": "Subject: second", "occurrence": 1, "action": "expireSession"}]})") {
    }
};

TEST_F(ExpiringUploadTest, AnUploadWhoseSessionExpiredOnTheWayIsSentAgainAfterANewLogon) {
    for (const char* subject : {"first", "second", "third"}) {
        Add(Item(subject, "inbox"));
    }
    adder->Finish();

    // The expired session is renewed and the upload sent again, without any error reaching
    // progress.
    EXPECT_TRUE(progress.errors.empty()) << testing::PrintToString(progress.errors);
    EXPECT_TRUE(Stored().contains("second"));
    // Three messages in all shows that second, though sent twice, was stored once.
    EXPECT_EQ(server.Dump(kAccount, false)["messages"].size(), 3u) << "each message once";
    EXPECT_TRUE(log.Contains("**INFO**AuthToken Expired: ReLogon Trial:1"));
}

class TagLimitTest : public MessageAdderTest {
  protected:
    // The config gives the server a limit of one tag and lists the account with the password the
    // fixture logs on with.
    TagLimitTest()
        : MessageAdderTest(
              R"({"maxTags": 1, "accounts": [{"name": "user@example.com", "password": "secret"}]})") {}
};

TEST_F(TagLimitTest, AfterTooManyTagsNoFurtherTagIsCreated) {
    MailItemFacts first = Item("first", "inbox");
    first.categories = {"A", "B", "C"};
    MailItemFacts second = Item("second", "inbox");
    second.categories = {"A", "D"};
    Add(first);
    Add(second);
    adder->Finish();

    std::map<std::string, nlohmann::ordered_json> stored = Stored();
    // first keeps A only. Once a creation has been refused, second is expected to get no tag at
    // all, A included.
    EXPECT_EQ(stored["first"]["tags"], nlohmann::ordered_json::array({"A"}));
    EXPECT_EQ(stored["second"]["tags"], nlohmann::ordered_json::array());
    size_t creations = 0;
    // Counts tag creations among the logged requests: A succeeds and B is refused, with no further
    // attempts.
    for (const auto& request : server.Requests()) {
        creations += request["operation"] == "CreateTagRequest";
    }
    EXPECT_EQ(creations, 2u) << "A, then B refused; C and D are never tried";
}

}  // namespace

}  // namespace Tarvik::Import
