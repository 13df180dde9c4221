#pragma once
// A progress sink in front of another that also writes into the run's report: each attempt, and
// each error and warning with the item it concerns (the item pass's current item). A progress step
// means the scan moves on to the next item, so the item handled before is no longer current.

#include "import/ImportParams.h"
#include "import/console/RunReport.h"
#include "runtime/ImportProgress.h"

namespace Tarvik::Import::Cli {

class ReportingProgress final : public IImportProgress {
  public:
    ReportingProgress(IImportProgress& inner, RunReport& report, ImportParams& params)
        : inner_(inner), report_(report), params_(params) {}

    void BeginAccount(const std::string& accountName) override;
    void ReportError(const std::string& message) override;
    void ReportWarning(const std::string& message) override;
    void SetTotal(int64_t count) override { inner_.SetTotal(count); }
    void Step() override;
    void SetDone(int64_t count) override { inner_.SetDone(count); }
    void Finished() override { inner_.Finished(); }
    void SetStatus(const std::string& text) override { inner_.SetStatus(text); }

  private:
    ItemContext CurrentItem() const;

    IImportProgress& inner_;
    RunReport& report_;
    ImportParams& params_;
};

}  // namespace Tarvik::Import::Cli
