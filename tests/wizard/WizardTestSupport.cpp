/*
 * Provides the scaffolding for the wizard tests. A global environment creates an offscreen
 * QApplication before any test runs. ModalAnswerer polls every 10 ms for the active modal widget:
 * it records and answers message boxes, rejects download offers, and runs queued scripts on
 * directory wizards. WizardTest starts the reference server, resets the shared ImportParams,
 * builds the settings, backend and context, and then shows a CPSTWizard. Tests drive that wizard
 * with Type, Check, Next and AdvanceTo, and collect the recorded boxes with TakeMessages.
 */
#include "tests/wizard/WizardTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "import/wizard/CDownloadNewVersion.h"
#include "import/wizard/CStaticToHyperlink.h"
#include "runtime/Log.h"
#include "runtime/Text.h"

namespace Tarvik::Import::Wizard::Test {

namespace {

// The test program's application object, made before the first test.
class Application : public ::testing::Environment {
  public:
    void SetUp() override {
        // The last argument 0 keeps any platform already set in the environment; only an unset
        // variable becomes offscreen.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

  private:
    // QApplication keeps references to argc and argv, so they are members that live as long as the
    // application.
    int argc_ = 1;
    char name_[16] = "wizard_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

// Registered during static initialisation, so the application exists before the first test; gtest
// takes ownership of the environment.
const auto* const application = ::testing::AddGlobalTestEnvironment(new Application);

// The parameters are one shared object, so each test clears what an earlier test may have left,
// including the cancel flag.
void ResetJob(ImportParams& params, const std::string& workDirectory) {
    ResetImportParams(params);
    params.serverName.clear();
    params.authAccount.clear();
    params.targetAccount.clear();
    params.password.clear();
    params.domain.clear();
    params.pstPath.clear();
    params.profileName.clear();
    params.tempProfileName.clear();
    params.problems.clear();
    params.logFiles.clear();
    params.directory = {};
    params.workDirectory = workDirectory;
    ImportCancelFlag() = false;
}

}  // namespace

ModalAnswerer::ModalAnswerer() {
    // A modal box runs its own event loop, which still fires this timer, so polling reaches boxes
    // the wizard opens with exec.
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::Poll);
    timer_.start(10);
}

void ModalAnswerer::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr && box->isVisible()) {
        messages.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->icon()});
        // Each box gets its default button unless an answer is queued; queued answers are used
        // first in, first out, one per box.
        QMessageBox::StandardButton answer = box->standardButton(box->defaultButton());
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        }
        QAbstractButton* button = box->button(answer);
        // An answer the box lacks fails the test, but the default button is still clicked so the
        // box does not block the test.
        if (button == nullptr) {
            ADD_FAILURE() << "no such button on the box \"" << box->text().toStdString() << "\"";
            button = box->defaultButton();
        }
        button->click();
    } else if (auto* offer = qobject_cast<CDownloadNewVersion*>(modal);
               offer != nullptr && offer->isVisible()) {
        downloadOffers.push_back(
            offer->findChild<CStaticToHyperlink*>("link_1059")->Address().toString().toStdString());
        offer->reject();
    } else if (auto* directory = qobject_cast<ActiveDirWiz*>(modal);
               directory != nullptr && directory->isVisible() && directory != answeredDirectory_) {
        AnswerDirectory(directory);
    }
}

void ModalAnswerer::AnswerDirectory(ActiveDirWiz* directory) {
    answeredDirectory_ = directory;
    ++directoryQuestions;
    // When no script is queued, the directory wizard is cancelled after the failure is reported.
    DirectoryScript script = CancelDirectory();
    if (directoryScripts_.empty()) {
        ADD_FAILURE() << "the directory pages showed unexpectedly";
    } else {
        script = std::move(directoryScripts_.front());
        directoryScripts_.pop_front();
    }
    // Outside this poll, so that the boxes the script's clicks open are answered too.
    QTimer::singleShot(0, directory, [directory, script] { script(*directory); });
}

// Clears each of the server, user and password fields and types the value key by key, as a user
// would.
void TypeDirectory(ActiveDirWiz& directory, const Tarvik::MAPI::DirectorySettings& typed) {
    for (auto [name, text] :
         {std::pair{"serverEdit_1059", typed.server}, std::pair{"userEdit_1060", typed.user},
          std::pair{"passwordEdit_1061", typed.password}}) {
        auto* edit = directory.findChild<QLineEdit*>(name);
        edit->clear();
        QTest::keyClicks(edit, QString::fromStdString(text));
    }
}

void Connect(ActiveDirWiz& directory, const Tarvik::MAPI::DirectorySettings& typed) {
    TypeDirectory(directory, typed);
    directory.button(QWizard::FinishButton)->click();
}

DirectoryScript ConnectWith(const Tarvik::MAPI::DirectorySettings& typed) {
    // Copies the settings into the script, which first moves from the first page to the connection
    // page.
    return [typed](ActiveDirWiz& directory) {
        directory.button(QWizard::NextButton)->click();
        Connect(directory, typed);
    };
}

