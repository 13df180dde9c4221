// Every page in every shipped language fits its texts at the size the wizard opens with: no label,
// box or button is given less room than its text needs, and no page makes the window grow. The
// same for the directory pages.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QTest>

#include "runtime/Text.h"
#include "tests/wizard/WizardTestSupport.h"

namespace Tarvik::Import::Wizard::Test {

namespace {

// Moves on without validating, so that every page can be looked at without a server.
class UncheckedWizard : public CPSTWizard {
  public:
    using CPSTWizard::CPSTWizard;
    bool validateCurrentPage() override { return true; }
};

// The controls of the current page whose text does not fit the room they were given.
std::vector<std::string> CutTexts(QWizard& wizard) {
    QApplication::processEvents();
    std::vector<std::string> cut;
    QWidget* page = wizard.currentPage();
    for (QWidget* control : page->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(page)) {
            continue;
        }
        auto* label = qobject_cast<QLabel*>(control);
        auto* button = qobject_cast<QAbstractButton*>(control);
        if (label == nullptr && button == nullptr) {
            continue;
        }
        QSize needed = label != nullptr && label->wordWrap()
                           ? QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width()))
                           : control->sizeHint();
        if (control->width() < needed.width() || control->height() < needed.height()) {
            QString text = label != nullptr ? label->text() : button->text();
            cut.push_back(control->objectName().toStdString() + " \"" + text.toStdString() + "\"");
        }
    }
    return cut;
}

// The current page keeps the size the sheet opens with and fits its texts.
void ExpectFits(QWizard& sheet, QSize size) {
    SCOPED_TRACE(sheet.objectName().toStdString() + " page " + std::to_string(sheet.currentId()));
    EXPECT_EQ(sheet.size(), size);
    std::vector<std::string> cut = CutTexts(sheet);
    EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
}

class WizardLayoutTest : public WizardTest {
  protected:
    ~WizardLayoutTest() override { LoadTextTable(TextLanguage::Default); }
};

TEST_F(WizardLayoutTest, EveryPageFitsItsTextsInEveryLanguage) {
    for (int language :
         {TextLanguage::Default, TextLanguage::German, TextLanguage::SpanishTraditional, TextLanguage::French,
          TextLanguage::Italian, TextLanguage::Japanese, TextLanguage::Spanish}) {
        SCOPED_TRACE("language " + std::to_string(language));
        LoadTextTable(language);
        wizard = std::make_unique<UncheckedWizard>(*context);
        wizard->show();
        // The administrator's group shows too.
        params.isAdmin = true;
        for (int page = kIntroPage; page <= kCompletionPage; ++page) {
            if (page == kCompletionPage) {
                ASSERT_TRUE(WaitForPage(kCompletionPage, 10));
            }
            ASSERT_EQ(wizard->currentId(), page);
            ExpectFits(*wizard, QSize(kDefaultWidth, kDefaultHeight));
            if (page < kStatusPage) {
                wizard->next();
            }
        }
        wizard.reset();
        params.isAdmin = false;

        ActiveDirWiz directory(*context, {});
        directory.show();
        ExpectFits(directory, QSize(kDirectoryWizardWidth, kDirectoryWizardHeight));
        directory.next();
        ASSERT_EQ(directory.currentId(), ActiveDirWiz::kActiveDirInfoPage);
        ExpectFits(directory, QSize(kDirectoryWizardWidth, kDirectoryWizardHeight));
    }
}

}  // namespace

}  // namespace Tarvik::Import::Wizard::Test
