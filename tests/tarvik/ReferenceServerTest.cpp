// The client against the reference server: what the client sends must be what a Tarvik server
// accepts and stores, and what it answers must be read back right.

#include <gtest/gtest.h>

#include <string>

#include "tarvik/AdminSession.h"
#include "tarvik/ConnectionWorkers.h"
#include "tarvik/Mailbox.h"
#include "tarvik/MessageStream.h"
#include "tarvik/RpcException.h"
#include "tarvik/TarvikException.h"
#include "tarvik/Upload.h"
#include "tests/support/ReferenceServer.h"
#include "tests/support/TestSupport.h"

namespace {

using Tarvik::TarvikException;
using Tarvik::Mail::Mailbox;
using TestSupport::ReferenceServer;

// The Inbox id, used as the parent of new folders and as the folder that messages go to.
constexpr int64_t kInboxId = 2;
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000;
constexpr uint64_t kMarch2013 = kUnixEpochAsFileTime + 13624921890000000;  // 2013-03-05T14:03:09Z

// Four accounts: a plain user, an administrator, a domain administrator of example.com and a user
// of other.org; only example.com has a public hostname.
const std::string config = R"({
  "domains": [{"name": "example.com", "publicServiceHostname": "mail.example.com"},
              {"name": "other.org"}],
  "accounts": [
    {"name": "user@example.com", "password": "secret"},
    {"name": "admin@example.com", "password": "secret", "admin": true},
    {"name": "helpdesk@example.com", "password": "secret", "domainAdmin": true},
    {"name": "bob@other.org", "password": "secret"}
  ]
})";

// The encoded subject checks the server's decoding, and the CRLF line ends let the stored MIME be
// compared byte for byte.
const std::string messageBytes =
    "From: Anna <anna@example.com>\r\n"
    "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n"
    "Message-ID: <1@example.com>\r\n"
    "\r\n"
    "Hello\r\n";

// The fault code of what `action` throws, or "(none)".
template <typename Action>
std::string FaultCode(Action action) {
    // Transport failures are caught too and prefixed with "transport: ", so they can't be taken
    // for a server fault code.
    try {
        action();
    } catch (const TarvikException& error) {
        return error.Code();
    } catch (const Tarvik::Rpc::RpcException& error) {
        return "transport: " + error.Description();
    }
    return "(none)";
}

class ReferenceServerTest : public ::testing::Test {
  protected:
    // Options follow the running server, and once ActAsAdministrator has been called they set both
    // admin flags for every later session.
    Tarvik::Rpc::ConnectionOptions Options() const {
        Tarvik::Rpc::ConnectionOptions options;
        options.host = server_.Host();
        options.port = static_cast<uint32_t>(server_.Port());
        options.adminMode = options.administrativeMode = administrative_;
        options.workDirectory = work_.Path().string();
        return options;
    }

    // A mailbox logged on as `user`; in administrative mode as an administrator.
    std::unique_ptr<Mailbox> LogOn(const std::string& user) {
        // EXPECT rather than ASSERT: a failed logon is recorded and the mailbox is still returned.
        auto mailbox = std::make_unique<Mailbox>(Options());
        EXPECT_TRUE(mailbox->Authenticate(user, "secret"));
        return mailbox;
    }

    // Later sessions act as an administrator (or domain administrator) acting for other accounts.
    void ActAsAdministrator() { administrative_ = true; }

    TestSupport::TempDir work_;
    bool administrative_ = false;
    // Declared last, server_ is constructed after work_ and destroyed before it.
    ReferenceServer server_{{.config = config}};
};

