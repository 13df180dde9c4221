// The whole wizard against the reference server: a PST file made by pstgen imported page by page,
// a run with errors listed on the completion page and "Import Another", and an import cancelled
// while it runs.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <set>

#include "import/wizard/WizardSettings.h"
#include "runtime/Text.h"
#include "tests/wizard/WizardTestSupport.h"

namespace Tarvik::Import::Wizard::Test {

namespace {

// One row of the completion page's problem list, its three columns read as plain strings.
struct Row {
    std::string path;
    std::string kind;
    std::string description;
};

// Reads the completion page's "problemList_1027" tree top-level items in display order, taking
// columns 0, 1 and 2 as path, kind and description; child items are not read.
std::vector<Row> CompletionRows(CPSTWizard& wizard) {
    auto* list = wizard.page(kCompletionPage)->findChild<QTreeWidget*>("problemList_1027");
    std::vector<Row> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        rows.push_back(
            {item->text(0).toStdString(), item->text(1).toStdString(), item->text(2).toStdString()});
    }
    return rows;
}

// Gathers the subject of each message in a server dump into a set, so order is ignored and two
// messages with the same subject count once; tests that must rule out doubles check the array size
// as well.
std::set<std::string> Subjects(const nlohmann::ordered_json& dump) {
    std::set<std::string> subjects;
    for (const auto& message : dump["messages"]) {
        subjects.insert(message["subject"].get<std::string>());
    }
    return subjects;
}

// Catches the addresses the wizard hands to the desktop while it lives.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    // Registers this object's Open slot for http, https and file, so any address the wizard passes
    // to QDesktopServices lands in the caller's QUrl instead of reaching the desktop.
    explicit UrlCatcher(QUrl& target) : target_(target) {
        for (const char* scheme : {"http", "https", "file"}) {
            QDesktopServices::setUrlHandler(scheme, this, "Open");
        }
    }
    // Unregisters the three schemes so that addresses opened after this object is gone reach the
    // desktop again.
    ~UrlCatcher() override {
        for (const char* scheme : {"http", "https", "file"}) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }

  public slots:
    void Open(const QUrl& url) { target_ = url; }

  private:
    // Owned by the caller and must outlive this object; each opened address overwrites the last
    // one.
    QUrl& target_;
};

// The scenario string goes to the reference server's options; the default empty string adds no
// server rules.
class WizardImportTest : public WizardTest {
  protected:
    explicit WizardImportTest(std::string scenario = {})
        : WizardTest(TestSupport::ReferenceServerOptions{.scenario = std::move(scenario)}) {}
};

