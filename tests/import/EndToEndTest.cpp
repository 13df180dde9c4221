// The whole engine: ImportWorker imports a PST file made by pstgen into the reference server, and the
// server's content is compared with the source item by item: folder paths, subjects, flag letters,
// tags from categories, dates and MIME bytes. A second run of the same job adds nothing.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "convert/mail/MailConverter.h"
#include "import/ImportParams.h"
#include "mapi/IItemHandler.h"
#include "mapi/MailboxScanner.h"
#include "mapi/Session.h"
#include "mapi/Store.h"
#include "mapi/TemporaryProfile.h"
#include "mapi/platform/MapiInterfaces.h"
#include "mime/Message.h"
#include "tests/convert/mail/AttachmentBytes.h"
#include "tests/import/EngineTestSupport.h"
#include "tests/import/ImportJob.h"
#include "tests/support/ReferenceServer.h"
#include "tools/pstitem/OfflineConversion.h"

namespace Tarvik::Import {

namespace {

using TestSupport::ReferenceServer;
using TestSupport::TempDir;

// Account whose stored messages the dumps below read.
constexpr const char* kAccount = "user@example.com";

// Eleven mail items: three categories of which two differ only in case and one holds a slash, a
// draft marked unsent with only a creation time, subfolders under Inbox, Sent Items and Junk
// E-mail, and a top-level folder whose name holds a slash; the hex-keyed properties show up in the
// expected flags.
constexpr const char* kDescription = R"({
  "store": {"name": "End to end"}, "seed": 42, "pad": false,
  "folders": [
    {"name": "Inbox", "messages": [
      {"subject": "Unread report", "body": "First body", "from": {"name": "Alice", "email": "alice@example.com"},
       "to": ["user@example.com"], "sent": "2024-03-01T10:00:00Z", "received": "2024-03-01T10:01:00Z", "read": false,
       "properties": {"named:PS_PUBLIC_STRINGS:Keywords:PT_MV_UNICODE": ["Red category", "Work/Urgent", "red CATEGORY"]}},
      {"subject": "Replied and flagged", "body": "b", "from": "bob@example.com", "to": ["user@example.com"],
       "sent": "2024-03-02T10:00:00Z", "received": "2024-03-02T10:00:30Z",
       "properties": {"0x10810003": 102, "0x10900003": 2}},
      {"subject": "Forwarded", "body": "c", "from": "carol@example.com", "to": ["user@example.com"],
       "sent": "2024-03-03T10:00:00Z", "received": "2024-03-03T10:00:30Z", "properties": {"0x10810003": 104},
       "attachments": [{"filename": "data.bin", "data": {"size": 20000, "pattern": "0123456789"}}]}],
     "folders": [{"name": "Projects", "messages": [
       {"subject": "Nested", "body": "d", "from": "dave@example.com", "received": "2024-03-04T10:00:00Z"}]}]},
    {"name": "Sent Items", "messages": [
      {"subject": "Sent by me", "body": "e", "to": ["alice@example.com"], "sent": "2024-03-05T10:00:00Z",
       "received": "2024-03-05T10:00:01Z"}],
     "folders": [{"name": "Archive", "messages": [
       {"subject": "Archived sent", "body": "f", "to": ["bob@example.com"], "sent": "2024-03-06T10:00:00Z"}]}]},
    {"name": "Drafts", "messages": [{"subject": "Draft", "body": "g", "read": false, "unsent": true,
                                      "properties": {"PR_CREATION_TIME": "2024-03-07T10:00:00Z"}}]},
    {"name": "Junk E-mail", "messages": [{"subject": "Spam", "body": "h", "received": "2024-03-08T10:00:00Z"}],
     "folders": [{"name": "Old spam", "messages": [{"subject": "Older spam", "body": "i", "received": "2024-03-09T10:00:00Z"}]}]},
    {"name": "Deleted Items", "messages": [{"subject": "Deleted", "body": "j", "received": "2024-03-10T10:00:00Z"}]},
    {"name": "a/b", "messages": [{"subject": "Slash folder", "body": "k", "received": "2024-03-11T10:00:00Z"}]}
  ]})";

// What the server must hold for one subject: flags is the server's letter string, and dateUtc has
// millisecond precision.
struct Expected {
    const char* subject;
    const char* folder;
    const char* flags;
    std::vector<std::string> tags;
    const char* dateUtc;
};