TEST_F(ReferenceServerTest, FoldersAndTagsAreCreatedFoundAndRefusedTwice) {
    auto mailbox = LogOn("user@example.com");
    EXPECT_EQ(mailbox->AccountName(), "user@example.com");

    // Created under the Inbox, so the server's dump lists it as /Inbox/Projects.
    int64_t projects =
        mailbox->CreateFolder("Projects", kInboxId, Tarvik::Rpc::FolderKind::Mail, std::nullopt);
    auto root = mailbox->GetRootFolder(std::nullopt);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->id, 1);
    // Found by its name in upper case.
    auto found = mailbox->FindChildFolder(*root, kInboxId, "PROJECTS");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, projects);
    EXPECT_FALSE(mailbox->FindChildFolder(*root, kInboxId, "Elsewhere"));
    // A name differing only in case is refused as existing, and "A/B" is refused for its slash.
    EXPECT_EQ(FaultCode([&] { mailbox->CreateFolder("projects", kInboxId, 1, std::nullopt); }),
              "mail.ALREADY_EXISTS");
    EXPECT_EQ(FaultCode([&] { mailbox->CreateFolder("A/B", kInboxId, 1, std::nullopt); }),
              "mail.INVALID_NAME");

    int64_t red = mailbox->CreateTag("Red", 1, std::nullopt);
    Tarvik::Mail::TagList tags = mailbox->GetTags(std::nullopt);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].name, "Red");
    EXPECT_EQ(tags[0].id, red);

    // The server's dump of the account shows what was really stored, not what the client read
    // back.
    auto dump = server_.Dump("user@example.com");
    bool listed = false;
    for (const auto& folder : dump["folders"]) {
        // The folder must appear with both the path and the id that the client was given.
        listed |= folder["path"] == "/Inbox/Projects" && folder["id"] == projects;
    }
    EXPECT_TRUE(listed) << dump["folders"].dump();
}

TEST_F(ReferenceServerTest, ABatchStoresEachItemAndReportsTheFailedOneByItsRequestId) {
    auto mailbox = LogOn("user@example.com");
    int64_t red = mailbox->CreateTag("Red", 1, std::nullopt);
    tvk::MemorySource message(messageBytes);

    // Four items in one batch; the second and fourth name the folders 999999 and 999998, which
    // don't exist, so only those fail.
    mailbox->StartBatch();
    int64_t good = mailbox->AddMessage(message, kInboxId, "sf", {red}, kMarch2013, std::nullopt);
    int64_t lost = mailbox->AddMessage(message, 999999, "", {}, kMarch2013, std::nullopt);
    int64_t contact =
        mailbox->CreateContact({{"email", "carl@example.com"}, {"firstName", "Carl"}}, 7, {}, std::nullopt);
    int64_t homeless = mailbox->CreateContact({{"email", "dora@example.com"}}, 999998, {}, std::nullopt);
    Tarvik::Xml::Document answer = mailbox->ExecuteBatchRequest(std::nullopt);

    EXPECT_TRUE(Mailbox::HasFault(answer));
    // The good items are found by the request ids that the adds returned, and each failed one
    // throws the server's fault code for its item.
    EXPECT_GT(mailbox->GetAddMsgResult(answer, good), 0);
    EXPECT_GT(mailbox->GetCreateContactResult(answer, contact), 0);
    EXPECT_EQ(FaultCode([&] { mailbox->GetAddMsgResult(answer, lost); }), "mail.NO_SUCH_FOLDER");
    EXPECT_EQ(FaultCode([&] { mailbox->GetCreateContactResult(answer, homeless); }), "mail.NO_SUCH_FOLDER");

    auto dump = server_.Dump("user@example.com");
    // Only the good message and the good contact are stored; the failed items left nothing behind.
    ASSERT_EQ(dump["messages"].size(), 1u);
    const auto& stored = dump["messages"][0];
    EXPECT_EQ(stored["folder"], "/Inbox");
    // Flags, the tag by name and the date made it through; kMarch2013 reads back as the UTC time
    // of its comment.
    EXPECT_EQ(stored["flags"], "sf");
    EXPECT_EQ(stored["tags"], nlohmann::json::array({"Red"}));
    EXPECT_EQ(stored["dateUtc"], "2013-03-05T14:03:09.000Z");
    // The subject is stored decoded and the MIME exactly as sent.
    EXPECT_EQ(stored["subject"], "Grüße");
    EXPECT_EQ(stored["mime"], messageBytes);
    ASSERT_EQ(dump["contacts"].size(), 1u);
    EXPECT_EQ(dump["contacts"][0]["attributes"]["email"], "carl@example.com");
}

TEST_F(ReferenceServerTest, AnAdministratorImportsIntoAnotherAccountADomainAdministratorOnlyInsideItsDomain) {
    ActAsAdministrator();
    tvk::MemorySource message(messageBytes);
    {
        auto admin = LogOn("admin@example.com");
        int64_t id = admin->AddMessage(message, kInboxId, "", {}, kMarch2013, "bob@other.org");
        EXPECT_GT(id, 0);
    }
    EXPECT_EQ(server_.Dump("bob@other.org")["messages"].size(), 1u);

    ActAsAdministrator();
    auto helpdesk = LogOn("helpdesk@example.com");
    EXPECT_GT(helpdesk->CreateFolder("Imported", kInboxId, 1, "user@example.com"), 0);
    // The domain administrator may act for an account in example.com, but acting for other.org is
    // refused with PERM_DENIED.
    EXPECT_EQ(FaultCode([&] { helpdesk->CreateFolder("Imported", kInboxId, 1, "bob@other.org"); }),
              "service.PERM_DENIED");
}

