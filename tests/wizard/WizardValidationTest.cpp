// What each page refuses, typed into its controls and answered with the message it shows: the
// destination page's login, the PST page's file checks, quota question and administrator's target
// (with the admin port's own certificate question), the items page's organizer address and the
// options page's start date. Also the remembered port of each choice of the secure box, and the
// default start date.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <functional>

#include "base/FileTime.h"
#include "import/wizard/CPSTDestinationPage.h"
#include "import/wizard/CPSTOptionsPage.h"
#include "runtime/Text.h"
#include "tests/wizard/WizardTestSupport.h"

namespace Tarvik::Import::Wizard::Test {

namespace {

// One row of a refusal table. arrange spoils one valid input, then title and textStart are
// compared with the last message shown. Because textStart is compared as a prefix, an empty
// textStart accepts any text.
struct Refusal {
    const char* name;
    std::function<void()> arrange;  // after the page's valid inputs are filled in
    std::string title;
    std::string textStart;
};

class WizardValidationTest : public WizardTest {
  protected:
    explicit WizardValidationTest(TestSupport::ReferenceServerOptions options = {})
        : WizardTest(std::move(options)) {}

    // Each case on the page `id`: the page stays and shows exactly the message expected.
    void ExpectRefusals(PageId id, const std::function<void()>& fillValid,
                        const std::vector<Refusal>& cases) {
        // Cases run in order and share the wizard. fillValid restores the fields, but queued
        // answers and file locks set by one arrange carry over to the next case.
        for (const Refusal& refusal : cases) {
            SCOPED_TRACE(refusal.name);
            fillValid();
            refusal.arrange();
            // This discards messages raised by filling and arranging, so only the messages of this
            // Next press are checked.
            TakeMessages();
            // A refused page stays, so Next returns the page's own id.
            EXPECT_EQ(Next(), id);
            std::vector<ShownMessage> shown = TakeMessages();
            // An ASSERT here returns from ExpectRefusals, so a press that shows nothing also skips
            // the remaining cases of the table.
            ASSERT_FALSE(shown.empty());
            // The last message is the one checked, because questions such as a certificate prompt
            // may come before the refusal.
            EXPECT_EQ(shown.back().title, refusal.title);
            // When textStart is longer than the text, substr gives the whole text and the
            // comparison fails.
            EXPECT_EQ(shown.back().text.substr(0, refusal.textStart.size()), refusal.textStart)
                << shown.back().text;
        }
    }
};

TEST_F(WizardValidationTest, DestinationPageRefusesWhatCannotLogOn) {
    // The port serves as an address with nobody listening, for the connection failure case.
    int closedPort = TestSupport::FreePort();
    ASSERT_EQ(Next(), kDestinationPage);
    std::string parameter = "Parameter Invalid";
    ExpectRefusals(
        kDestinationPage, [&] { FillDestination(); },
        {{"no host", [&] { Type(kDestinationPage, "hostEdit_1010", ""); }, parameter,
          LookupText("ERR_INVALID_HOSTNAME")},
         {"host ending in a dot", [&] { Type(kDestinationPage, "hostEdit_1010", "localhost."); }, parameter,
          LookupText("ERR_INVALID_HOSTNAME")},
         {"no user", [&] { Type(kDestinationPage, "userEdit_1002", ""); }, parameter,
          LookupText("ERR_INVALID_ACCTNAME")},
         {"no password", [&] { Type(kDestinationPage, "passwordEdit_1003", ""); }, parameter,
          LookupText("ERR_INVALID_PASSWORD")},
         {"wrong password", [&] { Type(kDestinationPage, "passwordEdit_1003", "wrong"); },
          "Authentication Error", "Unable to authenticate:\n\naccount.AUTH_FAILED\n"},
         {"nobody listening", [&] { Type(kDestinationPage, "portEdit_1011", std::to_string(closedPort)); },
          "Connection Failed", "Connection to 127.0.0.1:" + std::to_string(closedPort) + " failed\n"}});
    // After every refusal, the job's server name is still empty.
    EXPECT_TRUE(params.serverName.empty()) << "nothing of a refused login reaches the job";
}

TEST_F(WizardValidationTest, SecureBoxRemembersThePortOfEachChoice) {
    ASSERT_EQ(Next(), kDestinationPage);
    // Port 80 is what the page shows before anything is typed.
    auto* port = Find<QLineEdit>(kDestinationPage, "portEdit_1011");
    EXPECT_EQ(port->text(), "80");
    Type(kDestinationPage, "portEdit_1011", "8080");
    // The page keeps one port per state of the secure box. Typing 8080 unsecured, then checking
    // the box, shows 443. After 8443 is typed, unchecking brings 8080 back and checking brings
    // 8443 back.
    Check(kDestinationPage, "secureCheck_1046", true);
    EXPECT_EQ(port->text(), "443");
    Type(kDestinationPage, "portEdit_1011", "8443");
    Check(kDestinationPage, "secureCheck_1046", false);
    EXPECT_EQ(port->text(), "8080");
    Check(kDestinationPage, "secureCheck_1046", true);
    EXPECT_EQ(port->text(), "8443");
    // An emptied field is remembered as "0", which comes back when the box returns to that state.
    Type(kDestinationPage, "portEdit_1011", "");
    Check(kDestinationPage, "secureCheck_1046", false);
    Check(kDestinationPage, "secureCheck_1046", true);
    EXPECT_EQ(port->text(), "0");
}

class WizardQuotaTest : public WizardValidationTest {
  protected:
    WizardQuotaTest()
        : WizardValidationTest(TestSupport::ReferenceServerOptions{
              .config = R"({"accounts": [{"name": "user@example.com", "password": "secret", "quota": 2048},
                                                 {"name": "full@example.com", "password": "secret", "quota": 10,
                                                  "used": 10}]})"}) {}
};

TEST_F(WizardQuotaTest, AccountOutOfQuotaIsRefused) {
    ASSERT_EQ(Next(), kDestinationPage);
    FillDestination();
    Type(kDestinationPage, "userEdit_1002", "full@example.com");
    EXPECT_EQ(Next(), kDestinationPage);
    std::vector<ShownMessage> shown = TakeMessages();
    // An account with no room is refused with exactly one message, before any file is chosen.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Size Error");
    EXPECT_EQ(shown[0].text, LookupText("ERR_OUTOF_QUOTA"));
}

TEST_F(WizardQuotaTest, PstItemsAndOptionsPagesRefuseWhatCannotBeImported) {
    MakePst(InboxDescription(2), pstPath);
    // The size in whole KB, rounded down by integer division, as the quota message shows it.
    uint64_t sizeKb = std::filesystem::file_size(pstPath) / 1024;
    AdvanceTo(kMapiLogonPage);
    // quotaLeft comes from the account's quota on the reference server.
    EXPECT_EQ(params.quotaLeft, 2048u);
    std::string missing = (scratch / "missing.pst").string();
    // The descriptor stays open so that a later case can take an exclusive flock on the PST while
    // the wizard checks it.
    int writer = open(pstPath.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    auto usePst = [&] { Type(kMapiLogonPage, "pstEdit_1049", pstPath); };
    ExpectRefusals(
        kMapiLogonPage, usePst,
        {{"no file", [&] { Type(kMapiLogonPage, "pstEdit_1049", ""); }, "Parameter Invalid",
          LookupText("ERR_INVALID_INFO")},
         {"missing file", [&] { Type(kMapiLogonPage, "pstEdit_1049", missing); }, "Error",
          missing + ": No such file or directory"},
         {"not a PST file",
          [&] {
              // A file with a .pst name but plain-text content. Only the path prefix of the
              // message is checked.
              TestSupport::WriteFile(scratch / "notes.pst", "plain text, not a personal folder file");
              Type(kMapiLogonPage, "pstEdit_1049", (scratch / "notes.pst").string());
          },
          "Error", (scratch / "notes.pst").string() + ": "},
         {"a folder", [&] { Type(kMapiLogonPage, "pstEdit_1049", scratch.Path().string()); }, "Error",
          scratch.Path().string() + ": Is a directory"},
         {"being written", [&] { ASSERT_EQ(flock(writer, LOCK_EX), 0); }, "Error",
          pstPath + ": " + LookupText("ERR_FILE_IN_USE")},
         {"over the quota, declined",
          [&] {
              // Unlocking lets the following case pass the in-use check. The queued Cancel then
              // answers the quota question, which refuses the file.
              flock(writer, LOCK_UN);
              answerer.Queue(QMessageBox::Cancel);
          },
          "Size Error", FormatText("ERR_QUOTA_MSG", "mailbox.pst", 2, sizeKb)}});
    close(writer);
    // The declined file's path is cleared from the field.
    EXPECT_TRUE(Find<QLineEdit>(kMapiLogonPage, "pstEdit_1049")->text().isEmpty())
        << "a declined file is cleared";

    // Over the quota, accepted: the file is imported all the same.
    usePst();
    // No answer is queued, so the quota question gets its default button, and the wizard goes on
    // to the items page.
    EXPECT_EQ(Next(), kItemsOptionsPage);
    // The one message is the quota question.
    EXPECT_EQ(TakeMessages().size(), 1u);

    // The items page's defaults count as valid, so nothing needs filling. The case clears the old
    // address while calendar conversion is on.
    ExpectRefusals(kItemsOptionsPage, [] {},
                   {{"organizer conversion without the old address",
                     [&] { Type(kItemsOptionsPage, "oldAddressEdit_1111", ""); }, "Parameter Invalid",
                     LookupText("ERR_PROVIDE_EMAILADDR")}});
    // Without the calendar the address is not needed.
    Check(kItemsOptionsPage, "calendarCheck_1065", false);
    EXPECT_EQ(Next(), kOptionsPage);
    // With the calendar off, no organizer address reaches the job.
    EXPECT_TRUE(params.organizerAddresses.empty());

    auto* picker = Find<QDateTimeEdit>(kOptionsPage, "startDatePicker_1002");
    ExpectRefusals(kOptionsPage, [] {},
                   {{"start in the future",
                     [&] {
                         Check(kOptionsPage, "dateFilterCheck_1007", true);
                         // An hour ahead is already refused as the future.
                         picker->setDateTime(QDateTime::currentDateTime().addSecs(3600));
                     },
                     "Parameter Invalid", LookupText("ERR_INVALID_DATE")},
                    {"confirmation declined",
                     [&] {
                         // A day back passes the date check and reaches the confirmation, which
                         // the queued Cancel declines, so the page stays.
                         picker->setDateTime(QDateTime::currentDateTime().addDays(-1));
                         answerer.Queue(QMessageBox::Cancel);
                     },
                     "Begin Import Process?", LookupText("INFO_BEGINIMPORT_CLICK")}});
    // The filter and its date are in the job even though the confirmation was declined.
    EXPECT_TRUE(params.dateFilterEnabled);
    // The tolerance is 120 seconds, expressed in FileTime ticks.
    EXPECT_NEAR(static_cast<double>(params.startDate),
                static_cast<double>(FileTime::FromUnixSeconds(QDateTime::currentSecsSinceEpoch() - 86400)),
                120.0 * FileTime::kTicksPerSecond);
}

class WizardAdministratorTest : public WizardValidationTest {
  protected:
    // With TLS on, both the login and the admin port ask about the server's certificate.
    WizardAdministratorTest() : WizardValidationTest(TestSupport::ReferenceServerOptions{.tls = true}) {}
};

TEST_F(WizardAdministratorTest, PstPageRefusesAnIncompleteTargetAndAsksAboutTheAdminCertificate) {
    MakePst(InboxDescription(1), pstPath);
    ASSERT_EQ(Next(), kDestinationPage);
    FillDestination();
    // Logging in as the admin account sets isAdmin, which enables the target and admin-port fields
    // on the PST page.
    Type(kDestinationPage, "userEdit_1002", "admin@example.com");
    answerer.Queue(QMessageBox::Yes);  // the login's certificate
    ASSERT_EQ(Next(), kMapiLogonPage);
    ASSERT_TRUE(params.isAdmin);
    std::string closedPort = std::to_string(TestSupport::FreePort());
    std::string parameter = "Parameter Invalid";
    ExpectRefusals(
        kMapiLogonPage,
        [&] {
            Type(kMapiLogonPage, "pstEdit_1049", pstPath);
            Type(kMapiLogonPage, "targetEdit_1057", "user@example.com");
            Check(kMapiLogonPage, "adminSecureCheck_1110", true);
            Type(kMapiLogonPage, "adminPortEdit_1106", std::to_string(server.Port()));
        },
        {{"no target", [&] { Type(kMapiLogonPage, "targetEdit_1057", " "); }, parameter,
          LookupText("ERR_INVALID_ACCTNAME2")},
         {"no admin port", [&] { Type(kMapiLogonPage, "adminPortEdit_1106", ""); }, parameter,
          LookupText("ERR_INVALID_ADMINPORT")},
         {"nobody listening", [&] { Type(kMapiLogonPage, "adminPortEdit_1106", closedPort); },
          "Connection Failed", "Connection to 127.0.0.1:" + closedPort + " failed\n"},
         {"admin certificate refused", [&] { answerer.Queue(QMessageBox::No); }, "Invalid Certificate", ""}});
    EXPECT_FALSE(params.adminAcceptInvalidCertificate) << "the login's acceptance is not the admin port's";

    // Accepted, the check is repeated at once and passes.
    answerer.Queue(QMessageBox::Yes);
    EXPECT_EQ(Next(), kItemsOptionsPage);
    // The single message is the certificate question answered Yes.
    EXPECT_EQ(TakeMessages().size(), 1u);
    EXPECT_TRUE(params.adminAcceptInvalidCertificate);
    EXPECT_EQ(params.targetAccount, "user@example.com");
}

TEST(WizardDefaults, StartDateIsThreeMonthsBack) {
    struct Case {
        QDate today;
        QDate expected;
    };
    for (const Case& c :
         {Case{QDate(2025, 2, 15), QDate(2024, 11, 15)}, Case{QDate(2025, 1, 1), QDate(2024, 10, 1)},
          Case{QDate(2025, 12, 31), QDate(2025, 9, 30)}, Case{QDate(2024, 5, 31), QDate(2024, 2, 29)},
          Case{QDate(2025, 4, 10), QDate(2025, 1, 10)}}) {
        EXPECT_EQ(DefaultStartDate(c.today), c.expected) << c.today.toString().toStdString();
    }
}

TEST(WizardDefaults, LongNamesAreShortenedInMessages) {
    EXPECT_EQ(ShortenForMessage("short@example.com"), "short@example.com");
    // Longer names keep their first 20 characters followed by "...". Names of 20 or fewer
    // characters stay whole.
    EXPECT_EQ(ShortenForMessage("a.very.long.user.name@example.com"), "a.very.long.user.nam...");
    // The cut counts whole characters, so a multibyte ä is never split.
    EXPECT_EQ(ShortenForMessage("ääääääääääääääääääääää"), "ääääääääääääääääääää...");
}

}  // namespace

}  // namespace Tarvik::Import::Wizard::Test
