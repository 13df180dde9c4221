#pragma once
// A console run that imports several PST files at once (--jobs N, N > 1). Every file is imported by
// a process of its own (this program again, with --one-file), so that nothing one import keeps for
// the whole process (the MAPI layer's named properties, the job record, the batch clock, the log,
// the dump numbers) is shared with another; each has its own connection, progress log, temporary
// profile and log in the run's work directory. The jobs' settings and accounts are checked here
// first, once per job, and the passwords asked for are handed to the file's process on its standard
// input. The console shows one line per running import and the overall progress, then each file's
// closing text as it ends; the report takes every file's entry; the run fails when any file failed.
// Imports into the same account at once stay correct because a folder or tag that another import
// created meanwhile is looked up instead of created again (FolderTreeReplicator, TagResolver).

#include <string>
#include <vector>

#include "import/ImportParams.h"
#include "import/console/ConfigXMLParser.h"
#include "import/console/Console.h"
#include "import/console/ConsoleRun.h"
#include "import/console/PasswordPrompt.h"

namespace Tarvik::Import::Cli {

class ParallelRun {
  public:
    // `program` is this program's path; `jobFile` the job file as the command line named it.
    ParallelRun(ImportParams& params, ConfigXMLParser& parser, const Console& console, ConsoleRunOptions options,
                int jobs, std::string program, std::string jobFile, PasswordReader readPassword = ReadConsolePassword);

    ConsoleRunResult Run();

  private:
    struct FileImport {
        size_t job = 0;
        std::string path;
        std::string account;
        std::string passwords;  // the answers given for the job's prompts, one a line
    };
    struct Running;

    std::vector<FileImport> CheckJobs(ConsoleRunResult& result);
    bool ImportAll(const std::vector<FileImport>& files, ConsoleRunResult& result);
    Running Start(const FileImport& file, int serial);
    bool ReadOutput(Running& child);
    void Finish(Running& child, ConsoleRunResult& result);
    bool WriteReport();
    void Draw(const std::vector<Running>& running, size_t done, size_t total);

    ImportParams& params_;
    ConfigXMLParser& parser_;
    const Console& console_;
    ConsoleRunOptions options_;
    int jobs_;
    std::string program_;
    std::string jobFile_;
    PasswordReader readPassword_;
    std::optional<RunReport> report_;
    bool terminal_ = false;
    int drawnLines_ = 0;
    std::string lastOverall_;
};

}  // namespace Tarvik::Import::Cli