// Worked examples: "Red category" and "red CATEGORY" become one tag spelled as first seen, and the
// slash in "Work/Urgent" and in the folder "a/b" becomes a backslash. Sent Items maps to "/Sent",
// Deleted Items to "/Trash", and Junk E-mail and its subfolder both land in "/Junk". Inbox items
// take their received time, "Sent by me" its sent time 10:00:00 though received at 10:00:01, and
// the draft its creation time. Unread items carry "u".
const std::vector<Expected> expected = {
    {"Unread report", "/Inbox", "u", {"Red category", "Work\\Urgent"}, "2024-03-01T10:01:00.000Z"},
    {"Replied and flagged", "/Inbox", "rf", {}, "2024-03-02T10:00:30.000Z"},
    {"Forwarded", "/Inbox", "w", {}, "2024-03-03T10:00:30.000Z"},
    {"Nested", "/Inbox/Projects", "", {}, "2024-03-04T10:00:00.000Z"},
    {"Sent by me", "/Sent", "s", {}, "2024-03-05T10:00:00.000Z"},
    {"Archived sent", "/Sent/Archive", "s", {}, "2024-03-06T10:00:00.000Z"},
    {"Draft", "/Drafts", "ud", {}, "2024-03-07T10:00:00.000Z"},
    {"Spam", "/Junk", "", {}, "2024-03-08T10:00:00.000Z"},
    {"Older spam", "/Junk", "", {}, "2024-03-09T10:00:00.000Z"},
    {"Deleted", "/Trash", "", {}, "2024-03-10T10:00:00.000Z"},
    {"Slash folder", "/a\\b", "", {}, "2024-03-11T10:00:00.000Z"},
};

// `pattern` repeated to `size` bytes, as pstgen makes attachment data.
std::string Repeated(const std::string& pattern, size_t size) {
    // The pattern must not be empty. The extra pattern.size() reserved covers the last append
    // overshooting before the trim: with "0123456789" and size 25, three appends give 30 bytes and
    // resize cuts them to 25.
    std::string bytes;
    bytes.reserve(size + pattern.size());
    while (bytes.size() < size) {
        bytes += pattern;
    }
    bytes.resize(size);
    return bytes;
}

// Boundaries are made afresh for every conversion; everything else must be the same bytes.
std::string WithoutBoundaries(std::string mime) {
    // Collects every boundary parameter value in order of appearance, then replaces each
    // occurrence of the i-th with "BOUNDARY<i>", so two texts that differ only in boundaries
    // become equal; this holds only while both texts list the same parts in the same order.
    std::smatch match;
    std::vector<std::string> boundaries;
    std::string rest = mime;
    static const std::regex boundary("boundary=\"([^\"]+)\"");
    while (std::regex_search(rest, match, boundary)) {
        boundaries.push_back(match[1]);
        rest = match.suffix();
    }
    for (size_t i = 0; i < boundaries.size(); ++i) {
        // The search restarts from the beginning after each replacement, so every occurrence is
        // renamed, in headers and delimiter lines alike.
        for (size_t at; (at = mime.find(boundaries[i])) != std::string::npos;) {
            mime.replace(at, boundaries[i].size(), "BOUNDARY" + std::to_string(i));
        }
    }
    return mime;
}

// The MIME text of every mail item of the PST file by subject, converted as the import converts it.
class ConvertingHandler : public Tarvik::MAPI::IItemHandler {
  public:
    // Keeps every folder the first walk enters, so that ConvertSource can scan their messages in a
    // second pass; returns true for every folder.
    bool OnEnterFolder(Tarvik::MAPI::Folder& folder, Tarvik::MAPI::Folder&) override {
        folders.push_back(folder);
        return true;
    }
    void OnLeaveFolder(Tarvik::MAPI::Folder&) override {}
    void OnNewMessage(Tarvik::MAPI::Message& message, Tarvik::MAPI::Folder&) override {
        // Converts with the offline context and keys the text by subject, empty when the message
        // has none; a second message with the same subject would replace the first, so the
        // description keeps subjects unique.
        std::unique_ptr<mimepp::Message> mime = Tarvik::MAPI::ConvertMailToMime(message, offline_.context);
        std::ostringstream text;
        Tarvik::MAPI::WriteMime(*mime, text);
        const SPropValue* subject = message.Property(Tarvik::MAPI::MessageProp::Subject);
        converted[subject != nullptr ? subject->AsText() : ""] = text.str();
    }
    void OnNewContact(Tarvik::MAPI::Message&, Tarvik::MAPI::Folder&) override {}
    void OnNewAppointmentOrTask(Tarvik::MAPI::Message&, Tarvik::MAPI::Folder&) override {}
    // Meeting messages are converted like mail, while contacts, appointments and tasks are
    // ignored, so only items that travel as MIME are collected.
    void OnNewMeetingMessage(Tarvik::MAPI::Message& m, Tarvik::MAPI::Folder& f) override {
        OnNewMessage(m, f);
    }

