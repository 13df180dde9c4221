// tvkimport-wizard: imports one PST file into an account on a Tarvik server, page by page.

#include <QApplication>
#include <memory>
#include <optional>

#include "import/EngineSettings.h"
#include "import/ImportBackend.h"
#include "import/ImportParams.h"
#include "import/InstanceLock.h"
#include "import/Startup.h"
#include "import/wizard/CPSTWizard.h"
#include "import/wizard/ShowMessage.h"
#include "runtime/Log.h"
#include "runtime/SettingsStore.h"
#include "runtime/Text.h"
#include "runtime/WorkDirectory.h"

namespace {

using Tarvik::Import::Wizard::ShowMessage;

constexpr int kNotStarted = 2;

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    LoadTextTable();
    application.setApplicationName(QString::fromStdString(LookupText("INTRO_PAGE_CAPTION")));
    Tarvik::Import::ImportParams& params = Tarvik::Import::GetImportParams();
    try {
        params.workDirectory = PrepareWorkDirectory();
    } catch (const WorkDirectoryError& error) {
        ShowMessage(LookupText("ERR_ERROR"), nullptr, Tarvik::Import::Wizard::kErrorOk, error.what());
        return kNotStarted;
    }
    Tarvik::Import::InstanceLock lock(params.workDirectory);
    if (!lock.Held()) {
        ShowMessage(LookupText("ERR_ERROR"), nullptr, Tarvik::Import::Wizard::kErrorOk,
                    LookupText("ERR_ANOTHER_PROCESS"));
        return kNotStarted;
    }
    Tarvik::Import::ReadEngineSettings(SettingsStore::User(), params);
    if (!Tarvik::Import::SetUpCrashReports(params) &&
        ShowMessage(LookupText("ERR_ERROR"), nullptr, Tarvik::Import::Wizard::kWarningYesNo,
                    LookupText("ERR_DBGHELP_RETR") + LookupText("ERR_DBGHELP_CONTINUE")) !=
            QMessageBox::Yes) {
        return kNotStarted;
    }
    std::unique_ptr<Tarvik::Import::IImportBackend> backend = Tarvik::Import::CreateImportBackend();
    Tarvik::Import::Wizard::WizardContext context{params, SettingsStore::User(), *backend,
                                                  QCoreApplication::applicationDirPath().toStdString()};
    int result = 0;
    {
        Tarvik::Import::Wizard::CPSTWizard wizard(context);
        wizard.show();
        result = application.exec() == 0 && wizard.result() == QDialog::Accepted ? 0 : 1;
    }
    CloseLogFile();
    return result;
}
