/*
 * Console progress sink for an import. The counts of done items, errors and warnings are redrawn
 * on a ConsoleScreen as events arrive, and every problem is also appended to the job's problem
 * list. Screen drawing and done/total are guarded by screenLock_, and the problem list by
 * problemsLock_. The error and warning counts are atomics read without a lock. Finished builds a
 * closing summary that the destructor hands to the screen.
 */
#include "import/console/CmdLineStatus.h"

#include <fmt/printf.h>

#include <algorithm>

#include "import/ImportStatistics.h"
#include "runtime/Log.h"
#include "runtime/Text.h"

namespace Tarvik::Import::Cli {

namespace {

// Enough to see what went wrong; the log holds every one.
constexpr size_t kProblemsShown = 20;

}  // namespace

CmdLineStatus::CmdLineStatus(ImportParams& params, std::unique_ptr<ConsoleScreen> screen)
    : params_(params), screen_(std::move(screen)) {}

CmdLineStatus::~CmdLineStatus() {
    // closingText_ is still empty when Finished was never called.
    std::lock_guard lock(screenLock_);
    screen_->Close(closingText_);
}

// Example: 3 of 8 gives 37. A total of 0 or less counts as 100, and a done count above the total
// is clamped to 100.
int CmdLineStatus::Percent(int64_t done, int64_t total) {
    if (total <= 0) {
        return 100;
    }
    return static_cast<int>(std::clamp<int64_t>(done * 100 / total, 0, 100));
}

void CmdLineStatus::BeginAccount(const std::string&) {
    errors_ = 0;
    warnings_ = 0;
    {
        // The job list keeps the problems of earlier files too; this file's closing text lists its own.
        std::lock_guard lock(problemsLock_);
        firstProblem_ = params_.problems.size();
    }
    std::lock_guard lock(screenLock_);
    // Each account starts its own bar with both done and total at zero.
    done_ = total_ = 0;
    screen_->RemoveBar();
    DrawProgress();
    DrawCount(ScreenLine::Errors);
    DrawCount(ScreenLine::Warnings);
}

void CmdLineStatus::ReportError(const std::string& message) {
    // The counter is atomic, so it is raised before the lock is taken; the redraw then reads it.
    ++errors_;
    {
        std::lock_guard lock(screenLock_);
        DrawCount(ScreenLine::Errors);
    }
    Record(ProblemKind::Error, message);
}

void CmdLineStatus::ReportWarning(const std::string& message) {
    ++warnings_;
    {
        std::lock_guard lock(screenLock_);
        DrawCount(ScreenLine::Warnings);
    }
    Record(ProblemKind::Warning, message);
}

void CmdLineStatus::SetTotal(int64_t count) {
    std::lock_guard lock(screenLock_);
    total_ = count;
}

void CmdLineStatus::Step() {
    std::lock_guard lock(screenLock_);
    ++done_;
    DrawProgress();
}

void CmdLineStatus::SetDone(int64_t count) {
    std::lock_guard lock(screenLock_);
    done_ = count;
    DrawProgress();
}

void CmdLineStatus::Finished() {
    // Read once, so that the choice of text and the numbers shown agree even if another thread
    // reports more.
    int32_t errors = errors_;
    int32_t warnings = warnings_;
    std::string text = FormatText(errors != 0 || warnings != 0 ? "INFO_ERR_WARN" : "INFO_IMPORT_COMPLETED",
                                  errors, warnings);
    // statistics is held as a shared_ptr copy, so it stays alive while the lines are built.
    if (std::shared_ptr<ImportStatistics> statistics = params_.statistics) {
        text += KindLines(*statistics);
    }
    text += ProblemLines();
    LogLine("\n%s", text.c_str());
    std::lock_guard lock(screenLock_);
    closingText_ = text;
}

// What became of the items, kind by kind. Items left out because of their kind are no error, but
// the user must not miss them.
std::string CmdLineStatus::KindLines(const ImportStatistics& statistics) {
    static constexpr const char* kKindKeys[kCountedKinds] = {"INFO_KIND_MAIL", "INFO_KIND_CONTACT", "INFO_KIND_LIST",
                                                             "INFO_KIND_APPOINTMENT", "INFO_KIND_TASK"};
    std::string lines;
    for (size_t index = 0; index < kCountedKinds; ++index) {
        const KindCounts& counts = statistics.byKind[index];
        // A kind with nothing seen, imported or failed gets no line.
        if (counts.seen != 0 || counts.imported != 0 || counts.failed != 0) {
            lines += FormatText("INFO_KIND_COUNTS", LookupText(kKindKeys[index]), counts.seen, counts.imported,
                                counts.Skipped(), counts.failed) +
                     "\n";
        }
    }
    if (statistics.previouslyImported != 0) {
        lines += FormatText("INFO_PREVIOUSLY_IMPORTED", statistics.previouslyImported) + "\n";
    }
    if (!statistics.itemsLeftOut.empty()) {
        lines += FormatText("INFO_ITEMS_LEFT_OUT", LeftOutText(statistics)) + "\n";
    }
    return lines;
}

// What the errors and warnings of the job were, not only how many: which item, which folder.
std::string CmdLineStatus::ProblemLines() {
    std::lock_guard lock(problemsLock_);
    std::string lines;
    // firstProblem_ is clamped in case the list is now shorter than when the account began. With
    // 25 new problems, 20 are listed and one line says 5 more.
    size_t count = params_.problems.size() - std::min(firstProblem_, params_.problems.size());
    size_t shown = std::min(count, kProblemsShown);
    for (size_t i = 0; i < shown; ++i) {
        const ProblemRecord& problem = params_.problems[firstProblem_ + i];
        lines +=
            FormatText(problem.kind == ProblemKind::Error ? "INFO_PROBLEM_ERROR" : "INFO_PROBLEM_WARNING",
                       problem.message) +
            "\n";
    }
    if (count > shown) {
        lines += FormatText("INFO_MORE_PROBLEMS", static_cast<int>(count - shown)) + "\n";
    }
    return lines;
}

void CmdLineStatus::SetStatus(const std::string& text) {
    // Status text goes only to the log; the screen does not show it.
    LogLine("%s", text.c_str());
}

void CmdLineStatus::DrawProgress() {
    int percent = Percent(done_, total_);
    screen_->ShowProgress(percent, LookupText("INFO_OVERALL_PROGRESS") +
                                       fmt::sprintf("%6d of %6d (%3d%c)", done_, total_, percent, '%'));
}

void CmdLineStatus::DrawCount(ScreenLine which) {
    bool errors = which == ScreenLine::Errors;
    screen_->ShowLine(which, LookupText(errors ? "INFO_TOTAL_ERRORS" : "INFO_TOTAL_WARNINGS") +
                                 fmt::sprintf("%3d", errors ? errors_.load() : warnings_.load()));
}

void CmdLineStatus::Record(ProblemKind kind, const std::string& message) {
    std::lock_guard lock(problemsLock_);
    // Done under problemsLock_, so ProblemLines never reads the list while a worker appends to it.
    params_.problems.push_back({kind, "", message});
}

}  // namespace Tarvik::Import::Cli