    std::vector<Tarvik::MAPI::Folder> folders;
    std::map<std::string, std::string> converted;

  private:
    Tarvik::MAPI::OfflineConversion offline_;
};

std::map<std::string, std::string> ConvertSource(const std::string& pstPath) {
    ConvertingHandler handler;
    // MAPI is brought up around a temporary profile for the PST; the inner block destroys the
    // session and store before the profile is deleted and MAPI is shut down.
    MAPIInitialize(MAPI_MULTITHREAD_NOTIFICATIONS);
    std::optional<std::string> profile = Tarvik::MAPI::CreateTemporaryProfile(pstPath, true);
    EXPECT_TRUE(profile);
    {
        Tarvik::MAPI::Session session;
        session.Logon(profile.value_or(""));
        Tarvik::MAPI::Store store;
        session.OpenDefaultStore(store);
        // Two passes: ScanFolders with this walker fills handler.folders through OnEnterFolder,
        // then Scan visits the messages of those folders and calls OnNewMessage and the other
        // callbacks.
        Tarvik::MAPI::MailboxScanner folderWalk(true);
        Tarvik::MAPI::ScanFolders(store, folderWalk, *session.Get(), handler);
        Tarvik::MAPI::MailboxScanner scanner;
        scanner.Scan(*session.Get(), store, handler, handler.folders);
    }
    Tarvik::MAPI::DeleteTemporaryProfile(profile.value_or(""));
    MAPIUninitialize();
    return handler.converted;
}

class EndToEndTest : public ::testing::Test {
  protected:
    // Subclasses replace the server's scenario, the PST description, or both; the defaults give a
    // server without rules and kDescription.
    explicit EndToEndTest(std::string scenario = {}, const char* description = kDescription)
        : server(TestSupport::ReferenceServerOptions{.scenario = std::move(scenario)}) {
        setenv("TVKIMPORT_REGISTRY", (scratch / "registry").c_str(), 1);
        TestSupport::CommandResult made = TestSupport::RunPstgen(description, pstPath);
        EXPECT_EQ(made.exitCode, 0) << made.err;
        options.pstPath = pstPath;
        options.port = server.Port();
        options.workDirectory = work.Path();
    }

    TempDir scratch;
    TempDir work;
    // Built from scratch, declared before it; members are initialized in declaration order, so
    // moving this above scratch would read an unconstructed directory.
    std::string pstPath = (scratch / "mailbox.pst").string();
    ReferenceServer server;
    EngineTest::JobOptions options;
    EngineTest::RecordingProgress progress;
    EngineTest::CapturedLog log;
};

TEST_F(EndToEndTest, ServerHoldsEveryMailItemAsTheSourceHasItAndARepeatedRunAddsNothing) {
    ASSERT_TRUE(EngineTest::RunImportJob(options, progress));
    EXPECT_TRUE(progress.errors.empty()) << progress.errors.front();
    // The Junk folder's subfolder is not created on the server, which is why "Older spam" lands in
    // "/Junk".
    EXPECT_EQ(progress.warnings, std::vector<std::string>{"Sub Folders for JunkMail will not be created."});

    nlohmann::ordered_json dump = server.Dump(kAccount);
    std::map<std::string, nlohmann::ordered_json> stored;
    for (const auto& message : dump["messages"]) {
        // Subjects are unique in the source, so a subject seen twice means an item was stored
        // twice.
        EXPECT_EQ(stored.count(message["subject"]), 0u) << "twice: " << message["subject"];
        stored[message["subject"]] = message;
    }
    ASSERT_EQ(stored.size(), expected.size());
    // The source is converted only after the import; each stored MIME must equal its conversion
    // once the boundaries are renamed.
    std::map<std::string, std::string> source = ConvertSource(pstPath);
    for (const Expected& item : expected) {
        SCOPED_TRACE(item.subject);
        const nlohmann::ordered_json& message = stored[item.subject];
        EXPECT_EQ(message["folder"], item.folder);
        EXPECT_EQ(message["flags"], item.flags);
        EXPECT_EQ(message["tags"], nlohmann::ordered_json(item.tags));
        EXPECT_EQ(message["dateUtc"], item.dateUtc);
        ASSERT_TRUE(message.contains("mime"));
        EXPECT_EQ(WithoutBoundaries(message["mime"]), WithoutBoundaries(source[item.subject]));
    }

    ASSERT_TRUE(EngineTest::RunImportJob(options, progress));
    EXPECT_EQ(server.Dump(kAccount, false)["messages"].size(), expected.size());
    // On the second run all 11 items are skipped and none attempted, and the server still holds
    // 11.
    EXPECT_TRUE(log.Contains("(MI):     Number of items skipped      : 11 items"));
    EXPECT_TRUE(log.Contains("(MI):     Number of items attempted    : 0 items"));
}