TEST_F(WizardImportTest, ImportsAPstFilePageByPageAndRemembersTheServer) {
    MakePst(InboxDescription(3), pstPath);
    ASSERT_EQ(Next(), kDestinationPage);
    FillDestination();
    ASSERT_EQ(Next(), kMapiLogonPage);
    // Both values are taken from the account typed on the destination page.
    EXPECT_EQ(params.authAccount, "user@example.com");
    EXPECT_EQ(params.domain, "example.com");
    EXPECT_FALSE(Find<QWidget>(kMapiLogonPage, "adminGroup_1109")->isVisible()) << "not an administrator";
    Type(kMapiLogonPage, "pstEdit_1049", pstPath);
    ASSERT_EQ(Next(), kItemsOptionsPage);
    EXPECT_EQ(params.profileName, params.tempProfileName);
    Type(kItemsOptionsPage, "oldAddressEdit_1111", "old@example.org");
    ASSERT_EQ(Next(), kOptionsPage);
    // With no earlier import of this PST, the log information button is hidden and "ignore
    // previous" is forced on and locked.
    EXPECT_FALSE(Find<QWidget>(kOptionsPage, "logInfoButton_1111")->isVisible()) << "no earlier import";
    EXPECT_FALSE(Find<QCheckBox>(kOptionsPage, "ignorePreviousCheck_1006")->isEnabled());
    EXPECT_TRUE(Find<QCheckBox>(kOptionsPage, "ignorePreviousCheck_1006")->isChecked());
    ASSERT_EQ(Next(), kStatusPage);
    // Pressing Next onto the status page starts the import; the wizard then moves to the
    // completion page by itself once it ends.
    ASSERT_TRUE(WaitForPage(kCompletionPage));

    std::vector<ShownMessage> shown = TakeMessages();
    // The begin-import question, answered with its default button, and the completion summary.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, LookupText("INFO_BEGINIMPORT_QUERY"));
    EXPECT_EQ(shown[1].title, "Import Complete");
    // The completion text is formatted with both counts at zero.
    EXPECT_EQ(shown[1].text, FormatText("INFO_IMPORT_COMPLETED", 0, 0));
    EXPECT_EQ(shown[1].icon, QMessageBox::Information);
    EXPECT_EQ(Find<QProgressBar>(kStatusPage, "progressBar_1015")->value(), 100);
    // The first status row reads 3 of 3 items at 100 percent.
    EXPECT_EQ(Find<QTreeWidget>(kStatusPage, "statusList_1112")->topLevelItem(0)->text(1).toStdString(),
              FormatText("INFO_PROGRESS", 3, 3, 100, '%'));
    // The old address typed on the items page is stored for the logged-on account.
    EXPECT_EQ(params.organizerAddresses.at("user@example.com"), "old@example.org");

    // The run's log is listed, its progress log is not.
    std::vector<Row> rows = CompletionRows(*wizard);
    ASSERT_EQ(rows.size(), 1u) << rows[0].kind << ": " << rows[0].description;
    EXPECT_EQ(rows[0].path, "Common");
    EXPECT_EQ(rows[0].kind, "LogFile");
    EXPECT_TRUE(std::filesystem::exists(rows[0].description));
    // All three messages of the PST reached the account on the server.
    EXPECT_EQ(Subjects(server.Dump("user@example.com", false)),
              (std::set<std::string>{"Message 1", "Message 2", "Message 3"}));

    // The completion page hides Back and Cancel, leaving Finish as the way out.
    EXPECT_FALSE(wizard->button(QWizard::BackButton)->isVisible());
    EXPECT_FALSE(wizard->button(QWizard::CancelButton)->isVisible());
    wizard->button(QWizard::FinishButton)->click();
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    // The server details reach the settings store once Finish is pressed.
    EXPECT_EQ(settings.ReadString(kSettingsKey, "HostName"), "127.0.0.1");
    EXPECT_EQ(settings.ReadDword(kSettingsKey, "Port"), static_cast<uint32_t>(server.Port()));
    EXPECT_EQ(settings.ReadDword(kSettingsKey, "SecureCon"), 0u);
    EXPECT_TRUE(std::filesystem::exists(rows[0].description)) << "the logs stay unless asked";
}

TEST_F(WizardImportTest, AdministratorImportsIntoAnotherAccount) {
    MakePst(InboxDescription(2), pstPath);
    ASSERT_EQ(Next(), kDestinationPage);
    FillDestination();
    // The admin account given as the user makes the MAPI logon page show the administrator's
    // group.
    Type(kDestinationPage, "userEdit_1002", "admin@example.com");
    ASSERT_EQ(Next(), kMapiLogonPage);
    EXPECT_TRUE(params.isAdmin);
    ASSERT_TRUE(Find<QWidget>(kMapiLogonPage, "adminGroup_1109")->isVisible());
    EXPECT_TRUE(Find<QCheckBox>(kMapiLogonPage, "importIntoCheck_1092")->isChecked());
    EXPECT_EQ(Find<QLineEdit>(kMapiLogonPage, "targetEdit_1057")->text(), "admin@example.com");
    // The admin port field starts at 7071, so the server's real port must be typed in.
    EXPECT_EQ(Find<QLineEdit>(kMapiLogonPage, "adminPortEdit_1106")->text(), "7071");

    Type(kMapiLogonPage, "pstEdit_1049", pstPath);
    Type(kMapiLogonPage, "adminPortEdit_1106", std::to_string(server.Port()));
    Type(kMapiLogonPage, "targetEdit_1057", "nobody@example.com");
    // An unknown target account keeps the wizard on the same page and shows one box naming the
    // account.
    EXPECT_EQ(Next(), kMapiLogonPage);
    std::vector<ShownMessage> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "No Such Account");
    EXPECT_EQ(shown[0].text, "No such account: nobody@example.com");

    // A target without domain takes the one the admin service completes it with.
    Type(kMapiLogonPage, "targetEdit_1057", "user");
    ASSERT_EQ(Next(), kItemsOptionsPage);
    EXPECT_TRUE(params.AdministrativeMode());
    EXPECT_EQ(params.targetAccount, "user@example.com");
    EXPECT_EQ(settings.ReadDword(kSettingsKey, "AdminPort"), 7071u) << "remembered only at Finish";
    AdvanceTo(kStatusPage);
    ASSERT_TRUE(WaitForPage(kCompletionPage));
    EXPECT_EQ(TakeMessages().back().title, "Import Complete");
    EXPECT_EQ(Subjects(server.Dump("user@example.com", false)),
              (std::set<std::string>{"Message 1", "Message 2"}));
    // The administrator's own mailbox stays empty: everything went to the target.
    EXPECT_TRUE(server.Dump("admin@example.com", false)["messages"].empty());
    wizard->button(QWizard::FinishButton)->click();
    EXPECT_EQ(settings.ReadDword(kSettingsKey, "AdminPort"), static_cast<uint32_t>(server.Port()));
}

