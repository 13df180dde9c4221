#pragma once
// Page 5: the running import. Entering the page (going forward) names the run's log and starts the
// import worker on a thread of its own; the page is the job's progress sink. The worker's calls only
// count and record under the page's lock and post a refresh: widgets are touched on the GUI thread
// alone. The worker's directory question is answered by the directory pages, shown over the wizard
// on the GUI thread. When the job ends the page says how it went and moves on to the completion page,
// or, after a cancel, straight on without a message.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "import/console/ReadableFile.h"
#include "import/wizard/TVKPropertyPage.h"
#include "import/wizard/WizardDirectoryPrompt.h"
#include "runtime/ImportProgress.h"

class QLabel;
class QProgressBar;
class QTreeWidget;

namespace Tarvik::Import::Wizard {

// What the job left out because of the kinds of its items ("Not imported, of kinds this program does
// not import: IPM.StickyNote 2"); empty when nothing was. No error, but the user must not miss it.
std::string LeftOutSummary(const ImportParams& params);

class CPSTStatusPage : public TVKPropertyPage, public IImportProgress {
    Q_OBJECT
  public:
    explicit CPSTStatusPage(WizardContext& context);
    // A worker still running is cancelled and waited for.
    ~CPSTStatusPage() override;

    void initializePage() override;
    // The user never moves on from here; the end of the import does.
    bool isComplete() const override { return false; }

    bool Running() const { return worker_.joinable(); }
    // The sheet's Cancel while the import runs: asks, then sets the cancel flag. The import stops at
    // its next check of the flag.
    void RequestCancel();

    int32_t Errors() const { return errors_; }
    int32_t Warnings() const { return warnings_; }

    void BeginAccount(const std::string& accountName) override;
    void ReportError(const std::string& message) override;
    void ReportWarning(const std::string& message) override;
    void SetTotal(int64_t count) override;
    void Step() override;
    void SetDone(int64_t count) override;
    void Finished() override;
    void SetStatus(const std::string& text) override;

  signals:
    // Posted by the worker's calls; handled on the GUI thread.
    void RefreshRequested();
    void ImportFinished();

  private:
    void StartImport();
    void RunJob();
    void Refresh();
    void EndImport();
    void Record(ProblemKind kind, const std::string& message);
    void PostRefresh();

    QProgressBar* progressBar_;
    QTreeWidget* list_;
    QLabel* overall_;
    QLabel* pstValue_;
    QLabel* serverValue_;
    QLabel* accountValue_;

    WizardDirectoryPrompt directoryPrompt_;
    std::thread worker_;
    std::optional<Tarvik::Import::Cli::ReadableFile> file_;  // held while the file is imported

    std::atomic<int32_t> errors_{0};
    std::atomic<int32_t> warnings_{0};
    std::atomic<int64_t> done_{0};
    std::atomic<int64_t> total_{0};
    std::atomic<bool> refreshPending_{false};
    std::mutex rowLock_;  // account_ and status_
    std::string account_;
    std::string status_;
    std::mutex problemsLock_;  // appends to the job's problem list
};

}  // namespace Tarvik::Import::Wizard