TEST_F(ReferenceServerTest, WrongPasswordsAreRefused) {
    Mailbox mailbox(Options());
    // A wrong password makes Authenticate throw rather than return false.
    EXPECT_EQ(FaultCode([&] { mailbox.Authenticate("user@example.com", "guess"); }), "account.AUTH_FAILED");
    ActAsAdministrator();
    Tarvik::Admin::AdminSession& admin = Tarvik::Admin::AdminSession::Open(Options());
    // The right password of a plain account still fails an admin logon, with the same code as a
    // wrong password.
    EXPECT_EQ(FaultCode([&] { admin.AdminAuthenticate("user@example.com", "secret"); }),
              "account.AUTH_FAILED");
}

TEST_F(ReferenceServerTest, TheAdminSessionLooksUpAccountsAndTheDomainsPublicHostname) {
    ActAsAdministrator();
    Tarvik::Admin::AdminSession& admin = Tarvik::Admin::AdminSession::Open(Options());
    ASSERT_TRUE(admin.AdminAuthenticate("admin@example.com", "secret"));
    EXPECT_EQ(admin.AccountName(), "admin@example.com");
    EXPECT_TRUE(admin.Info().isAdmin);

    auto account = admin.GetAdminAccount("bob@other.org");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->name, "bob@other.org");
    EXPECT_TRUE(account->id && !account->id->empty());
    // The hostname comes from the domain's configuration; other.org has none and gives an empty
    // string, while an unknown domain throws.
    EXPECT_EQ(admin.GetDomainPublicHostname("example.com"), "mail.example.com");
    EXPECT_EQ(admin.GetDomainPublicHostname("other.org"), "");
    EXPECT_EQ(FaultCode([&] { admin.GetAdminAccount("nobody@example.com"); }), "account.NO_SUCH_ACCOUNT");
    EXPECT_EQ(FaultCode([&] { admin.GetDomainPublicHostname("nowhere.net"); }), "account.NO_SUCH_DOMAIN");
}

// Uploads on connections of their own, each answer through its future; an upload whose connection
// died before any answer came is sent once more, on a new connection.
TEST(BackgroundUploadTest, AnUploadLeftUnansweredIsSentOnceMoreOnANewConnection) {
    // The scenario closes the connection on the first upload containing "lost once" and on every
    // upload containing "always lost"; the upload containing "fine" is left alone.
    ReferenceServer server{{.config = config, .scenario = R"({"rules": [
        {"operation": "upload", "contains": "lost once", "occurrence": 1, "action": "close", "when": "after"},
        {"operation": "upload", "contains": "always lost", "action": "close", "when": "after"}]})"}};
    Tarvik::Rpc::ConnectionOptions options;
    options.host = server.Host();
    options.port = static_cast<uint32_t>(server.Port());
    Mailbox mailbox(options);
    ASSERT_TRUE(mailbox.Authenticate("user@example.com", "secret"));
    // Two worker connections serve the three uploads.
    Tarvik::Rpc::ConnectionWorkers workers(mailbox.Connection(), 2);
    // First on its connection: no stale kept-alive connection for the transport to blame.
    const tvk::MemorySource contents[] = {tvk::MemorySource("Subject: lost once"),
                                          tvk::MemorySource("Subject: fine"),
                                          tvk::MemorySource("Subject: always lost")};
    std::vector<std::future<std::optional<std::string>>> tokens;
    for (const tvk::MemorySource& content : contents) {
        // Each upload returns at once with a future whose value is the upload token, or nullopt.
        tokens.push_back(Tarvik::Mail::UploadOn(workers, content, mailbox.Session().authToken));
    }
    // The futures are read in order; the first has a value only because its upload was sent a
    // second time.
    std::optional<std::string> lostOnce = tokens[0].get();
    std::optional<std::string> fine = tokens[1].get();
    EXPECT_TRUE(fine.has_value());
    EXPECT_TRUE(lostOnce.has_value()) << "sent once more";
    // The two answered uploads get two different tokens.
    EXPECT_NE(fine, lostOnce);
    // A second close is not retried, so the third future ends empty.
    EXPECT_EQ(tokens[2].get(), std::nullopt) << "an upload that never gets an answer fails";
}

}  // namespace