TEST_F(WizardImportTest, SettingsComeFromTheStoreAndConfigXmlBesideTheProgram) {
    // The wizard built by the fixture has already read the settings, so it is destroyed before
    // they change and a new one is made afterwards.
    wizard.reset();
    settings.WriteString(kSettingsKey, "HostName", "stored.example.org");
    settings.WriteDword(kSettingsKey, "Port", 8080);
    settings.WriteDword(kSettingsKey, "MessageLogging", 1);
    // The context's program directory is scratch/program, so this file is read as the config.xml
    // beside the program.
    TestSupport::WriteFile(scratch / "program/config.xml",
                           "<Config><Registry><HostName>localhost</HostName><SecureCon>1</SecureCon>"
                           "<AdminPort>9071</AdminPort></Registry></Config>");
    wizard = std::make_unique<CPSTWizard>(*context);
    wizard->show();
    ASSERT_EQ(Next(), kDestinationPage);
    // config.xml's HostName replaces the stored one, and a local host name leaves the field empty.
    EXPECT_EQ(Find<QLineEdit>(kDestinationPage, "hostEdit_1010")->text(), "") << "a local host is not kept";
    EXPECT_EQ(Find<QLineEdit>(kDestinationPage, "portEdit_1011")->text(), "8080") << "no Port in config.xml";
    EXPECT_TRUE(Find<QCheckBox>(kDestinationPage, "secureCheck_1046")->isChecked());
    // config.xml's AdminPort is written into the settings store as soon as the wizard is built.
    EXPECT_EQ(settings.ReadDword(kSettingsKey, "AdminPort"), 9071u);

    // Help needs a server; with one it opens the user instructions there.
    QUrl opened;
    UrlCatcher catcher(opened);
    wizard->button(QWizard::HelpButton)->click();
    std::vector<ShownMessage> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    // With no host entered, Help shows an error box and opens nothing.
    EXPECT_EQ(shown[0].text, LookupText("ERR_HELP_DOC"));
    EXPECT_TRUE(opened.isEmpty());
    Type(kDestinationPage, "hostEdit_1010", "h");
    Type(kDestinationPage, "portEdit_1011", "8443");
    wizard->button(QWizard::HelpButton)->click();
    // The address is built from the typed host and port, using https because the secure box is
    // checked.
    EXPECT_EQ(
        opened.toString(QUrl::FullyEncoded).toStdString(),
        "https://h:8443/tarvikAdmin/adminhelp/pdf/User%20Instructions%20for%20TVK%20Import%20Wizard.pdf");
}

