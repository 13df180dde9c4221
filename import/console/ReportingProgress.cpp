/*
 * Forwards every progress call to the inner sink, and before that records attempts, errors and
 * warnings in the report, each problem tagged with the item current in params_.statistics.
 */
#include "import/console/ReportingProgress.h"

#include "import/ImportStatistics.h"

namespace Tarvik::Import::Cli {

void ReportingProgress::BeginAccount(const std::string& accountName) {
    report_.CountAttempt();
    inner_.BeginAccount(accountName);
}

void ReportingProgress::ReportError(const std::string& message) {
    report_.AddProblem(ProblemKind::Error, message, CurrentItem());
    inner_.ReportError(message);
}

void ReportingProgress::ReportWarning(const std::string& message) {
    report_.AddProblem(ProblemKind::Warning, message, CurrentItem());
    inner_.ReportWarning(message);
}

void ReportingProgress::Step() {
    // Clearing the current item on each step keeps a later problem from being attached to an item
    // the scan has already left.
    if (std::shared_ptr<ImportStatistics> statistics = params_.statistics) {
        statistics->currentItem = {};
    }
    inner_.Step();
}

ItemContext ReportingProgress::CurrentItem() const {
    std::shared_ptr<ImportStatistics> statistics = params_.statistics;
    return statistics ? statistics->currentItem : ItemContext{};
}

}  // namespace Tarvik::Import::Cli