DirectoryScript CancelDirectory() {
    return [](ActiveDirWiz& directory) { directory.button(QWizard::CancelButton)->click(); };
}

void MakePst(const std::string& description, const std::filesystem::path& pst) {
    std::filesystem::path json = pst;
    // The description is written beside the PST with a .json extension, and pstgen turns it into
    // the PST; a non-zero exit fails with pstgen's stderr.
    json.replace_extension(".json");
    TestSupport::WriteFile(json, description);
    TestSupport::CommandResult made = TestSupport::RunCommand(
        {(TestSupport::BinaryDir() / "tools/pstgen").string(), json.string(), pst.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

// Builds a single Inbox holding messages "Message 1" to "Message <count>", comma-separated; a
// count of 0 gives an empty array.
std::string InboxDescription(int count) {
    std::string messages;
    for (int i = 1; i <= count; ++i) {
        messages += std::string(i > 1 ? "," : "") + R"({"subject": "Message )" + std::to_string(i) +
                    R"(", "body": "Body", "from": "alice@example.com", "to": ["user@example.com"],)" +
                    R"( "received": "2024-03-01T10:00:00Z"})";
    }
    return R"({"store": {"name": "Wizard"}, "seed": 7, "pad": false, "folders": [{"name": "Inbox", "messages": [)" +
           messages + "]}]}";
}

WizardTest::WizardTest(TestSupport::ReferenceServerOptions options)
    : server(std::move(options)),
      pstPath((scratch / "mailbox.pst").string()),
      params(GetImportParams()),
      settings(scratch / "registry.ini"),
      backend(CreateImportBackend()) {
    std::filesystem::create_directory(scratch / "work");
    // The work directory and the reset parameters are in place before the context and wizard are
    // built from them.
    ResetJob(params, (scratch / "work").string());
    std::filesystem::create_directory(scratch / "program");
    context = std::make_unique<WizardContext>(
        WizardContext{params, settings, *backend, (scratch / "program").string()});
    wizard = std::make_unique<CPSTWizard>(*context);
    wizard->show();
}

WizardTest::~WizardTest() {
    // The wizard goes first, then the log file is closed.
    wizard.reset();
    CloseLogFile();
}

void WizardTest::Type(PageId id, const char* name, const std::string& text) {
    // A missing field is skipped; key clicks send key events, so the edit reacts as it would to
    // typing.
    if (auto* edit = Find<QLineEdit>(id, name)) {
        edit->clear();
        QTest::keyClicks(edit, QString::fromStdString(text));
    }
}

void WizardTest::Check(PageId id, const char* name, bool checked) {
    if (auto* box = Find<QCheckBox>(id, name); box != nullptr && box->isChecked() != checked) {
        // Clicks only when the state differs, 4 pixels from the left and halfway down, where the
        // indicator is.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    }
}

int WizardTest::Next() {
    // A commit page shows the Commit button in place of Next.
    QAbstractButton* next = wizard->currentPage()->isCommitPage() ? wizard->button(QWizard::CommitButton)
                                                                  : wizard->button(QWizard::NextButton);
    EXPECT_TRUE(next->isVisible() && next->isEnabled());
    next->click();
    // Returns the page after the click, which is the same page when validation refused to move on.
    return wizard->currentId();
}

bool WizardTest::WaitForPage(int id, int seconds) {
    return QTest::qWaitFor([&] { return wizard->currentId() == id; }, seconds * 1000);
}

void WizardTest::FillDestination() {
    Type(kDestinationPage, "hostEdit_1010", "127.0.0.1");
    Check(kDestinationPage, "secureCheck_1046", server.Tls());
    Type(kDestinationPage, "portEdit_1011", std::to_string(server.Port()));
    Type(kDestinationPage, "userEdit_1002", "user@example.com");
    Type(kDestinationPage, "passwordEdit_1003", "secret");
}

void WizardTest::FillPage(PageId id) {
    switch (id) {
        case kDestinationPage:
            FillDestination();
            break;
        case kMapiLogonPage:
            Type(kMapiLogonPage, "pstEdit_1049", pstPath);
            break;
        case kItemsOptionsPage:
            Type(kItemsOptionsPage, "oldAddressEdit_1111", "old@example.org");
            break;
        default:
            break;
    }
}

void WizardTest::AdvanceTo(PageId id) {
    while (wizard->currentId() < id) {
        // Fills each page it passes; pages FillPage does not know are left as they are.
        FillPage(static_cast<PageId>(wizard->currentId()));
        int before = wizard->currentId();
        // A page that refuses to move on ends the loop here instead of repeating forever.
        ASSERT_NE(Next(), before) << "the wizard stayed on page " << before;
    }
}

std::vector<ShownMessage> WizardTest::TakeMessages() {
    std::vector<ShownMessage> taken;
    // Swapping empties the answerer's list, so each call returns only the boxes shown since the
    // previous call.
    taken.swap(answerer.messages);
    return taken;
}

}  // namespace Tarvik::Import::Wizard::Test