TEST_F(WizardImportTest, ItemsOfKindsNotImportedAreNamedNotPassedOver) {
    // One Inbox message and two sticky notes in a Notes folder; the notes are a kind the import
    // leaves out.
    MakePst(R"({"store": {"name": "Notes"}, "seed": 3, "pad": false, "folders": [
      {"name": "Inbox", "messages": [{"subject": "Hello", "received": "2024-03-01T10:00:00Z"}]},
      {"name": "Notes", "class": "IPF.StickyNote", "messages": [
        {"class": "IPM.StickyNote", "subject": "Buy milk"}, {"class": "IPM.StickyNote", "subject": "Call Ann"}]}]})",
            pstPath);
    AdvanceTo(kStatusPage);
    ASSERT_TRUE(WaitForPage(kCompletionPage));
    // The left-out text names the message class followed by its count.
    std::string leftOut = FormatText("INFO_ITEMS_LEFT_OUT", "IPM.StickyNote 2");
    ShownMessage summary = TakeMessages().back();
    EXPECT_EQ(summary.title, "Import Complete");
    EXPECT_EQ(summary.text, FormatText("INFO_IMPORT_COMPLETED", 0, 0) + leftOut + "\n");
    std::vector<Row> rows = CompletionRows(*wizard);
    // The warning row comes first.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].kind, "Warning");
    EXPECT_EQ(rows[0].description, leftOut);
}

// The server faults the second AddMsgRequest with a quota error, so exactly one of the three
// messages fails.
class WizardErrorsTest : public WizardImportTest {
  protected:
    WizardErrorsTest()
        : WizardImportTest(R"({"rules": [{"operation": "AddMsgRequest", "occurrence": 2, "action": "fault",
                                           "code": "mail.QUOTA_EXCEEDED", "reason": "mailbox full"}]})") {}
};

TEST_F(WizardErrorsTest, ListsTheErrorsAndImportsAnotherAfresh) {
    MakePst(InboxDescription(3), pstPath);
    AdvanceTo(kStatusPage);
    ASSERT_TRUE(WaitForPage(kCompletionPage));
    std::vector<ShownMessage> shown = TakeMessages();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().title, "Errors or Warnings");
    EXPECT_EQ(shown.back().icon, QMessageBox::Critical);
    // rfind with position 0 only matches at the start, so this checks that the summary text begins
    // with the expected header.
    EXPECT_EQ(shown.back().text.rfind("PST Import had Errors or Warnings\nTotal Errors: 1\n", 0), 0u)
        << shown.back().text;

    std::vector<Row> rows = CompletionRows(*wizard);
    ASSERT_EQ(rows.size(), 2u);
    // The error row's path is the PST file itself.
    EXPECT_EQ(rows[0].path, pstPath);
    EXPECT_EQ(rows[0].kind, "Error");
    EXPECT_NE(rows[0].description.find("mailbox full"), std::string::npos) << rows[0].description;
    EXPECT_EQ(rows[1].kind, "LogFile");
    std::vector<std::string> logs = params.logFiles;
    // Copied now, because Import Another changes the parameters.
    ASSERT_EQ(logs.size(), 2u) << "the run's log and the progress log";

    // Deleting the logs makes the next import of the same file start afresh.
    Check(kCompletionPage, "deleteLogsCheck_1062", true);
    // Import Another goes back to the destination page, deleting the logs because the box is
    // checked and clearing the problem list.
    Find<QAbstractButton>(kCompletionPage, "importAnotherButton_1034")->click();
    EXPECT_EQ(wizard->currentId(), kDestinationPage);
    for (const std::string& log : logs) {
        EXPECT_FALSE(std::filesystem::exists(log)) << log;
    }
    EXPECT_TRUE(params.problems.empty());

    AdvanceTo(kOptionsPage);
    // With the progress log gone there is no earlier import to describe.
    EXPECT_FALSE(Find<QWidget>(kOptionsPage, "logInfoButton_1111")->isVisible());
    AdvanceTo(kStatusPage);
    ASSERT_TRUE(WaitForPage(kCompletionPage));
    // Without a progress log the server is asked what it holds: the failed item arrives, the
    // others are not doubled.
    EXPECT_EQ(TakeMessages().back().title, "Import Complete");
    nlohmann::ordered_json dump = server.Dump("user@example.com", false);
    // The set of subjects cannot show doubles, so the array size is checked as well: three
    // messages, not five.
    EXPECT_EQ(dump["messages"].size(), 3u);
    EXPECT_EQ(Subjects(dump), (std::set<std::string>{"Message 1", "Message 2", "Message 3"}));
}

