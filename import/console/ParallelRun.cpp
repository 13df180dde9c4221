/*
 * Imports each file of a run in a child process of this program and gathers their output on the
 * console. Run first calls CheckJobs, which reads each import node, prepares the job once at the
 * console and records the passwords typed for it. It then hands the file list to ImportAll.
 * ImportAll keeps up to jobs_ children alive: Start forks and execs each child with --one-file and
 * feeds it its passwords, ReadOutput splits the child's output into progress lines and closing
 * text, and Finish reaps the child, merges its report and prints that text. Draw repaints the live
 * block; drawnLines_ must always match the block last printed.
 */
#include "import/console/ParallelRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "import/console/CommandLineApp.h"
#include "import/console/Interruption.h"
#include "runtime/Log.h"
#include "runtime/Text.h"

namespace Tarvik::Import::Cli {

namespace {

// Bounds each poll wait, so the cancel flag is checked again and the display redrawn within 200 ms
// even when no child prints anything.
constexpr int kPollMilliseconds = 200;

// Progress lines show only the file name: "/data/a/mail.pst" gives "mail.pst".
std::string BaseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Writes what the child is to read and closes the pipe, so that it never waits for more.
void Feed(int fd, const std::string& text) {
    WriteFully(fd, text);
    close(fd);
}

}  // namespace

// The state of one child from Start until Finish reaps it; pid stays -1 when the child could not
// be started, and output is the read end of its combined stdout and stderr pipe.
struct ParallelRun::Running {
    FileImport file;
    pid_t pid = -1;
    int output = -1;          // the child's standard output and error
    std::string pending;      // a line not yet complete
    std::string progress;     // its last progress line
    std::string closingText;  // everything else it printed
    std::string reportPath;   // its own report, taken into the run's
};

// terminal_ picks the display mode for the whole run: on a terminal Draw repaints a block in
// place, otherwise progress is printed as new lines, and only when it changes.
ParallelRun::ParallelRun(ImportParams& params, ConfigXMLParser& parser, const Console& console,
                         ConsoleRunOptions options, int jobs, std::string program, std::string jobFile,
                         PasswordReader readPassword)
    : params_(params),
      parser_(parser),
      console_(console),
      options_(std::move(options)),
      jobs_(jobs),
      program_(std::move(program)),
      jobFile_(std::move(jobFile)),
      readPassword_(std::move(readPassword)),
      terminal_(isatty(console.OutFd()) != 0) {
    // The run's own report exists only when a report file was given; every later step checks
    // report_ before using it.
    if (options_.reportFile) {
        report_.emplace(*options_.reportFile);
    }
}

// result.jobs counts every import node, including jobs later skipped or left to other shards.
ConsoleRunResult ParallelRun::Run() {
    ConsoleRunResult result;
    result.jobs = static_cast<int>(parser_.ImportCount());
    LogLine("Total accounts to be imported(import node): %d", result.jobs);
    std::vector<FileImport> files = CheckJobs(result);
    result.files = static_cast<int>(files.size());
    bool reportWritten = ImportAll(files, result);
    // A single failed report write, during the imports or this final one, makes reportWritten
    // false for the whole run.
    result.reportWritten = WriteReport() && reportWritten;
    if (!params_.logFiles.empty()) {
        console_.Print(FormatText("INFO_SEE_DETAILS", params_.logFiles.front()));
    }
    return result;
}

// Checks every job that has files to import, once, and lists its files with the passwords given.
std::vector<ParallelRun::FileImport> ParallelRun::CheckJobs(ConsoleRunResult& result) {
    std::vector<FileImport> files;
    // The cancel flag stops the checking of further jobs; files already listed are still returned,
    // but ImportAll starts none of them once the flag is set.
    for (size_t index = 0; index < parser_.ImportCount() && !ImportCancelFlag(); ++index) {
        std::string error;
        if (!parser_.ReadImportNode(index, error)) {
            console_.Show(error);
            result.jobsSkipped += 1;
            continue;
        }
        // With a shard set, a job that has none of its files in that shard is counted for another
        // shard and not checked here; without a shard, a job with no files still goes through
        // PrepareConsoleJob.
        std::vector<std::string> paths = PathsOfShard(parser_, options_.shard);
        if (paths.empty() && options_.shard) {
            result.jobsOfOtherShards += 1;
            continue;
        }
        // Wraps the reader so that each answer is also recorded, one per line, in the order the
        // prompts came; Start feeds this text to the child on its standard input.
        std::string passwords;
        PasswordReader recording = [&](const std::string& prompt) {
            std::string answer = readPassword_(prompt);
            passwords += answer + "\n";
            return answer;
        };
        // When a job fails preparation, each of its files gets a "job skipped" entry, so the
        // report still lists them.
        if (!PrepareConsoleJob(params_, parser_, console_, recording)) {
            result.jobsSkipped += 1;
            for (const std::string& path : paths) {
                if (report_) {
                    report_->SkipFile(path, parser_.TargetUserName(), "job skipped");
                }
            }
            continue;
        }
        for (const std::string& path : paths) {
            // The account is read from params_ after PrepareConsoleJob returns for this job.
            files.push_back({index, path, params_.targetAccount, passwords});
        }
    }
    return files;
}

// Runs the files' imports, at most jobs_ at once; false when the report could not be written.
bool ParallelRun::ImportAll(const std::vector<FileImport>& files, ConsoleRunResult& result) {
    std::vector<Running> running;
    size_t next = 0;
    size_t done = 0;
    bool forwarded = false;
    bool reportWritten = true;
    // Runs until every file has been started or dropped and every started child has been reaped; a
    // cancel sets next to the end, so only the running children remain.
    while (next < files.size() || !running.empty()) {
        // Fills free slots up to jobs_: with jobs_ = 3 and 5 files, files 0 to 2 start first, and
        // each later file starts only after a child ends.
        while (next < files.size() && static_cast<int>(running.size()) < jobs_ && !ImportCancelFlag()) {
            running.push_back(Start(files[next], static_cast<int>(next)));
            next += 1;
            // A child that never started is finished at once: it counts as failed, gets its report
            // entry and frees its slot.
            if (running.back().pid < 0) {
                Finish(running.back(), result);
                reportWritten = WriteReport() && reportWritten;
                running.pop_back();
                done += 1;
            }
        }
        if (ImportCancelFlag()) {
            // Dropping the unstarted files lets the outer loop end as soon as the running children
            // end.
            next = files.size();
            // A terminal's Ctrl-C reaches every process of the group; a SIGTERM only this one.
            if (!forwarded && Interruption::Signal() == SIGTERM) {
                for (const Running& child : running) {
                    kill(child.pid, SIGTERM);
                }
                // forwarded makes sure SIGTERM is passed to the children only once, however many
                // rounds the children take to end.
                forwarded = true;
            }
        }
        // polled[i] belongs to running[i]; this is how a ready descriptor is mapped back to its
        // child below.
        std::vector<pollfd> polled;
        for (const Running& child : running) {
            polled.push_back({child.output, POLLIN, 0});
        }
        // A poll interrupted by a signal is not treated as an error; the round goes on.
        if (poll(polled.data(), polled.size(), kPollMilliseconds) < 0 && errno != EINTR) {
            break;
        }
        std::vector<size_t> ended;
        for (size_t i = 0; i < polled.size(); ++i) {
            // POLLHUP and POLLERR lead to a read as well, so the read that returns 0, or fails,
            // marks the child as ended.
            if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !ReadOutput(running[i])) {
                ended.push_back(i);
            }
        }
        // Ended children are erased from the back, so the indices still waiting to be erased stay
        // valid.
        for (auto i = ended.rbegin(); i != ended.rend(); ++i) {
            Finish(running[*i], result);
            reportWritten = WriteReport() && reportWritten;
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(*i));
            done += 1;
        }
        Draw(running, done, files.size());
    }
    return reportWritten;
}

