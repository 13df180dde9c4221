/*
 * Implements the test backend that the console run drives in place of the real source and engine.
 * CreateTemporaryProfile gives each call a numbered profile name, CreateSource returns a source
 * that only records deleted profiles, and CreateEngine returns an engine that records each attempt
 * and then walks the plan's items. The source and engine keep references to the backend's plan and
 * to its public imports and deletedProfiles vectors, so the backend must outlive both. Each item
 * runs under its own GuardItem, so a fault there becomes a warning and the loop goes on. A job
 * fault is raised before the loop, outside every item guard.
 */
#include "tests/import/console/FakeBackend.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "runtime/FaultGuard.h"
#include "runtime/Log.h"
#include "runtime/Text.h"

namespace Tarvik::Import::Cli {

namespace {

class FakeSource final : public IImportSource {
  public:
    explicit FakeSource(std::vector<std::string>& deletedProfiles) : deletedProfiles_(deletedProfiles) {}
    void Logon(const std::string&) override {}
    void OpenDefaultStore() override {}
    void CloseStore() override {}
    void Logoff() override {}
    // Appends to the backend's deletedProfiles vector, which the tests compare with the profile
    // that each import recorded.
    void DeleteProfile(const std::string& profileName) override { deletedProfiles_.push_back(profileName); }

  private:
    std::vector<std::string>& deletedProfiles_;
};

// Polls every 20 ms for up to 30 seconds. On a timeout it returns without any signal, and the
// attempt goes on.
void WaitForFile(const std::string& path) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class FakeEngine final : public IImportEngine {
  public:
    FakeEngine(ImportParams& params, const FakeImportPlan& plan, std::vector<FakeImport>& imports)
        : params_(params), plan_(plan), imports_(imports) {}

    void RunAttempt(const std::string& accountName, const std::string& host, int32_t port) override {
        // Records the attempt before any progress or fault, so an attempt that later faults is
        // still listed in imports.
        imports_.push_back({params_.pstPath, accountName, host, port, params_.profileName});
        IImportProgress& progress = *params_.progress;
        progress.SetStatus(LookupText("INFO_IDENTIFYING_MSGS"));
        progress.SetTotal(plan_.items);
        progress.SetDone(0);
        if (plan_.jobFault) {
            FaultInjection::Trigger(FaultInjection::Fault::InvalidAccess);
        }
        for (int item = 1; item <= plan_.items; ++item) {
            // Items count from 1, and waitAt defaults to 1. A plan with wait= and no waitat
            // therefore waits before the first item.
            if (item == plan_.waitAt && !plan_.waitFor.empty()) {
                WaitForFile(plan_.waitFor);
            }
            progress.Step();
            // The item number as four lowercase hex digits, e.g. item 26 gives "001a". The same
            // key goes to FaultAtItem and to GuardItem.
            std::string key = fmt::format("{:04x}", item);
            if (plan_.faultItems.contains(item)) {
                FaultInjection::FaultAtItem(key);
            }
            std::optional<CaughtFault> fault = GuardItem(key, [&] {
                if (plan_.errorItems.contains(item)) {
                    progress.ReportError(fmt::format("error in item {}", item));
                }
                if (plan_.warningItems.contains(item)) {
                    progress.ReportWarning(fmt::format("warning in item {}", item));
                }
            });
            // Set only when the guard caught a fault. The faulted item turns into a warning, which
            // is why ProgramTest's fault=2 case closes with 0 errors and 1 warning.
            if (fault) {
                // As the scanner reports an item that faulted.
                LogLine("**Warning**:Unable to process message d(%s) Folder Name - %s", "No Date", "/Inbox");
                progress.ReportWarning(FormatText("WARN_COULDNOT_PROCESS", "No Date", "/Inbox"));
            }
        }
    }
    void LogOverallStatistics() override { LogLine("(MI):     Import stats"); }

  private:
    ImportParams& params_;
    const FakeImportPlan& plan_;
    std::vector<FakeImport>& imports_;
};

}  // namespace

// Splits on whitespace and reads name=value words. A word without '=' gets an empty value, and
// unknown names are ignored. std::stoi throws on a value that is not a number, so "error=" or
// "items=x" ends with an exception. Example: "items=5 error=2 error=4 jobfault" gives 5 items,
// errorItems {2,4} and jobFault set.
FakeImportPlan ParseFakeImportPlan(std::string_view text) {
    FakeImportPlan plan;
    std::istringstream words{std::string(text)};
    for (std::string word; words >> word;) {
        size_t equals = word.find('=');
        std::string name = word.substr(0, equals);
        // For a bare word such as "jobfault", equals is npos, so name is the whole word and value
        // is empty.
        std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
        if (name == "items") {
            plan.items = std::stoi(value);
        } else if (name == "error") {
            plan.errorItems.insert(std::stoi(value));
        } else if (name == "warning") {
            plan.warningItems.insert(std::stoi(value));
        } else if (name == "fault") {
            plan.faultItems.insert(std::stoi(value));
        } else if (name == "jobfault") {
            plan.jobFault = true;
        } else if (name == "startfault") {
            plan.startFault = true;
        } else if (name == "wait") {
            plan.waitFor = value;
        } else if (name == "waitat") {
            plan.waitAt = std::stoi(value);
        }
    }
    return plan;
}

bool FakeBackend::CreateTemporaryProfile(ImportParams& params) {
    // The fault is raised before any profile name is set, outside every guard. ProgramTest expects
    // this to end the process with SIGILL.
    if (plan_.startFault) {
        FaultInjection::Trigger(FaultInjection::Fault::IllegalInstruction);
    }
    // profiles_ is incremented first, so the first call gives suffix 01 and the tenth gives 10.
    // {:02} pads to at least two digits, so the 100th call gives 100.
    params.tempProfileName = fmt::format("T4rv1kPST23Migration{:02}", ++profiles_);
    return true;
}

std::unique_ptr<IImportSource> FakeBackend::CreateSource(ImportParams&) {
    return std::make_unique<FakeSource>(deletedProfiles);
}

std::unique_ptr<IImportEngine> FakeBackend::CreateEngine(ImportParams& params, IImportSource&) {
    // The engine reads params at each attempt, so it sees the pstPath and profileName the run set
    // for that file.
    return std::make_unique<FakeEngine>(params, plan_, imports);
}

}  // namespace Tarvik::Import::Cli
