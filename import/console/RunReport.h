#pragma once
// The JSON report of a console run (--report FILE.json): one entry per PST file the run took on, in
// the order the run met them, with the PST, the account, start and end times, the attempts, what
// became of its items by kind (seen, imported, skipped, failed), the items an earlier attempt or run
// imported already, the items of kinds not imported, the bytes sent, every error and warning with
// the item it concerns, and the outcome: "imported", "failed" (errors, or not imported at all: a
// file that cannot be opened, say) or "job skipped" (the job's settings or account check failed). The file is replaced atomically (a temporary file beside it, then a rename), so a run that
// is killed leaves the report as it was after the last file that finished.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "import/ImportStatistics.h"
#include "runtime/ImportProgress.h"

namespace Tarvik::Import::Cli {

class RunReport {
  public:
    explicit RunReport(std::string path);

    const std::string& Path() const { return path_; }

    // The import of a file begins (its start time is now).
    void BeginFile(const std::string& pstPath, const std::string& account);
    // Another attempt at the current file starts.
    void CountAttempt();
    void AddProblem(ProblemKind kind, const std::string& message, const ItemContext& item);
    // The current file ends (its end time is now). `statistics`: its last attempt's, if any began.
    void EndFile(const ImportStatistics* statistics, const std::string& outcome);
    // A file of a job that could not run: begun and ended at once.
    void SkipFile(const std::string& pstPath, const std::string& account, const std::string& outcome);

    // Takes the entries of another run's report (a file's own process); false when it cannot be read.
    bool Adopt(const std::string& reportPath);

    // Writes the report as it stands; false with the reason in `error`.
    bool Write(std::string& error) const;

  private:
    nlohmann::ordered_json& Current() { return imports_.back(); }

    std::string path_;
    nlohmann::ordered_json imports_ = nlohmann::ordered_json::array();
};

class Console;

// Writes `report` when the run has one; true when there is none or it was written, otherwise the
// failure is shown on `console` and the answer is false.
bool WriteShowingFailure(const std::optional<RunReport>& report, const Console& console);

}  // namespace Tarvik::Import::Cli
