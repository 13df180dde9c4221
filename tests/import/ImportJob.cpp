/*
 * Runs a whole import from test options. It resets the global import parameters and fills them
 * from the options. It then makes a temporary MAPI profile, builds the source and engine from the
 * backend, and hands both to ImportWorker.
 */
#include "tests/import/ImportJob.h"

#include "import/ImportParams.h"
#include "import/ImportWorker.h"
#include "import/MapiImportBackend.h"
#include "import/Startup.h"
#include "runtime/Log.h"
#include "runtime/Text.h"

namespace Tarvik::Import {

namespace EngineTest {

bool RunImportJob(const JobOptions& options, IImportProgress& progress) {
    LoadTextTable(TextLanguage::Default);
    ImportParams& params = GetImportParams();
    ResetImportParams(params);
    params.SetPstPath(options.pstPath);
    params.serverName = options.host;
    params.port = options.port;
    params.authAccount = options.account;
    params.targetAccount = options.account;
    params.password = options.password;
    params.workDirectory = options.workDirectory;
    params.ignorePreviouslyImported = options.resume;
    params.importDeletedItems = options.importDeletedItems;
    params.importJunk = options.importJunk;
    params.progress = &progress;
    // An already open log file is kept; one is named from the parameters only when none is set.
    if (LogFilePath().empty()) {
        NameLogFile(params);
    }
    std::unique_ptr<IImportBackend> backend = CreateMapiImportBackend();
    // If the temporary profile cannot be made, false is returned before anything is imported.
    if (!backend->CreateTemporaryProfile(params)) {
        return false;
    }
    // The temporary profile becomes the active one before the source and engine are created from
    // the parameters.
    params.profileName = params.tempProfileName;
    std::unique_ptr<IImportSource> source = backend->CreateSource(params);
    std::unique_ptr<IImportEngine> engine = backend->CreateEngine(params, *source);
    ImportWorker(params, *source, *engine);
    // Clears the pointer so the global parameters do not keep the caller's progress sink past this
    // call.
    params.progress = nullptr;
    return true;
}

}  // namespace EngineTest

}  // namespace Tarvik::Import
