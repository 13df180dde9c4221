/*
 * Tests Mailbox against scripted HTTP exchanges: the logon and the account information it parses,
 * domain lookup, re-logon, folder and tag lookup and creation, and batch requests whose per-item
 * results are read back by request id. Each test authenticates first, since the later calls rely
 * on the session that the logon sets up. The key and text pairs given to the responder vary the
 * scripted answers, so one scenario serves many cases. FaultCode reduces a throwing call to its
 * TarvikException code, so expected faults compare as strings. The run log and message copies land
 * in a temporary directory of each test's own.
 */
#include <gtest/gtest.h>

#include "runtime/Log.h"
#include "tarvik/AccountRequests.h"
#include "tarvik/Mailbox.h"
#include "tarvik/MessageStream.h"
#include "tarvik/TarvikFaults.h"
#include "tests/support/ScriptedHttpResponder.h"
#include "tests/tarvik/ClientOptions.h"
#include "tests/tarvik/Golden.h"

namespace {

using namespace Tarvik::Mail;
using Tarvik::TarvikException;
using TestSupport::ScriptedHttpResponder;

// The Unix epoch on the FILETIME scale of 100-nanosecond ticks since 1601; kSomeDate lies a fixed
// offset past it on the same scale.
constexpr uint64_t kUnixEpoch = 116444736000000000;
constexpr uint64_t kSomeDate = kUnixEpoch + 12345678901230000;
const std::string plainInfo = "<name>anna@example.com</name><version>8.0.0_GA</version>";

using TestSupport::Scenario;

// The code of the TarvikException `action` throws, or "(none)".
template <typename Action>
std::string FaultCode(Action action) {
    // Only TarvikException is caught; any other exception fails the test, and a call that returns
    // normally gives "(none)".
    try {
        action();
    } catch (const TarvikException& error) {
        return error.Code();
    }
    return "(none)";
}

class MailboxTest : public ::testing::Test {
  protected:
    void SetUp() override { OpenLogFile((work_ / "run.log").string()); }
    void TearDown() override { CloseLogFile(); }

    std::string Log() const { return TestSupport::ReadFile(work_ / "run.log"); }

    TestSupport::TempDir work_;
};

TEST_F(MailboxTest, AccountInformationSetsAdministratorFlagsVersionAndQuota) {
    // quotaRemaining is the quota minus what is used, turning into -1 once that reaches 0 or less:
    // 100 - 40 gives 60, 100 - 100 and 100 - 150 give -1, 9 - 5 gives 4. With a quota of 0, or no
    // attribute named exactly tarvikMailQuota, it stays 0.
    struct {
        std::string info;
        bool isAdmin;
        bool isDomainAdmin;
        int64_t quotaRemaining;
    } const cases[] = {
        {"<used>40</used><attrs><attr name=\"tarvikMailQuota\">100</attr></attrs>", false, false, 60},
        {"<used>100</used><attrs><attr name=\"tarvikMailQuota\">100</attr></attrs>", false, false, -1},
        {"<used>150</used><attrs><attr name=\"tarvikMailQuota\">100</attr></attrs>", false, false, -1},
        {"<used>0</used><attrs><attr name=\"tarvikMailQuota\">0</attr></attrs>", false, false, 0},
        {"<used>5</used><attrs><attr>7</attr><attr name=\"tarvikMailQuotaX\">9</attr></attrs>", false, false,
         0},
        {"<used>5</used><attrs><attr>7</attr><attr name=\"tarvikMailQuota\">9</attr></attrs>", false, false,
         4},
        {"<attrs><attr name=\"tarvikIsAdminAccount\">TRUE</attr>"
         "<attr name=\"tarvikIsDomainAdminAccount\">TRUE</attr></attrs>",
         true, false, 0},
        {"<attrs><attr name=\"tarvikIsDomainAdminAccount\">true</attr></attrs>", false, true, 0},
        {"<attrs><attr name=\"tarvikIsAdminAccount\">yes</attr></attrs>", false, false, 0},
    };
    // Each case gets a fresh responder and mailbox. The admin rows show that TRUE and true both
    // count while yes does not, and that with both flags TRUE only isAdmin ends up set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        ScriptedHttpResponder server(Scenario("logon.http"), {{"INFO", plainInfo + c.info}});
        Mailbox mailbox(TestSupport::LoopbackOptions(server.Port(), work_.Path()));
        ASSERT_TRUE(mailbox.Authenticate("anna@example.com", "pw"));
        EXPECT_EQ(mailbox.Info().isAdmin, c.isAdmin);
        EXPECT_EQ(mailbox.Info().isDomainAdmin, c.isDomainAdmin);
        EXPECT_EQ(mailbox.QuotaRemaining(), c.quotaRemaining);
        EXPECT_EQ(mailbox.Info().serverVersion, "8.0.0_GA");
        EXPECT_EQ(mailbox.AccountName(), "anna@example.com");
        // The session id and lifetime come from the logon scenario itself and are the same in
        // every case.
        EXPECT_EQ(mailbox.Session().sessionId, "77");
        EXPECT_EQ(mailbox.Session().lifetime, "172800000");
        EXPECT_EQ(server.Problems(), std::vector<std::string>());
    }
}