TEST_F(WizardErrorsTest, ImportAnotherKeepsTheLogsUnlessAsked) {
    MakePst(InboxDescription(3), pstPath);
    AdvanceTo(kStatusPage);
    ASSERT_TRUE(WaitForPage(kCompletionPage));
    // Copied before Import Another resets the parameters.
    std::vector<std::string> logs = params.logFiles;
    Find<QAbstractButton>(kCompletionPage, "importAnotherButton_1034")->click();
    for (const std::string& log : logs) {
        EXPECT_TRUE(std::filesystem::exists(log)) << log;
    }
    // The progress log is found again: the options page offers its information.
    AdvanceTo(kOptionsPage);
    auto* information = Find<QAbstractButton>(kOptionsPage, "logInfoButton_1111");
    ASSERT_TRUE(information->isVisible());
    EXPECT_TRUE(Find<QCheckBox>(kOptionsPage, "ignorePreviousCheck_1006")->isEnabled());
    // Drops the boxes shown so far, so only the information box is counted.
    TakeMessages();
    information->click();
    std::vector<ShownMessage> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Log Exists");
    EXPECT_NE(shown[0].text.find("PST: mailbox.pst\n Imported on: "), std::string::npos) << shown[0].text;
    // Two items: the third message and the one the server rejected make up the rest.
    EXPECT_NE(shown[0].text.find("Items Imported: 2"), std::string::npos) << shown[0].text;
}

// Each upload is delayed 200 ms, so an import of 30 messages is still running when Cancel is
// pressed.
class WizardCancelTest : public WizardImportTest {
  protected:
    WizardCancelTest()
        : WizardImportTest(R"({"rules": [{"operation": "upload", "action": "delay", "ms": 200}]})") {}
};

TEST_F(WizardCancelTest, CancelStopsTheRunningImportAndEndsTheWizard) {
    MakePst(InboxDescription(30), pstPath);
    AdvanceTo(kStatusPage);
    auto* bar = Find<QTreeWidget>(kStatusPage, "statusList_1112");
    // Waits until the first status row reports progress (" of "), so the import is surely under
    // way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->topLevelItem(0)->text(1).contains(" of "); }, 30000));
    TakeMessages();

    // The first confirmation is answered with Cancel, which must leave the import running.
    answerer.Queue(QMessageBox::Cancel);
    wizard->button(QWizard::CancelButton)->click();
    EXPECT_EQ(TakeMessages().size(), 1u);
    EXPECT_FALSE(ImportCancelFlag()) << "answered Cancel: the import goes on";

    // This confirmation gets the box's default button, which asks the import to stop.
    wizard->button(QWizard::CancelButton)->click();
    std::vector<ShownMessage> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Import In Progress");
    EXPECT_EQ(shown[0].text, "Import In Progress, Cancel Import?");
    EXPECT_TRUE(ImportCancelFlag());
    // Cancel is disabled while the wizard waits for the import to end.
    EXPECT_FALSE(wizard->button(QWizard::CancelButton)->isEnabled());
    EXPECT_TRUE(wizard->isVisible()) << "the wizard waits for the import to stop";

    // The wizard closes itself once the import has stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->isVisible(); }, 30000));
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    EXPECT_TRUE(TakeMessages().empty()) << "no summary after a cancel";
    size_t arrived = server.Dump("user@example.com", false)["messages"].size();
    // Fewer than all 30 messages arrived because the import stopped early.
    EXPECT_LT(arrived, 30u);
    // The server details are stored even though the import was cancelled.
    EXPECT_EQ(settings.ReadString(kSettingsKey, "HostName"), "127.0.0.1");
}

}  // namespace

}  // namespace Tarvik::Import::Wizard::Test

#include "WizardImportTest.moc"
