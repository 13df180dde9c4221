// The directory pages against a real slapd: every message of the connection page (missing fields,
// refused credentials, a server out of reach, the directory's own error) and the choice between
// staying and going on without a directory; then the pages as the import's directory question,
// answered once for the run, connected or declined.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "import/wizard/WizardDirectoryPrompt.h"
#include "runtime/Text.h"
#include "tests/support/SlapdServer.h"
#include "tests/wizard/WizardTestSupport.h"

namespace Tarvik::Import::Wizard::Test {

namespace {

using Tarvik::MAPI::DirectorySettings;
using TestSupport::SlapdServer;

// Two messages between Alice and Bob, named only by their Exchange addresses.
const char* const kExchangeMailbox = R"({"store": {"name": "Exchange"}, "seed": 3, "pad": false,
  "folders": [{"name": "Inbox", "messages": [
    {"subject": "From Alice", "body": "a", "received": "2024-03-01T10:00:00Z",
     "from": {"name": "Alice", "email": "/o=Example/ou=Site/cn=Recipients/cn=alice", "addrtype": "EX"},
     "to": [{"name": "Bob", "email": "/o=Example/ou=Site/cn=Recipients/cn=bob", "addrtype": "EX"}]},
    {"subject": "From Bob", "body": "b", "received": "2024-03-02T10:00:00Z",
     "from": {"name": "Bob", "email": "/o=Example/ou=Site/cn=Recipients/cn=bob", "addrtype": "EX"}}]}]})";

class WizardDirectoryTest : public WizardTest {
  protected:
    void SetUp() override {
        if (!SlapdServer::Available()) {
            GTEST_SKIP() << "slapd is not installed";
        }
        slapd = std::make_unique<SlapdServer>(SlapdServer::ExchangeRecipients());
    }

    DirectorySettings Valid() const {
        return {"127.0.0.1:" + std::to_string(slapd->Port()), slapd->RootDn(), slapd->RootPassword()};
    }

    // Imports the Exchange mailbox; the directory pages are answered by `script`.
    void Import(DirectoryScript script) {
        MakePst(kExchangeMailbox, pstPath);
        answerer.QueueDirectory(std::move(script));
        AdvanceTo(kStatusPage);
        ASSERT_TRUE(WaitForPage(kCompletionPage));
        EXPECT_EQ(TakeMessages().back().title, LookupText("INFO_IMPORT_COMPLETED2"));
        EXPECT_EQ(answerer.directoryQuestions, 1) << "asked once for the run";
    }

    // The MIME text of each imported message, by subject.
    std::map<std::string, std::string> Imported() {
        std::map<std::string, std::string> mime;
        nlohmann::ordered_json dump = server.Dump("user@example.com");
        for (const auto& message : dump["messages"]) {
            mime[message["subject"].get<std::string>()] = message["mime"].get<std::string>();
        }
        return mime;
    }

