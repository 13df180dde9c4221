#pragma once
// The console run over the jobs of a job file: for each Import element the job's settings are read
// and its account checked; then each of its PST files is checked (readable, not being written, the
// quota), imported by the import worker under its crash guard with a CmdLineStatus showing progress,
// and its closing text printed. A job whose settings or account check fail is skipped, a file that
// cannot be imported too; the run goes on with the next. At the end the console names the run's log.
// With a shard, only the PST files of that shard are imported (a job without any is passed over,
// its account unchecked); with a report file, the report is written after every file and at the end.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "import/ImportBackend.h"
#include "import/ImportParams.h"
#include "import/console/ConfigXMLParser.h"
#include "import/console/CommandLine.h"
#include "import/console/Console.h"
#include "import/console/ConsoleScreen.h"
#include "import/console/PasswordPrompt.h"
#include "import/console/RunReport.h"
#include "import/console/Shard.h"

namespace Tarvik::Import::Cli {

struct ConsoleRunResult {
    int jobs = 0;
    int jobsSkipped = 0;        // settings unusable or account check failed
    int jobsOfOtherShards = 0;  // no PST file of the job is this run's shard's
    int files = 0;              // PST files of the jobs that ran
    int filesFailed = 0;        // not imported, or imported with errors
    bool reportWritten = true;  // false when the report asked for could not be written
    // Every file of every job imported without errors.
    bool Succeeded() const { return jobs > 0 && jobsSkipped == 0 && filesFailed == 0 && reportWritten; }
};

// Resets `params` and fills it from the parser's current Import element, then checks the account;
// false (shown on the console, logged) when the job cannot run.
// A dry run (params.dryRun) checks no account and asks for no password.
bool PrepareConsoleJob(ImportParams& params, ConfigXMLParser& parser, const Console& console,
                       const PasswordReader& readPassword);

struct ConsoleRunOptions {
    std::optional<Shard> shard;             // import only this shard's files
    std::optional<std::string> reportFile;  // write the run's report there
    std::optional<CommandLine::OneFile> oneFile;  // import only this file of this job
};

// The current job's PST paths that are `shard`'s (all of them without a shard), in document order.
std::vector<std::string> PathsOfShard(const ConfigXMLParser& parser, const std::optional<Shard>& shard);

class ConsoleRun {
  public:
    using ScreenFactory = std::function<std::unique_ptr<ConsoleScreen>()>;

    // `parser` has been validated. The screen factory gives each file's progress display (by
    // default OpenConsoleScreen on the console's output).
    ConsoleRun(ImportParams& params, ConfigXMLParser& parser, IImportBackend& backend, const Console& console,
               PasswordReader readPassword = ReadConsolePassword, ScreenFactory screens = nullptr,
               ConsoleRunOptions options = {});

    ConsoleRunResult Run();

  private:
    bool PrepareJob();
    std::vector<std::string> PathsToImport(size_t index) const;
    // True when the file was imported without errors.
    bool ImportFile(const std::string& path);
    bool OpenAndImport(const std::string& path);
    bool RunWorker();
    void SkipInReport(const std::vector<std::string>& paths);
    bool WriteReport();

    ImportParams& params_;
    ConfigXMLParser& parser_;
    IImportBackend& backend_;
    const Console& console_;
    PasswordReader readPassword_;
    ScreenFactory screens_;
    ConsoleRunOptions options_;
    std::optional<RunReport> report_;
};

}  // namespace Tarvik::Import::Cli
