// Not a test: walks the wizard through a complete import against the reference server and saves a
// PNG of every page into $WIZARD_SCREENSHOT_DIR, the directory pages included (a message of the PST
// names its sender by an Exchange address, so the import asks for a directory; a slapd answers).
// scripts/wizard-screenshots runs it under Xvfb.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "tests/support/SlapdServer.h"
#include "tests/wizard/WizardTestSupport.h"

namespace Tarvik::Import::Wizard::Test {

namespace {

using TestSupport::SlapdServer;

constexpr const char* kPageNames[] = {"welcome", "destination", "pst",       "items",
                                      "options", "status",      "completion"};
constexpr const char* kAliceDn = "/o=Example/ou=Site/cn=Recipients/cn=alice";

// The inbox of `count` messages, the first one from Alice's Exchange address.
std::string MailboxWithAnExchangeSender(int count) {
    nlohmann::json description = nlohmann::json::parse(InboxDescription(count));
    description["folders"][0]["messages"][0]["from"] = {
        {"name", "Alice"}, {"email", kAliceDn}, {"addrtype", "EX"}};
    return description.dump();
}

class WizardScreenshots : public WizardTest {
  protected:
    // Slow enough uploads that the status page shows the import running.
    WizardScreenshots()
        : WizardTest(TestSupport::ReferenceServerOptions{
              .scenario = R"({"rules": [{"operation": "upload", "action": "delay", "ms": 100}]})"}),
          slapd(SlapdServer::ExchangeRecipients()) {}

    void Save(QWidget& window, const std::string& name) {
        QTest::qWait(200);
        std::filesystem::path file = std::filesystem::path(getenv("WIZARD_SCREENSHOT_DIR")) / (name + ".png");
        ASSERT_TRUE(window.grab().save(QString::fromStdString(file.string()))) << file;
        std::printf("%s\n", file.c_str());
    }
    void Save(int page) { Save(*wizard, std::to_string(page) + "-" + kPageNames[page]); }

    // The directory pages as the import shows them, filled in and connected.
    void SaveDirectoryPages(ActiveDirWiz& directory) {
        Save(directory, "5a-directory");
        directory.next();
        TypeDirectory(directory,
                      {"127.0.0.1:" + std::to_string(slapd.Port()), slapd.RootDn(), slapd.RootPassword()});
        Save(directory, "5b-directory-connection");
        directory.button(QWizard::FinishButton)->click();
    }

    SlapdServer slapd;
};

TEST_F(WizardScreenshots, SavesEveryPage) {
    ASSERT_NE(getenv("WIZARD_SCREENSHOT_DIR"), nullptr) << "set WIZARD_SCREENSHOT_DIR";
    MakePst(MailboxWithAnExchangeSender(40), pstPath);
    answerer.QueueDirectory([this](ActiveDirWiz& directory) { SaveDirectoryPages(directory); });
    Save(kIntroPage);
    for (PageId page : {kDestinationPage, kMapiLogonPage, kItemsOptionsPage, kOptionsPage}) {
        AdvanceTo(page);
        FillPage(page);  // the filled-in page, as the user sees it before pressing Next
        Save(page);
    }
    AdvanceTo(kStatusPage);
    auto* list = Find<QTreeWidget>(kStatusPage, "statusList_1112");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItem(0)->text(1).contains(" 10 of "); }, 30000));
    Save(kStatusPage);
    ASSERT_TRUE(WaitForPage(kCompletionPage));
    EXPECT_EQ(answerer.directoryQuestions, 1);
    Save(kCompletionPage);
}

}  // namespace

}  // namespace Tarvik::Import::Wizard::Test