ParallelRun::Running ParallelRun::Start(const FileImport& file, int serial) {
    Running child;
    child.file = file;
    // serial is the file's index; together with the process id it gives each child its own report
    // path, for example report-4242-7.json.
    child.reportPath = params_.workDirectory + "/report-" + std::to_string(getpid()) + "-" + std::to_string(serial) + ".json";
    int output[2];
    int input[2];
    // O_CLOEXEC keeps these pipes out of every child started later; dup2 clears the flag on the
    // copies at 0, 1 and 2, so only those copies survive the child's exec.
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(input, O_CLOEXEC) != 0) {
        child.closingText = FormatText("ERR_IMPORT_START", file.path, std::string(strerror(errno))) + "\n";
        return child;
    }
    // The job index and the path form one argument, for example "2:/data/mail.pst" for the third
    // job.
    std::vector<std::string> arguments = {program_, "-NoPause", "--one-file", std::to_string(file.job) + ":" + file.path};
    if (params_.dryRun) {
        arguments.push_back("--dry-run");
    }
    if (params_.verify) {
        arguments.push_back("--verify");
    }
    if (report_) {
        arguments.insert(arguments.end(), {"--report", child.reportPath});
    }
    arguments.push_back(jobFile_);
    // argv points into arguments, which must stay alive until execv is called.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    child.pid = fork();
    if (child.pid == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        // The file's process works in this run's work directory (its shard's, say).
        setenv("TVKIMPORT_WORKDIR", params_.workDirectory.c_str(), 1);
        execv(program_.c_str(), argv.data());
        // _exit keeps the child from running the parent's exit handlers or flushing its stdio
        // buffers; kExitNotStarted is the status Finish then sees.
        _exit(kExitNotStarted);
    }
    // The parent closes the ends the child uses; if it kept output[1] open, its reads would never
    // see end of file after the child exits.
    close(output[1]);
    close(input[0]);
    if (child.pid < 0) {
        child.closingText = FormatText("ERR_IMPORT_START", file.path, std::string(strerror(errno))) + "\n";
        close(output[0]);
        close(input[1]);
        return child;
    }
    // Feed closes the pipe after the last answer, so the child's reads reach end of input instead
    // of waiting for more.
    Feed(input[1], file.passwords);
    child.output = output[0];
    LogLine("Importing %s into %s in process %d", file.path.c_str(), file.account.c_str(), static_cast<int>(child.pid));
    return child;
}

