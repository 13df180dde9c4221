/*
 * Drives one run of the command-line importer. RunTvkImport parses the arguments and settles help,
 * version, usage errors and the hand-off to the wizard; only a run with a job file reaches
 * CommandLineRun. CommandLineRun::Run first calls StartUp, which prepares the work directory,
 * takes the instance lock, names the log and installs the signal and terminal handlers. It then
 * calls RunJobFile, which loads and validates the job file and passes it to a single or a parallel
 * console run. The lock lives in Run's scope, so it is held through the import, the pause and the
 * closing of the log.
 */
#include "import/console/CommandLineApp.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include "import/EngineSettings.h"
#include "import/ImportParams.h"
#include "import/InstanceLock.h"
#include "import/Startup.h"
#include "import/console/CommandLine.h"
#include "import/console/ConfigXMLParser.h"
#include "import/console/ConsoleRun.h"
#include "import/console/ParallelRun.h"
#include "import/console/PrivateProfileStore.h"
#include "import/console/Interruption.h"
#include "import/console/TerminalRestore.h"
#include "runtime/Log.h"
#include "runtime/SettingsStore.h"
#include "runtime/Text.h"
#include "runtime/WorkDirectory.h"

namespace Tarvik::Import::Cli {

namespace {

namespace fs = std::filesystem;

bool HasDisplay() {
    // A variable that is set but empty counts as no display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

// Replaces this process by the wizard: beside this program, in the build tree's layout, or on the
// PATH. Returns only when it could not be started.
void StartWizard() {
    std::error_code error;
    // /proc/self/exe gives the real program path even when it was started through a link or by a
    // relative name; when it cannot be read, only the PATH search is tried.
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        for (fs::path candidate : {self.parent_path() / "tvkimport-wizard",
                                   self.parent_path().parent_path() / "wizard" / "tvkimport-wizard"}) {
            if (access(candidate.c_str(), X_OK) == 0) {
                // execl returns only when it fails, and the loop then tries the next candidate.
                execl(candidate.c_str(), candidate.c_str(), static_cast<char*>(nullptr));
            }
        }
    }
    execlp("tvkimport-wizard", "tvkimport-wizard", static_cast<char*>(nullptr));
}

// Waits for Enter, so that a window opened only for this run does not vanish with its messages;
// only when someone is at the terminal.
void Pause(bool pause, const Console& console) {
    // Both ends must be terminals: with input or output redirected, nobody could see the prompt or
    // answer it.
    if (!pause || !isatty(STDIN_FILENO) || !isatty(console.OutFd())) {
        return;
    }
    console.Print(LookupText("INFO_PRESS_ENTER"));
    char byte = 0;
    // Reads one byte at a time until a newline, end of input or a read error, so a closed stdin
    // ends the wait.
    while (read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n') {
    }
}

bool IsReservedName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the base name counts, in any case: "/tmp/config.XML" is refused, "/tmp/Config.xml.bak"
    // is not.
    return strcasecmp(name.c_str(), "CONFIG.XML") == 0;
}

std::string SelfPath() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string("tvkimport") : self.string();
}

std::string CurrentDirectory() {
    std::error_code error;
    fs::path current = fs::current_path(error);
    return error ? std::string(".") : current.string();
}

class CommandLineRun {
  public:
    CommandLineRun(const CommandLine& line, const std::vector<std::string>& arguments, IImportBackend& backend,
                   const Console& console)
        : line_(line), arguments_(arguments), backend_(backend), console_(console), params_(GetImportParams()) {}

    int Run() {
        std::optional<InstanceLock> lock;
        // When StartUp refuses, it has already shown why, and the pause and the closing steps
        // below are skipped.
        if (!StartUp(lock)) {
            return kExitNotStarted;
        }
        int status = RunJobFile();
        // The pause happens whatever the result, so failure messages also stay on screen.
        Pause(line_.pause, console_);
        CloseLogFile();
        RemovePrivateProfileStore();
        return status;
    }

  private:
    bool StartUp(std::optional<InstanceLock>& lock) {
        try {
            // Shards run side by side: each has its own lock, log and progress logs.
            params_.workDirectory = PrepareWorkDirectory(
                line_.shard ? line_.shard->WorkDirectory(WorkDirectoryPath()) : WorkDirectoryPath());
        } catch (const WorkDirectoryError& error) {
            console_.Show(error.what());
            return false;
        }
        if (line_.shard || line_.oneFile) {
            // Shard and one-file runs get a profile store tied to their work directory and
            // arguments; Run removes it after the pause.
            UsePrivateProfileStore(params_.workDirectory, arguments_);
        }
        // Before the log is opened: a second copy must not truncate the running copy's log. A file's
        // own process works under the lock of the run that started it, and names its log after the file.
        if (line_.oneFile) {
            params_.SetPstPath(line_.oneFile->path);
        } else {
            lock.emplace(params_.workDirectory);
        }
        // lock stays empty in a one-file run, so only a lock that was actually attempted can
        // refuse the run.
        if (lock && !lock->Held()) {
            console_.Show(LookupText("ERR_ANOTHER_PROCESS"));
            return false;
        }
        params_.commandLineMode = true;
        params_.dryRun = line_.dryRun;
        params_.verify = line_.verify;
        // A log that cannot be named is reported with errno's text, but the run goes on.
        if (!NameLogFile(params_)) {
            console_.Show(LogFileName(params_.workDirectory, "", time(nullptr)) + ": " + strerror(errno));
        }
        params_.startDirectory = CurrentDirectory();
        LogProgramStart();
        ReadEngineSettings(SettingsStore::User(), params_);
        // Kept for RunJobFile, which can only refuse or warn once the job file says whether core
        // dumps may be ignored.
        crashReportsReady_ = SetUpCrashReports(params_);
        TerminalRestore::Install();
        Interruption::Install();
        return true;
    }