TEST_F(MailboxTest, DomainComesFromTheUserNameElseFromTheReportedAccountName) {
    struct {
        std::string reportedName;
        std::string user;
        std::string domain;
    } const cases[] = {{"anna@example.com", "anna", "example.com"},
                       {"anna@example.com", "a@b@c.org", "b@c.org"},
                       {"anna", "anna", ""}};
    for (const auto& c : cases) {
        ScriptedHttpResponder server(Scenario("logon.http"),
                                     {{"INFO", "<name>" + c.reportedName + "</name>"}});
        Mailbox mailbox(TestSupport::LoopbackOptions(server.Port(), work_.Path()));
        mailbox.Authenticate("anna@example.com", "pw");
        EXPECT_EQ(mailbox.DomainOf(c.user), c.domain) << c.user;
    }
}

TEST_F(MailboxTest, ReLogonUsesTheFirstCredentials) {
    ScriptedHttpResponder server(Scenario("logon-twice.http"));
    Mailbox mailbox(TestSupport::LoopbackOptions(server.Port(), work_.Path()));
    EXPECT_TRUE(mailbox.Authenticate("anna@example.com", "pw"));
    EXPECT_TRUE(mailbox.Authenticate("bob@example.com", "other"));
    // ReLogon must send anna's credentials from the first logon even after the second logon as
    // bob; the scenario's third answer carries the token t3.
    EXPECT_TRUE(mailbox.ReLogon());
    EXPECT_EQ(mailbox.Session().authToken, "t3");
    EXPECT_EQ(server.Problems(), std::vector<std::string>());
}

TEST_F(MailboxTest, FindsFoldersWithoutRegardToCaseAndCreatesThem) {
    ScriptedHttpResponder server(Scenario("folders.http"), {{"INFO", plainInfo}});
    Mailbox mailbox(TestSupport::LoopbackOptions(server.Port(), work_.Path()));
    ASSERT_TRUE(mailbox.Authenticate("anna@example.com", "pw"));

    std::unique_ptr<FolderInfo> root = mailbox.GetRootFolder(std::nullopt);
    ASSERT_TRUE(root);
    // The root is its own parent, id 1, and has no name.
    EXPECT_EQ(root->id, 1);
    EXPECT_EQ(root->parentId, 1);
    EXPECT_EQ(root->name, std::nullopt);

    // Lookups cover a non-ASCII name and ids beyond 32 bits, and the parent has to match as well
    // as the name: 2009 under 1 and Inbox under 2 are not found, nor is Inbox2.
    struct {
        int64_t parent;
        const char* name;
        int64_t found;  // -1: none
    } const lookups[] = {{1, "INBOX", 2}, {257, "ÜBERSICHT", 258}, {4294967297, "2009", 4294967300},
                         {1, "2009", -1}, {1, "Inbox2", -1},       {2, "Inbox", -1}};
    for (const auto& lookup : lookups) {
        std::unique_ptr<FolderInfo> child = mailbox.FindChildFolder(*root, lookup.parent, lookup.name);
        EXPECT_EQ(child ? child->id : -1, lookup.found) << lookup.name;
        if (child) {
            EXPECT_EQ(child->parentId, lookup.parent);
        }
    }
    // The lowercase name finds the same folder, whose view is read along with its id.
    std::unique_ptr<FolderInfo> inbox = mailbox.FindChildFolder(*root, 1, "inbox");
    EXPECT_EQ(inbox->view, "message");
    // An empty FolderInfo gives nullptr and a log line naming the folder, not an exception.
    EXPECT_EQ(mailbox.FindChildFolder(FolderInfo{}, 1, "Lost"), nullptr);
    EXPECT_NE(Log().find("NULL folder node for folder Lost: skipping"), std::string::npos);

    // The three creations meet three scripted answers: one returns the new id, one the client
    // reports as "folder not created", and one it turns into FolderExists.
    EXPECT_EQ(mailbox.CreateFolder("Neu", 257, Tarvik::Rpc::FolderKind::Mail, std::nullopt), 300);
    EXPECT_EQ(
        FaultCode([&] { mailbox.CreateFolder("Leer", 1, Tarvik::Rpc::FolderKind::Mail, std::nullopt); }),
        "folder not created");
    EXPECT_THROW(mailbox.CreateFolder("Inbox", 1, Tarvik::Rpc::FolderKind::Mail, std::nullopt),
                 Tarvik::TarvikMailException::FolderExists);
    EXPECT_EQ(server.Problems(), std::vector<std::string>());
}

