#pragma once
// Driving the wizard in tests: a QApplication for the test program (offscreen unless
// QT_QPA_PLATFORM says otherwise), an answerer for the modal boxes the wizard shows, and a fixture
// that runs the whole wizard against a reference server with a fresh job record, settings store and
// work directory.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWizard>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "import/ImportBackend.h"
#include "import/ImportParams.h"
#include "import/wizard/ActiveDirWiz.h"
#include "import/wizard/CPSTWizard.h"
#include "runtime/SettingsStore.h"
#include "tests/support/ReferenceServer.h"

namespace Tarvik::Import::Wizard::Test {

// One box the wizard showed, as the user saw it.
struct ShownMessage {
    std::string title;
    std::string text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// What a test does with the directory pages once they show.
using DirectoryScript = std::function<void(ActiveDirWiz&)>;

// Answers every modal message box the moment it shows: with the next queued answer, else with the
// box's default button. The newer-version dialog is recorded (its link's address) and cancelled.
// The directory pages are handed to the next queued script (a test failure when none is queued).
class ModalAnswerer : public QObject {
  public:
    ModalAnswerer();
    void Queue(QMessageBox::StandardButton answer) { answers_.push_back(answer); }
    void QueueDirectory(DirectoryScript script) { directoryScripts_.push_back(std::move(script)); }

    std::vector<ShownMessage> messages;
    std::vector<std::string> downloadOffers;
    int directoryQuestions = 0;

  private:
    void Poll();
    void AnswerDirectory(ActiveDirWiz* directory);

    QTimer timer_;
    std::deque<QMessageBox::StandardButton> answers_;
    std::deque<DirectoryScript> directoryScripts_;
    QPointer<ActiveDirWiz> answeredDirectory_;
};

// Scripts for the directory pages: Next, then the fields typed and "Connect" pressed; Cancel on the
// first page.
DirectoryScript ConnectWith(const Tarvik::MAPI::DirectorySettings& typed);
DirectoryScript CancelDirectory();
// Types `typed` into the connection page; Connect also presses "Connect".
void TypeDirectory(ActiveDirWiz& directory, const Tarvik::MAPI::DirectorySettings& typed);
void Connect(ActiveDirWiz& directory, const Tarvik::MAPI::DirectorySettings& typed);

// A PST file made by pstgen from a JSON description.
void MakePst(const std::string& description, const std::filesystem::path& pst);

// A description with `count` messages in the Inbox.
std::string InboxDescription(int count);

class WizardTest : public ::testing::Test {
  protected:
    explicit WizardTest(TestSupport::ReferenceServerOptions options = {});
    ~WizardTest() override;

    // The control `name` of page `id`.
    template <typename Control>
    Control* Find(PageId id, const char* name) {
        Control* control = wizard->page(id)->findChild<Control*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    void Type(PageId id, const char* name, const std::string& text);
    void Check(PageId id, const char* name, bool checked);
    // Presses Next (or the button that stands for it); returns the page shown afterwards.
    int Next();
    // Waits (events running) until the wizard shows page `id`; false after `seconds`.
    bool WaitForPage(int id, int seconds = 60);

    // Fills the page's required fields with the valid inputs of a complete import.
    void FillPage(PageId id);
    // The valid inputs of each page, page after page, up to page `id`.
    void AdvanceTo(PageId id);
    void FillDestination();

    // The messages shown since the last call.
    std::vector<ShownMessage> TakeMessages();

    TestSupport::TempDir scratch;
    TestSupport::ReferenceServer server;
    std::string pstPath;
    ImportParams& params;
    SettingsStore settings;
    std::unique_ptr<IImportBackend> backend;
    std::unique_ptr<WizardContext> context;
    std::unique_ptr<CPSTWizard> wizard;
    ModalAnswerer answerer;
};

}  // namespace Tarvik::Import::Wizard::Test