// Takes what the child printed: its progress lines, and the rest for when it ends. False at its end.
bool ParallelRun::ReadOutput(Running& child) {
    char buffer[4096];
    ssize_t count = read(child.output, buffer, sizeof buffer);
    // EINTR or EAGAIN keep the child running; any other read error is taken as its end, like end
    // of file.
    if (count < 0) {
        return errno == EINTR || errno == EAGAIN;
    }
    if (count == 0) {
        return false;
    }
    child.pending.append(buffer, static_cast<size_t>(count));
    // Only complete lines are handled here; a partial tail waits in pending, and Finish prints it
    // if the child ends without a final newline.
    for (size_t end; (end = child.pending.find('\n')) != std::string::npos;) {
        std::string line = child.pending.substr(0, end);
        child.pending.erase(0, end + 1);
        // Lines that start with the overall-progress text are progress; a repeat of the last one
        // is dropped, so without a terminal each change is printed once, prefixed with the file
        // name and account.
        if (!line.starts_with(LookupText("INFO_OVERALL_PROGRESS"))) {
            child.closingText += line + "\n";
        } else if (line != child.progress) {
            child.progress = line;
            if (!terminal_) {
                console_.Print(BaseName(child.file.path) + " (" + child.file.account + "): " + line + "\n");
            }
        }
    }
    return true;
}

bool ParallelRun::WriteReport() {
    return WriteShowingFailure(report_, console_);
}

void ParallelRun::Finish(Running& child, ConsoleRunResult& result) {
    // status stays -1 for a child that never started; WIFEXITED is false for -1, so that child
    // counts as failed.
    int status = -1;
    if (child.pid > 0) {
        close(child.output);
        // waitpid is retried after a signal interrupts it, so the child does not stay unreaped.
        while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    bool imported = WIFEXITED(status) && WEXITSTATUS(status) == kExitImported;
    LogLine("Import of %s ended (status %d)", child.file.path.c_str(), status);
    result.filesFailed += imported ? 0 : 1;
    // The child's report is merged into this run's report; when it is missing or has no entry, the
    // file gets a "failed" entry instead. The child's report file is removed in both cases.
    if (report_) {
        if (!report_->Adopt(child.reportPath)) {
            report_->SkipFile(child.file.path, child.file.account, "failed");
        }
        unlink(child.reportPath.c_str());
    }
    // Draw with total 0 only erases the live block, so the closing text follows the earlier output
    // and the next Draw repaints the block below it.
    Draw({}, 0, 0);
    console_.Print(child.closingText + child.pending);
}

// One line per running import and the overall progress; on a terminal the block is redrawn in place.
void ParallelRun::Draw(const std::vector<Running>& running, size_t done, size_t total) {
    std::string block;
    if (terminal_ && drawnLines_ > 0) {
        // Moves the cursor up over the block drawn last time and clears to the end of the screen;
        // for example "\x1b[3A\x1b[J" after two child lines and the overall line.
        block += "\x1b[" + std::to_string(drawnLines_) + "A\x1b[J";
    }
    // drawnLines_ is reset before the new block is counted, so it matches the block printed by
    // this call.
    drawnLines_ = 0;
    if (total == 0) {
        console_.Print(block);
        return;
    }
    std::string overall = FormatText("INFO_FILES_PROGRESS", static_cast<int>(done), static_cast<int>(total),
                                     static_cast<int>(running.size())) +
                          "\n";
    // Without a terminal nothing can be redrawn, so only the overall line is printed, and only
    // when it differs from the last one.
    if (!terminal_) {
        if (overall != lastOverall_) {
            lastOverall_ = overall;
            console_.Print(overall);
        }
        return;
    }
    for (const Running& child : running) {
        block += BaseName(child.file.path) + " (" + child.file.account + "): " + child.progress + "\n";
        drawnLines_ += 1;
    }
    block += overall;
    drawnLines_ += 1;
    console_.Print(block);
}

}  // namespace Tarvik::Import::Cli