TEST_F(MailboxTest, ReadsAndCreatesTagsAndAddsContactsAndMessagesOneByOne) {
    ScriptedHttpResponder server(Scenario("items.http"), {{"INFO", plainInfo}});
    Tarvik::Rpc::ConnectionOptions options = TestSupport::LoopbackOptions(server.Port(), work_.Path());
    // With messageLogging on, AddMessage keeps a copy of each uploaded message in the work
    // directory, which the test checks at the end.
    options.messageLogging = true;
    Mailbox mailbox(options);
    ASSERT_TRUE(mailbox.Authenticate("anna@example.com", "pw"));

    TagList tags = mailbox.GetTags(std::nullopt);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].name, "Rot");
    EXPECT_EQ(tags[0].id, 64);
    EXPECT_EQ(tags[1].id, 65);
    // The third tag is read with id -1.
    EXPECT_EQ(tags[2].id, -1);
    EXPECT_EQ(mailbox.CreateTag("Blau", 1, std::nullopt), 66);
    // The scripted answer to this creation comes back as TooManyTags rather than as an id.
    EXPECT_THROW(mailbox.CreateTag("Gelb", 3, std::nullopt), Tarvik::TarvikMailException::TooManyTags);
    EXPECT_EQ(mailbox.CreateContact({{"firstName", "Anna"}}, 7, {64}, std::nullopt), 501);

    const std::string message = "Subject: hi\r\n\r\nbody";
    // Outside batch mode AddMessage sends at once and returns the item id from the answer, 502
    // here.
    EXPECT_EQ(mailbox.AddMessage(tvk::MemorySource(message), 2, "u", {}, kSomeDate, std::nullopt), 502);
    EXPECT_EQ(server.Problems(), std::vector<std::string>());

    // The uploaded message is kept under its token, ":" turned into "-", readable by the user only.
    EXPECT_EQ(mailbox.DumpedMessages, std::set<std::string>{"d9e1-5f2a"});
    std::filesystem::path copy = work_ / "d9e1-5f2a.eml";
    EXPECT_EQ(TestSupport::ReadFile(copy), message);
    // Exactly read and write for the owner; any group or other bit fails the comparison.
    EXPECT_EQ(std::filesystem::status(copy).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(MailboxTest, BatchTagsRequestIdsByServerVersionAndReadsPerItemResults) {
    // A server reporting 8.0.0_GA tags batch items with requestId and one reporting 4.5.10 with
    // id; ATTR makes the script use the matching attribute.
    struct {
        const char* version;
        const char* attribute;
    } const versions[] = {{"8.0.0_GA", "requestId"}, {"4.5.10", "id"}};
    for (const auto& version : versions) {
        SCOPED_TRACE(version.version);
        ScriptedHttpResponder server(Scenario("batch.http"),
                                     {{"INFO", "<version>" + std::string(version.version) + "</version>"},
                                      {"ATTR", version.attribute}});
        Mailbox mailbox(TestSupport::LoopbackOptions(server.Port(), work_.Path()));
        ASSERT_TRUE(mailbox.Authenticate("anna@example.com", "pw"));

        // In batch mode each add returns its request id, 0 to 5 in order, instead of an item id;
        // the results come later from the answer that ExecuteBatchRequest returns.
        mailbox.StartBatch();
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(
                mailbox.CreateContact({{"lastName", "Person " + std::to_string(i)}}, 7, {}, std::nullopt), i);
        }
        EXPECT_EQ(
            mailbox.AddMessage(tvk::MemorySource("Subject: batch"), 2, "", {}, kUnixEpoch, std::nullopt), 5);
        // Executing sends the batch, leaves batch mode and keeps the executed batch until the next
        // StartBatch clears it.
        Tarvik::Xml::Document answer = mailbox.ExecuteBatchRequest(std::nullopt);
        EXPECT_FALSE(mailbox.InBatchMode());
        ASSERT_NE(mailbox.ExecutedBatch(), nullptr);
        EXPECT_EQ(server.Problems(), std::vector<std::string>());

        // HasFault is true once one item failed, while the other items still give their ids:
        // request 0 gives 600, request 3 gives 603 and request 5 gives 700.
        EXPECT_TRUE(Mailbox::HasFault(answer));
        EXPECT_EQ(mailbox.GetCreateContactResult(answer, 0), 600);
        EXPECT_EQ(mailbox.GetCreateContactResult(answer, 3), 603);
        EXPECT_EQ(mailbox.GetAddMsgResult(answer, 5), 700);
        try {
            mailbox.GetCreateContactResult(answer, 2);
            ADD_FAILURE() << "no exception";
        } catch (const TarvikException& fault) {
            EXPECT_EQ(fault.Code(), "service.INVALID_REQUEST");
            EXPECT_EQ(fault.Message(), "invalid request: contact must have fields");
        }
        // A missing result is reported by kind: contact_id_not_returned for a contact, and message
        // not added for a message, which an appointment lookup also reports.
        EXPECT_EQ(FaultCode([&] { mailbox.GetCreateContactResult(answer, 4); }), "contact_id_not_returned");
        EXPECT_EQ(FaultCode([&] { mailbox.GetAddMsgResult(answer, 0); }), "message not added");
        EXPECT_EQ(FaultCode([&] { mailbox.GetSetAppointmentResult(answer, 1); }), "message not added");

        // The counter goes on in the next batch.
        mailbox.StartBatch();
        EXPECT_EQ(mailbox.CreateContact({{"lastName", "Next"}}, 7, {}, std::nullopt), 6);
        EXPECT_EQ(mailbox.ExecutedBatch(), nullptr);
    }
}

