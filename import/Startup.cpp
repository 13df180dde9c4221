/*
 * Start-up helpers that share one version record, built on first use. SetUpCrashReports installs
 * the fault guards even when the report directory cannot be configured. NameLogFile records a log
 * path only after OpenNewLogFile has returned one.
 */
#include "import/Startup.h"

#include <ctime>
#include <string>

#include "runtime/CrashReport.h"
#include "runtime/FaultGuard.h"
#include "runtime/Log.h"
#include "runtime/Text.h"

namespace Tarvik::Import {

const ProgramVersion& Version() {
    static const ProgramVersion version{"tvkimport", TVK_VERSION, TVK_VERSION_MAJOR, TVK_VERSION_MINOR};
    return version;
}

bool SetUpCrashReports(const ImportParams& params) {
    std::string program = std::string(Version().name) + " " + Version().text;
    // Configure runs before the guards are installed, but its result only decides the return
    // value.
    bool ready = CrashReports::Configure(params.workDirectory, program);
    FaultGuards::Install(FormatText("ERR_APP_TERM", params.workDirectory));
    return ready;
}

void LogProgramStart() {
    LogLine("%s Version %d.%d\n", Version().name, Version().major, Version().minor);
    LogLine("The PST file is read directly: no mail client or MAPI set-up is needed");
}

bool NameLogFile(ImportParams& params) {
    std::optional<std::string> path =
        OpenNewLogFile(LogFileName(params.workDirectory, params.pstBaseName, time(nullptr)));
    if (!path) {
        return false;
    }
    // Reached only when the log was created, so logFiles never holds a path that failed.
    params.logFiles.push_back(*path);
    return true;
}

}  // namespace Tarvik::Import
