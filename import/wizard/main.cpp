// tvkimport-wizard: imports one PST file into an account on a Tarvik server, page by page.

#include <QApplication>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "import/EngineSettings.h"
#include "import/ImportBackend.h"
#include "import/ImportParams.h"
#include "import/InstanceLock.h"
#include "import/Startup.h"
#include "import/wizard/CPSTWizard.h"
#include "import/wizard/ShowMessage.h"
#include "import/wizard/UiText.h"
#include "runtime/Log.h"
#include "runtime/SettingsStore.h"
#include "runtime/Text.h"
#include "runtime/WorkDirectory.h"

namespace {

using Tarvik::Import::Wizard::ShowMessage;

// The exit status for every failure before the wizard shows, as kUsage states.
constexpr int kNotStarted = 2;

constexpr const char* kUsage =
    "Usage: tvkimport-wizard\n"
    "       tvkimport-wizard --help | --version\n"
    "\n"
    "Imports one PST or OST file into an account on a Tarvik server, page by page: the file, the server\n"
    "and account, the kinds of items, folders and a start date, the progress, and the errors and\n"
    "warnings at the end.\n"
    "\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "Exit status: 0 when the wizard was finished, 1 when it was cancelled or closed, 2 when it could\n"
    "not start.\n";

// Answered before Qt starts, so that they need no display.
std::optional<int> AnswerInformationOption(int argc, char** argv) {
    // The first --help or --version found wins wherever it stands; any other argument is left to
    // QApplication.
    for (int index = 1; index < argc; ++index) {
        std::string_view argument = argv[index];
        if (argument == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("tvkimport-wizard %s\n", Tarvik::Import::Version().text);
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::optional<int> status = AnswerInformationOption(argc, argv)) {
        return *status;
    }
    QApplication application(argc, argv);
    // The text table is loaded before the first lookup, which is the application name on the next
    // line.
    LoadTextTable();
    application.setApplicationName(Tarvik::Import::Wizard::UiText("INTRO_PAGE_CAPTION"));
    Tarvik::Import::ImportParams& params = Tarvik::Import::GetImportParams();
    try {
        // The work directory comes first because the instance lock is taken in it; a failure here
        // ends the run before any lock is held.
        params.workDirectory = PrepareWorkDirectory();
    } catch (const WorkDirectoryError& error) {
        ShowMessage(LookupText("ERR_ERROR"), nullptr, Tarvik::Import::Wizard::kErrorOk, error.what());
        return kNotStarted;
    }
    // Held for the rest of main; when it is not held, ERR_ANOTHER_PROCESS is shown and the run
    // ends with status 2.
    Tarvik::Import::InstanceLock lock(params.workDirectory);
    if (!lock.Held()) {
        ShowMessage(LookupText("ERR_ERROR"), nullptr, Tarvik::Import::Wizard::kErrorOk,
                    LookupText("ERR_ANOTHER_PROCESS"));
        return kNotStarted;
    }
    Tarvik::Import::ReadEngineSettings(SettingsStore::User(), params);
    // The question is asked only when the set-up fails, and only Yes goes on; any other answer
    // ends with status 2.
    if (!Tarvik::Import::SetUpCrashReports(params) &&
        ShowMessage(LookupText("ERR_ERROR"), nullptr, Tarvik::Import::Wizard::kWarningYesNo,
                    LookupText("ERR_DBGHELP_RETR") + LookupText("ERR_DBGHELP_CONTINUE")) !=
            QMessageBox::Yes) {
        return kNotStarted;
    }
    // The backend outlives the context and the wizard that refer to it, since both are made after
    // it in this scope.
    std::unique_ptr<Tarvik::Import::IImportBackend> backend = Tarvik::Import::CreateImportBackend();
    Tarvik::Import::Wizard::WizardContext context{params, SettingsStore::User(), *backend,
                                                  QCoreApplication::applicationDirPath().toStdString()};
    int result = 0;
    {
        // The wizard is destroyed at the end of this block, before the log file is closed.
        Tarvik::Import::Wizard::CPSTWizard wizard(context);
        wizard.show();
        // Status 0 needs both an event loop that ended with 0 and an accepted wizard; anything
        // else, such as Cancel or closing the window, gives 1.
        result = application.exec() == 0 && wizard.result() == QDialog::Accepted ? 0 : 1;
    }
    CloseLogFile();
    return result;
}