    int RunJobFile() {
        // RunTvkImport builds CommandLineRun only when a job file was given, so this dereference
        // has a value.
        const std::string& path = *line_.jobFile;
        LogLine("Checking for whether the XML is Config.xml. XML Path : %s", path.c_str());
        if (IsReservedName(path)) {
            LogLine("File name is Config.xml which is a special file reserved for registry configuration.");
            console_.Show(LookupText("ERR_CONFIGXML"));
            return kExitNotStarted;
        }
        ConfigXMLParser parser(path, params_.startDirectory);
        if (parser.Path() != path) {
            // The user must know that another file than the one named runs.
            console_.Show(FormatText("INFO_JOBFILE_FALLBACK", path, parser.Path()));
        }
        // Validate runs before the crash-report check because IgnoreCoreDump reads the Options of
        // the Import element that Validate examined last, or the one it stopped at.
        std::string error = parser.Validate();
        // Without crash reports the run continues only when the job file allows ignoring core
        // dumps; otherwise it stops before any validation error is shown.
        if (!crashReportsReady_ && !parser.IgnoreCoreDump()) {
            console_.Show(LookupText("ERR_DBGHELP_NOCONTINUE") + LookupText("INFO_EXITING"));
            return kExitNotStarted;
        }
        if (!error.empty()) {
            LogLine("Unable to process configuration XML file.\nExiting\n");
            console_.Show(LookupText("ERR_INIT_IMPORTPARMS") + parser.Path() + ": " + error + "\n" +
                          LookupText("INFO_EXITING"));
            return kExitNotStarted;
        }
        if (!crashReportsReady_) {
            console_.Show(LookupText("ERR_DBGHELP_RETR"));
        }
        if (line_.shard) {
            console_.Print(
                FormatText("INFO_SHARD", line_.shard->index, line_.shard->count, params_.workDirectory) + "\n");
        }
        // With more than one job, ParallelRun gets this program's path and the path actually
        // loaded, which may be the fallback; a one-file process always imports by itself.
        ConsoleRunOptions options{.shard = line_.shard, .reportFile = line_.reportFile, .oneFile = line_.oneFile};
        ConsoleRunResult result =
            line_.jobs > 1 && !line_.oneFile
                ? ParallelRun(params_, parser, console_, options, line_.jobs, SelfPath(), parser.Path()).Run()
                : ConsoleRun(params_, parser, backend_, console_, ReadConsolePassword, nullptr, options).Run();
        // An interruption outranks the import's own result: Ctrl-C gives 130 whatever happened to
        // the files.
        if (int signal = Interruption::Signal(); signal != 0) {
            LogLine("Import interrupted by signal %d", signal);
            return Interruption::ExitStatus(signal);
        }
        return result.Succeeded() ? kExitImported : kExitImportFailed;
    }

    const CommandLine& line_;
    const std::vector<std::string>& arguments_;
    IImportBackend& backend_;
    const Console& console_;
    ImportParams& params_;
    bool crashReportsReady_ = false;
};

}  // namespace

int RunTvkImport(const std::vector<std::string>& arguments, IImportBackend& backend, const Console& console) {
    LoadTextTable();
    CommandLine line = ParseCommandLine(arguments);
    // Help and version are checked before argument errors, so "--help --bogus" prints the usage
    // and exits with 0.
    if (line.help) {
        console.Print(LookupText("INFO_USAGE") + LookupText("INFO_USAGE_SCALE"));
        return kExitImported;
    }
    if (line.version) {
        console.Print(std::string(Version().name) + " " + Version().text + "\n");
        return kExitImported;
    }
    if (line.unknownSwitch || line.extraArgument || line.invalidValue) {
        // Among the errors an unknown switch is shown first, then a bad value, then an extra
        // argument.
        console.Show(line.unknownSwitch   ? FormatText("ERR_UNKNOWN_OPTION", *line.unknownSwitch)
                     : line.invalidValue ? *line.invalidValue
                                         : FormatText("ERR_EXTRA_ARGUMENT", *line.extraArgument));
        console.Show(LookupText("INFO_USAGE") + LookupText("INFO_USAGE_SCALE"));
        return kExitNotStarted;
    }
    if (!line.jobFile) {
        if (HasDisplay()) {
            // StartWizard returns only when no wizard could be started; the usage is then shown as
            // if there were no display.
            StartWizard();
        }
        console.Show(LookupText("INFO_USAGE") + LookupText("INFO_USAGE_SCALE"));
        return kExitNotStarted;
    }
    return CommandLineRun(line, arguments, backend, console).Run();
}

}  // namespace Tarvik::Import::Cli