TEST_F(MailboxTest, ExecutingWithoutABatchThrowsAndLeavesBatchModeOff) {
    // Nothing listens on the port; ExecuteBatchRequest without StartBatch fails with its own code
    // instead of a transport error.
    Mailbox mailbox(TestSupport::LoopbackOptions(TestSupport::FreePort(), work_.Path()));
    EXPECT_EQ(FaultCode([&] { mailbox.ExecuteBatchRequest(std::nullopt); }), "ExecuteBatchRequest failed");
    EXPECT_FALSE(mailbox.InBatchMode());
    Tarvik::Rpc::GetInfoRequest request;
    // Outside batch mode AddToBatch refuses the request with -1.
    EXPECT_EQ(mailbox.AddToBatch(request), -1);
}

TEST_F(MailboxTest, AdministrativeModeUsesTheAdminServiceAndActsForTheTargetAccount) {
    ScriptedHttpResponder server(Scenario("admin-mailbox.http"));
    Tarvik::Rpc::ConnectionOptions options = TestSupport::LoopbackOptions(server.Port(), work_.Path());
    // Both admin flags are set; the logon is the administrator's, and later calls name the account
    // they act for.
    options.adminMode = options.administrativeMode = true;
    Mailbox mailbox(options);
    ASSERT_TRUE(mailbox.Authenticate("admin@example.com", "secret"));
    EXPECT_EQ(mailbox.Session().sessionId, "91");
    EXPECT_EQ(mailbox.Info().serverVersion, "7.1.4");
    // The root folder is fetched for bob, the account acted for, not for the logged-on
    // administrator.
    std::unique_ptr<FolderInfo> root = mailbox.GetRootFolder("bob@example.com");
    ASSERT_TRUE(root);
    EXPECT_EQ(mailbox.FindChildFolder(*root, 1, "inbox")->id, 2);
    EXPECT_EQ(server.Problems(), std::vector<std::string>());
}

}  // namespace