// 3145728 is 3 × 1048576 bytes of a binary pattern and 2097152 is 2 × 1048576 bytes of CR LF
// lines.
constexpr const char* kLargeFiles = R"({
  "folders": [{"name": "Inbox", "messages": [
    {"subject": "Large files", "body": "l", "received": "2024-03-03T11:00:00Z",
     "attachments": [{"filename": "large.bin", "data": {"size": 3145728, "pattern": "binary\u0001\n"}},
                     {"filename": "large.txt", "data": {"size": 2097152, "pattern": "a line of text\r\n"}}]}]}]})";

class LargeFilesTest : public EndToEndTest {
  protected:
    LargeFilesTest() : EndToEndTest({}, kLargeFiles) {}
};

// Files too large to hold are read and encoded from the store as the message is written: a binary
// one goes as base64, CR LF text as it is, and both arrive unchanged.
TEST_F(LargeFilesTest, FilesTooLargeToHoldArriveUnchanged) {
    ASSERT_TRUE(EngineTest::RunImportJob(options, progress));
    EXPECT_TRUE(progress.errors.empty()) << progress.errors.front();
    nlohmann::ordered_json messages = server.Dump(kAccount)["messages"];
    ASSERT_EQ(messages.size(), 1u);
    std::string mime = messages[0]["mime"];
    // DeliveredFileBytes gives the decoded content of each attachment; a multiset compares them
    // regardless of order.
    EXPECT_EQ(MailTests::DeliveredFileBytes(mime),
              (std::multiset<std::string>{Repeated("binary\x01\n", 3145728),
                                          Repeated("a line of text\r\n", 2097152)}));
    // The text file's headers show "7bit", so its CR LF lines travel unencoded.
    EXPECT_NE(mime.find("filename=large.txt\r\nContent-Transfer-Encoding: 7bit\r\n"), std::string::npos);
}

class RefusingServerTest : public EndToEndTest {
  protected:
    // Every AddMsgRequest faults with "mail.QUOTA_EXCEEDED", so no message is ever stored.
    RefusingServerTest()
        : EndToEndTest(
              R"({"rules": [{"operation": "AddMsgRequest", "action": "fault", "code": "mail.QUOTA_EXCEEDED", "reason": "full"}]})") {
    }
};

// The limit reached by the last batch ends the job like the limit reached mid-scan; it once cost
// four attempts, each sending the same refused items again.
TEST_F(RefusingServerTest, LimitReachedByTheFinalBatchEndsTheJobAtOnce) {
    // Set on the params that GetImportParams() returns before the run, so three failed items reach
    // the limit.
    GetImportParams().errorThreshold = 3;
    ASSERT_TRUE(EngineTest::RunImportJob(options, progress));

    EXPECT_TRUE(server.Dump(kAccount, false)["messages"].empty());
    std::vector<std::string> lines = log.Lines();
    // A single "Executing batch request" line shows that the job did not send the refused batch
    // again.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "(MI): Executing batch request"), 1)
        << "one attempt, one batch";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Too many items failed, exiting"), 1);
    EXPECT_TRUE(log.Contains("(MI):     Import stats"));
    EXPECT_TRUE(
        log.Contains("(MI):     Number of Errors             : " + std::to_string(progress.errors.size())));
    // Three failed items stop the reconciliation; the limit fault ends the job.
    EXPECT_EQ(
        std::count(progress.errors.begin(), progress.errors.end(), "Message processing error limit reached"),
        1);
    // Exactly three items failed before the limit stopped the job, matching the threshold of 3.
    EXPECT_EQ(std::count_if(progress.errors.begin(), progress.errors.end(),
                            [](const std::string& e) { return e.starts_with("Unable to add message"); }),
              3);
    // Counts non-empty ".msg" files in the work directory, one per failed item: 3.
    size_t copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(work.Path())) {
        copies += entry.path().extension() == ".msg" && std::filesystem::file_size(entry.path()) > 0;
    }
    EXPECT_EQ(copies, 3u) << "a message file of every failed item";
}