    std::unique_ptr<SlapdServer> slapd;
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(WizardDirectoryTest, ConnectionPageSaysWhatIsWrongAndOffersToGoOnWithout) {
    ActiveDirWiz directory(*context, {}, wizard.get());
    directory.show();
    EXPECT_FALSE(directory.button(QWizard::BackButton)->isVisible());
    EXPECT_FALSE(directory.button(QWizard::FinishButton)->isVisible());
    directory.button(QWizard::NextButton)->click();
    ASSERT_EQ(directory.currentId(), ActiveDirWiz::kActiveDirInfoPage);
    EXPECT_EQ(directory.button(QWizard::FinishButton)->text().toStdString(),
              LookupText("ADINFO_PAGE_CONNECT"));

    struct Case {
        const char* name;
        DirectorySettings typed;
        std::string title;
        std::string text;
    };
    DirectorySettings valid = Valid();
    std::string unreachable = "127.0.0.1:" + std::to_string(TestSupport::FreePort());
    std::string parameter = LookupText("ERR_INVALID_PARM");
    std::string error = LookupText("ERR_ERROR");
    std::string goOn = LookupText("ERR_AD_QUERY");
    for (const Case& c : {
             Case{"no server",
                  {" ", valid.user, valid.password},
                  parameter,
                  LookupText("ERR_INVALID_SERVERNAME")},
             Case{"no user",
                  {valid.server, "", valid.password},
                  parameter,
                  LookupText("ERR_INVALID_USERNAME")},
             Case{"no password",
                  {valid.server, valid.user, ""},
                  parameter,
                  LookupText("ERR_INVALID_PASSWORD")},
             Case{
                 "wrong password",
                 {valid.server, valid.user, "wrong"},
                 error,
                 FormatText("ERR_BIND_LDAP", valid.server, valid.user) + LookupText("ERR_LDAP_CREDS") + goOn},
             Case{"server out of reach",
                  {unreachable, valid.user, valid.password},
                  error,
                  FormatText("ERR_BIND_LDAP", unreachable, valid.user) + LookupText("ERR_LDAP_DOWN") + goOn},
             Case{"user name that is no name",
                  {valid.server, "alice", valid.password},
                  error,
                  FormatText("ERR_LDAP_CODES", 34, "Invalid DN syntax", "OpenLDAP") + goOn},
         }) {
        SCOPED_TRACE(c.name);
        bool offersToGoOn = c.title == error;
        if (offersToGoOn) {
            answerer.Queue(QMessageBox::No);  // stay and correct the fields
        }
        Connect(directory, c.typed);
        std::vector<ShownMessage> shown = TakeMessages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, c.title);
        EXPECT_EQ(shown[0].text, c.text);
        EXPECT_EQ(shown[0].icon, offersToGoOn ? QMessageBox::Critical : QMessageBox::Warning);
        EXPECT_TRUE(directory.isVisible()) << "stays on the page";
    }

    // Yes goes on without a directory: the pages finish with an empty server.
    Connect(directory, {valid.server, valid.user, "wrong"});
    EXPECT_EQ(TakeMessages().size(), 1u);
    EXPECT_EQ(directory.result(), QDialog::Accepted);
    EXPECT_EQ(directory.Settings().server, "");
}

TEST_F(WizardDirectoryTest, ConnectedDirectoryResolvesTheExchangeAddressesOfTheImport) {
    Import(ConnectWith(Valid()));
    EXPECT_FALSE(params.directory.declined);
    EXPECT_EQ(params.directory.settings,
              (DirectorySettings{"LDAP://" + Valid().server, slapd->RootDn(), slapd->RootPassword()}));
    std::map<std::string, std::string> mime = Imported();
    ASSERT_EQ(mime.size(), 2u);
    EXPECT_TRUE(Contains(mime["From Alice"], "alice@example.org")) << mime["From Alice"];
    EXPECT_TRUE(Contains(mime["From Alice"], "bob@example.org"));
    EXPECT_TRUE(Contains(mime["From Bob"], "bob@example.org"));
}

TEST_F(WizardDirectoryTest, DecliningImportsWithoutAddressesAndAsksNoMore) {
    Import(CancelDirectory());
    EXPECT_TRUE(params.directory.declined);
    EXPECT_EQ(params.directory.settings, DirectorySettings{}) << "the job's directory is left as it was";
    std::map<std::string, std::string> mime = Imported();
    ASSERT_EQ(mime.size(), 2u);
    EXPECT_FALSE(Contains(mime["From Alice"], "@example.org")) << mime["From Alice"];
    EXPECT_FALSE(Contains(mime["From Bob"], "@example.org"));
}

// The wizard closing while the worker's question waits to be shown: the question is declined and
// the worker goes on, so that the wizard can wait for it.
TEST_F(WizardDirectoryTest, ClosingDeclinesAQuestionNotYetShown) {
    WizardDirectoryPrompt prompt(*context, wizard.get());
    std::optional<DirectorySettings> answer = Valid();
    std::thread worker([&] { answer = prompt.AskForDirectory({}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // no events run: the question waits
    prompt.Close();
    worker.join();
    EXPECT_FALSE(answer);
    EXPECT_FALSE(prompt.AskForDirectory({})) << "nor is a later one shown";
    EXPECT_EQ(answerer.directoryQuestions, 0);
}

}  // namespace

}  // namespace Tarvik::Import::Wizard::Test
