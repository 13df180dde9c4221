// Not a test: walks the wizard through a complete import against the reference server and saves a
// PNG of every page (and of the summary box) into $WIZARD_SCREENSHOT_DIR. scripts/wizard-screenshots
// runs it under Xvfb.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>

#include "tests/wizard/WizardTestSupport.h"

namespace Tarvik::Import::Wizard::Test {

namespace {

constexpr const char* kPageNames[] = {"welcome", "destination", "pst",       "items",
                                      "options", "status",      "completion"};

class WizardScreenshots : public WizardTest {
  protected:
    // Slow enough uploads that the status page shows the import running.
    WizardScreenshots()
        : WizardTest(TestSupport::ReferenceServerOptions{
              .scenario = R"({"rules": [{"operation": "upload", "action": "delay", "ms": 100}]})"}) {}

    void Save(int page) {
        QTest::qWait(200);
        std::filesystem::path file = std::filesystem::path(getenv("WIZARD_SCREENSHOT_DIR")) /
                                     (std::to_string(page) + "-" + kPageNames[page] + ".png");
        ASSERT_TRUE(wizard->grab().save(QString::fromStdString(file.string()))) << file;
        std::printf("%s\n", file.c_str());
    }
};

TEST_F(WizardScreenshots, SavesEveryPage) {
    ASSERT_NE(getenv("WIZARD_SCREENSHOT_DIR"), nullptr) << "set WIZARD_SCREENSHOT_DIR";
    MakePst(InboxDescription(40), pstPath);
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
    Save(kCompletionPage);
}

}  // namespace

}  // namespace Tarvik::Import::Wizard::Test