// The server carried the request out and stored what it was sent, but the answer was lost: an error
// page, a cut connection, an answer cut short, garbage. A batch's items are found on the server and
// never sent twice; an upload without its token is a failed item that the next run sends again.
TEST(LostAnswerTest, EveryItemEndsOnTheServerExactlyOnceAndALostUploadIsAFailedItem) {
    // failedItems is how many items the first run must report as "Unable to add message": the
    // upload error page and the garbled upload answer cost one item each, the other cases none.
    struct Case {
        const char* name;
        std::string rule;
        size_t failedItems;
    } cases[] = {
        {"batch: error page",
         R"("operation": "BatchRequest", "occurrence": 1, "action": "httpError", "status": 500)", 0},
        // The transport sends a request again when a reused connection dies without an answer: the
        // second sending of the batch finds its uploads used up, and the server holds the items.
        {"batch: connection cut", R"("operation": "BatchRequest", "occurrence": 1, "action": "close")", 0},
        {"batch: answer cut short",
         R"("operation": "BatchRequest", "occurrence": 1, "action": "close", "when": "middle")", 0},
        {"batch: garbled answer",
         R"("operation": "BatchRequest", "occurrence": 1, "action": "answer", "contentType": "application/soap+xml", "body": "<soap:Env")",
         0},
        {"upload: error page",
         R"("operation": "upload", "occurrence": 3, "action": "httpError", "status": 500)", 1},
        // Sent again on a fresh connection by the transport: the message arrives all the same.
        {"upload: connection cut", R"("operation": "upload", "occurrence": 3, "action": "close")", 0},
        {"upload: garbled answer",
         R"("operation": "upload", "occurrence": 3, "action": "answer", "body": "2x0,'")", 1},
    };
    // Each case gets fresh scratch and work directories, its own registry path and its own server,
    // so no case sees another's state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir scratch;
        TempDir work;
        setenv("TVKIMPORT_REGISTRY", (scratch / "registry").c_str(), 1);
        std::string rule = c.rule;
        // Rules without a "when" get "after", so the fault comes after the server has carried the
        // request out; the cut-short answer brings its own "middle".
        if (rule.find("\"when\"") == std::string::npos) {
            rule += R"(, "when": "after")";
        }
        // The single rule is wrapped as {"rules": [{...}]}.
        ReferenceServer server(
            TestSupport::ReferenceServerOptions{.scenario = R"({"rules": [{)" + rule + "}]}"});
        std::string pst = (scratch / "mailbox.pst").string();
        // An ASSERT here ends the whole test, including the remaining cases.
        ASSERT_EQ(TestSupport::RunPstgen(kDescription, pst).exitCode, 0);
        EngineTest::JobOptions options{.pstPath = pst, .port = server.Port(), .workDirectory = work.Path()};

        EngineTest::RecordingProgress first;
        ASSERT_TRUE(EngineTest::RunImportJob(options, first));
        size_t failed = std::count_if(first.errors.begin(), first.errors.end(), [](const std::string& error) {
            return error.starts_with("Unable to add message");
        });
        EXPECT_EQ(failed, c.failedItems) << testing::PrintToString(first.errors);
        // Equal totals mean the failed uploads are the only errors: a lost answer whose items
        // arrived adds none.
        EXPECT_EQ(first.errors.size(), c.failedItems) << "a lost answer whose items arrived is no error";
        // With 11 items, one failed upload leaves 10 stored, and every other case leaves all 11.
        EXPECT_EQ(server.Dump(kAccount, false)["messages"].size(), expected.size() - c.failedItems);

        // The second run keeps the first's work directory and server, so it must add just the
        // missing item.
        EngineTest::RecordingProgress second;
        ASSERT_TRUE(EngineTest::RunImportJob(options, second));
        EXPECT_TRUE(second.errors.empty()) << testing::PrintToString(second.errors);
        std::multiset<std::string> subjects;
        nlohmann::ordered_json dump = server.Dump(kAccount, false);
        for (const auto& message : dump["messages"]) {
            subjects.insert(message["subject"].get<std::string>());
        }
        EXPECT_EQ(subjects.size(), expected.size());
        // A set as large as the multiset means no subject is stored twice, and a size of 11 means
        // the failed item arrived on the second run.
        EXPECT_EQ(std::set<std::string>(subjects.begin(), subjects.end()).size(), subjects.size())
            << "doubled";
    }
}

}  // namespace

}  // namespace Tarvik::Import
