/*
 * Runs the jobs of a validated job file one after another and tallies the outcome in a
 * ConsoleRunResult. For each Import element, Run reads the job and picks its paths using the shard
 * and one-file filters. It then prepares the job through PrepareConsoleJob, which fills the params
 * and checks the account, and imports each path through ImportFile, OpenAndImport and RunWorker.
 * The shared ImportParams carries each file's path, profile, statistics and progress target to the
 * backend; it is reset for each job, and its statistics for each file.
 */
#include "import/console/ConsoleRun.h"

#include <exception>
#include <optional>

#include "import/WorkerGuard.h"
#include "import/console/AccountCheck.h"
#include "import/console/CmdLineStatus.h"
#include "import/console/ReadableFile.h"
#include "import/console/ReportingProgress.h"
#include "runtime/Log.h"
#include "runtime/Text.h"

namespace Tarvik::Import::Cli {

namespace {

// Divides byte counts for the quota message, so a quota of 2097152 bytes is shown as 2048.
constexpr uint64_t kKibibyte = 1024;

}  // namespace

std::vector<std::string> PathsOfShard(const ConfigXMLParser& parser, const std::optional<Shard>& shard) {
    std::vector<std::string> paths = parser.PstPaths();
    if (shard) {
        std::string account = parser.TargetUserName();
        // The account is read once per call; the shard then decides each (account, path) pair,
        // keeping the document order of PstPaths.
        std::erase_if(paths, [&](const std::string& path) { return !shard->Owns(account, path); });
    }
    return paths;
}

ConsoleRun::ConsoleRun(ImportParams& params, ConfigXMLParser& parser, IImportBackend& backend,
                       const Console& console, PasswordReader readPassword, ScreenFactory screens,
                       ConsoleRunOptions options)
    : params_(params),
      parser_(parser),
      backend_(backend),
      console_(console),
      readPassword_(std::move(readPassword)),
      screens_(std::move(screens)),
      options_(std::move(options)) {
    if (!screens_) {
        int fd = console_.OutFd();
        // The factory is called for each file, so the terminal check in OpenConsoleScreen runs
        // again for every file.
        screens_ = [fd] { return OpenConsoleScreen(fd); };
    }
    if (options_.reportFile) {
        // The report lives for the whole run and collects every file and skipped job.
        report_.emplace(*options_.reportFile);
    }
}

ConsoleRunResult ConsoleRun::Run() {
    ConsoleRunResult result;
    // This counts every Import element, including the ones later skipped or passed over as another
    // shard's.
    result.jobs = static_cast<int>(parser_.ImportCount());
    LogLine("Total accounts to be imported(import node): %d", result.jobs);
    if (params_.dryRun) {
        console_.Print(LookupText("INFO_DRY_RUN") + "\n");
    }
    // An interrupted run starts no further job or file.
    for (size_t index = 0; index < parser_.ImportCount() && !ImportCancelFlag(); ++index) {
        std::string error;
        if (!parser_.ReadImportNode(index, error)) {
            console_.Show(error);
            result.jobsSkipped += 1;
            continue;
        }
        std::vector<std::string> paths = PathsToImport(index);
        // An empty path list means "another shard's job" only when a filter is set. Without a
        // filter, a job with no PST paths is still prepared and checked, then imports nothing.
        if (paths.empty() && (options_.shard || options_.oneFile)) {
            LogLine("%s: no PST file of this shard", parser_.CurrentLabel().c_str());
            result.jobsOfOtherShards += 1;
            continue;
        }
        if (!PrepareJob()) {
            result.jobsSkipped += 1;
            // Files of a job that could not be prepared are still entered in the report, marked as
            // skipped.
            SkipInReport(paths);
            continue;
        }
        for (const std::string& path : paths) {
            if (ImportCancelFlag()) {
                break;
            }
            result.files += 1;
            result.filesFailed += ImportFile(path) ? 0 : 1;
            // WriteReport is evaluated first, so the report is written after every file even when
            // an earlier write failed. Once the flag is false it stays false; for example, writes
            // true, false, true give false.
            result.reportWritten = WriteReport() && result.reportWritten;
        }
    }
    // This final write also covers jobs skipped after the last imported file.
    result.reportWritten = WriteReport() && result.reportWritten;
    if (!params_.logFiles.empty()) {
        console_.Print(FormatText("INFO_SEE_DETAILS", params_.logFiles.front()));
    }
    return result;
}

void ConsoleRun::SkipInReport(const std::vector<std::string>& paths) {
    if (report_) {
        for (const std::string& path : paths) {
            report_->SkipFile(path, parser_.TargetUserName(), "job skipped");
        }
    }
}

// True when there is no report to write or it was written; a failure is shown.
bool ConsoleRun::WriteReport() {
    return WriteShowingFailure(report_, console_);
}

std::vector<std::string> ConsoleRun::PathsToImport(size_t index) const {
    std::vector<std::string> paths = PathsOfShard(parser_, options_.shard);
    if (options_.oneFile) {
        const CommandLine::OneFile& only = *options_.oneFile;
        // For every job except only.job, all paths are removed, so those jobs are counted as other
        // shards' jobs.
        std::erase_if(paths, [&](const std::string& path) { return index != only.job || path != only.path; });
    }
    return paths;
}

bool PrepareConsoleJob(ImportParams& params, ConfigXMLParser& parser, const Console& console,
                       const PasswordReader& readPassword) {
    ResetImportParams(params);
    std::string error;
    // In a dry run, this reader returns empty text, so no password is ever prompted for.
    PasswordReader noPrompt = [](const std::string&) { return std::string(); };
    bool filled = parser.FillImportParams(params, params.dryRun ? noPrompt : readPassword, error);
    if (!filled) {
        // The message reads as path, label and reason, for example "jobs.xml: Import[2]: ...".
        console.Show(parser.Path() + ": " + parser.CurrentLabel() + ": " + error);
    }
    // A dry run stops here, before AccountCheck, so its account is never contacted.
    if (filled && params.dryRun) {
        LogLine("Dry run: the account %s is not checked", params.targetAccount.c_str());
        return true;
    }
    if (!filled || !AccountCheck(params, console).Run()) {
        LogLine("CheckFields failed!!!");
        return false;
    }
    return true;
}

bool ConsoleRun::PrepareJob() {
    return PrepareConsoleJob(params_, parser_, console_, readPassword_);
}

bool ConsoleRun::ImportFile(const std::string& path) {
    // What the report and the closing text tell of this file comes from this file's item pass alone.
    params_.statistics.reset();
    if (report_) {
        report_->BeginFile(path, params_.targetAccount);
    }
    bool imported = OpenAndImport(path);
    if (report_) {
        report_->EndFile(params_.statistics.get(), imported ? "imported" : "failed");
    }
    return imported;
}

bool ConsoleRun::OpenAndImport(const std::string& path) {
    console_.Print("\n" + FormatText("INFO_PROCESSING", path) + "\n");
    LogLine("Processing %s", path.c_str());
    std::string error;
    // Held while the file is imported: a program that locks before writing waits until then.
    std::optional<ReadableFile> file = ReadableFile::Open(path, error);
    if (!file) {
        console_.Show(error + ":" + path);
        if (report_) {
            report_->AddProblem(ProblemKind::Error, error + ":" + path, {});
        }
        return false;
    }
    // A quota left of 0 means no check. A file larger than the remaining quota only produces a
    // warning; the import still goes ahead.
    if (params_.quotaLeft != 0 && file->Size() > params_.quotaLeft) {
        console_.Show(
            FormatText("ERR_QUOTA_MSG2", path, params_.quotaLeft / kKibibyte, file->Size() / kKibibyte));
    }
    // The path is set before CreateTemporaryProfile because that call receives these params.
    params_.SetPstPath(path);
    try {
        if (!backend_.CreateTemporaryProfile(params_)) {
            console_.Show(LookupText("ERR_TEMP_PROFILE_CREATE_FAIL"));
            return false;
        }
        // The temporary profile becomes the profile that the source and the engine read from
        // params.
        params_.profileName = params_.tempProfileName;
        return RunWorker();
    } catch (const std::exception& failure) {
        console_.Show(path + ": " + failure.what());
        return false;
    }
}

bool ConsoleRun::RunWorker() {
    std::unique_ptr<IImportSource> source = backend_.CreateSource(params_);
    std::unique_ptr<IImportEngine> engine = backend_.CreateEngine(params_, *source);
    int32_t errors = 0;
    {
        // The status and the reporting wrapper live only in this block. params_.progress is
        // cleared before they are destroyed, so params never points at a destroyed object.
        CmdLineStatus status(params_, screens_());
        std::optional<ReportingProgress> reporting;
        if (report_) {
            reporting.emplace(status, *report_, params_);
        }
        // When a report exists, progress goes through ReportingProgress, which wraps the status.
        params_.progress = reporting ? static_cast<IImportProgress*>(&*reporting) : &status;
        RunGuardedImportWorker(params_, *source, *engine);
        params_.progress = nullptr;
        errors = status.Errors();
    }
    // A file counts as imported only if the status counted no errors.
    return errors == 0;
}

}  // namespace Tarvik::Import::Cli
