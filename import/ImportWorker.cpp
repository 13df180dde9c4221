/*
 * Runs one import job on the calling thread. Worker logs on and opens the store, then asks the
 * engine for attempts until one succeeds, the failure count reaches its limit, the store turns out
 * to have no folder tree, or a cancel is flagged. Failures of a known kind are logged and reported
 * through progress; any other exception leaves the loop and ends in GiveUpOnFault. CleanUp runs
 * afterwards in every case. The loop writes into the caller's params, so later attempts skip what
 * is already imported.
 */
#include "import/ImportWorker.h"

#include <exception>

#include "import/ErrorLimit.h"
#include "mapi/HRException.h"
#include "runtime/Log.h"
#include "runtime/Text.h"
#include "tarvik/RpcException.h"
#include "tarvik/TarvikException.h"

namespace Tarvik::Import {

namespace {

// After this many failed attempts (or the item error limit) the job gives up.
constexpr int kFailedAttemptLimit = 4;
// The HRESULT the source side uses for a refused access.
constexpr int32_t kAccessDenied = 6;

// An empty temporary name never counts, so only a profile whose name equals a set temporary name
// is ever deleted.
bool UsesTemporaryProfile(const ImportParams& params) {
    return !params.tempProfileName.empty() && params.profileName == params.tempProfileName;
}

class Worker {
  public:
    Worker(ImportParams& params, IImportSource& source, IImportEngine& engine)
        : params_(params),
          source_(source),
          engine_(engine),
          progress_(params.progress != nullptr ? *params.progress : silentProgress_) {}

    void Run() {
        LogLine("Worker thread started");
        // Both handlers swallow the exception, so CleanUp below runs whether attempts succeeded,
        // failed or threw.
        try {
            if (OpenSource()) {
                RunAttempts();
            }
        } catch (const std::exception& fault) {
            GiveUpOnFault(fault.what());
        } catch (...) {
            GiveUpOnFault(nullptr);
        }
        CleanUp();
    }

  private:
    // Logs on and opens the store; false (after reporting why) when the job cannot go on.
    bool OpenSource() {
        // A failed logon ends the job before any store is opened; CleanUp still runs its guarded
        // steps.
        try {
            source_.Logon(params_.profileName);
        } catch (const Tarvik::MAPI::LogonException&) {
            progress_.ReportError(LookupText("ERR_LOGON_PROFILE"));
            LogLine("Unable to Logon to the profile ");
            return false;
        }
        try {
            source_.OpenDefaultStore();
        } catch (const Tarvik::MAPI::HRException& error) {
            progress_.ReportError(FormatText("ERR_DEFAULT_MSGSTORE", error.ErrorCode()));
            LogLine("Unable to open default msg store: %d at %s", error.ErrorCode(),
                    error.Location().c_str());
            return false;
        }
        return true;
    }

    void RunAttempts() {
        int failures = 0;
        // first is true only on the first pass, so the account is announced once however many
        // attempts follow.
        for (bool first = true;; first = false) {
            // Example: four RPC errors in a row raise failures to 4, and the fifth pass stops
            // here. One ErrorLimitReached on any attempt stops it at the next pass.
            if (failures >= kFailedAttemptLimit) {
                LogLine("Too many items failed, exiting");
                engine_.LogOverallStatistics();
                return;
            }
            if (first) {
                LogLine("Work arrived...%s %s", params_.pstPath.c_str(), params_.targetAccount.c_str());
                progress_.BeginAccount(params_.targetAccount);
            }
            // The endpoint is recomputed from params on every attempt.
            AttemptEndpoint endpoint = EndpointOf(params_);
            try {
                engine_.RunAttempt(params_.targetAccount, endpoint.host, endpoint.port);
                // A successful attempt returns at once, without setting the resume flag or
                // checking for a cancel.
                return;
            } catch (const Tarvik::Rpc::RpcException& error) {
                LogLine("RPC Error: %s", error.Description().c_str());
                progress_.ReportError(FormatText("ERR_RPC", error.LocalizedDescription()));
                failures += 1;
            } catch (const Tarvik::TarvikException& error) {
                LogLine("Error while importing PST %s: %s %s", params_.pstPath.c_str(), error.Code().c_str(),
                        error.Message().c_str());
                progress_.ReportError(error.Message());
                // Hitting the item error limit ends retrying: failures jumps straight to the
                // limit.
                bool limitReached = dynamic_cast<const ErrorLimitReached*>(&error) != nullptr;
                failures = limitReached ? kFailedAttemptLimit : failures + 1;
            } catch (const Tarvik::MAPI::FolderNotFoundException& error) {
                // The store has no folder tree to walk: every further attempt would fail the same way.
                LogLine("**Error**: %s holds no folder tree to import (no IPM subtree): %x at %s",
                        params_.pstPath.c_str(), static_cast<uint32_t>(error.ErrorCode()),
                        error.Location().c_str());
                progress_.ReportError(FormatText("ERR_NO_FOLDER_TREE", params_.pstPath));
                engine_.LogOverallStatistics();
                return;
            } catch (const Tarvik::MAPI::HRException& error) {
                LogLine("COM Exception: %x at %s", static_cast<uint32_t>(error.ErrorCode()),
                        error.Location().c_str());
                progress_.ReportError(
                    error.ErrorCode() == kAccessDenied
                        ? LookupText("ERR_ACCESS_DENIED")
                        : FormatText("ERR_COM_EXCEPTION", error.ErrorCode(), error.Location()));
                failures += 1;
            } catch (...) {
                // The resume flag is set before the rethrow, so the caller's params still record
                // that work was started.
                params_.ignorePreviouslyImported = true;
                throw;
            }
            // The next attempt skips what the progress log already records instead of importing it twice.
            params_.ignorePreviouslyImported = true;
            // The cancel flag is read only after a failed attempt.
            if (ImportCancelFlag()) {
                LogLine("Import interrupted, no further attempt");
                return;
            }
        }
    }

    // A failure of no known family: the job ends here, with the statistics a crash would leave.
    void GiveUpOnFault(const char* description) noexcept {
        LogLine("Unknown exception occured, leaving the Migration process.");
        if (description != nullptr) {
            LogLine("Exception text: %s", description);
        }
        // Each report is guarded, so a throwing progress sink or engine cannot break the noexcept
        // promise.
        Guarded("reporting the failure",
                [this] { progress_.ReportError(LookupText("ERR_UNKNOWN_APP_EXCEPTION")); });
        Guarded("logging the statistics", [this] { engine_.LogOverallStatistics(); });
    }

    // The store is closed before logoff, and Finished comes last, after every other clean-up step.
    void CleanUp() noexcept {
        Guarded("closing the store", [this] { source_.CloseStore(); });
        // Logged off first: a profile still in use cannot be deleted.
        Guarded("logging off", [this] { source_.Logoff(); });
        if (UsesTemporaryProfile(params_)) {
            Guarded("deleting the temporary profile",
                    [this] { source_.DeleteProfile(params_.tempProfileName); });
        }
        LogLine("Worker thread exiting");
        Guarded("reporting the end of the job", [this] { progress_.Finished(); });
    }

    // Runs one clean-up step; its failure is logged and never stops the steps after it.
    template <typename Action>
    static void Guarded(const char* step, const Action& action) noexcept {
        try {
            action();
        } catch (const std::exception& error) {
            LogLine("**Warning**: Failed while %s: %s", step, error.what());
        } catch (...) {
            LogLine("**Warning**: Failed while %s", step);
        }
    }

    // The caller's params, written to during the run; the caller sees ignorePreviouslyImported
    // after the job.
    ImportParams& params_;
    IImportSource& source_;
    IImportEngine& engine_;
    SilentProgress silentProgress_;
    IImportProgress& progress_;
};

}  // namespace

AttemptEndpoint EndpointOf(const ImportParams& params) {
    if (!params.AdministrativeMode()) {
        return {params.serverName, params.port};
    }
    if (!params.mailHost.empty()) {
        return {params.mailHost, 7071};
    }
    return {params.serverName, params.adminPort};
}

// The result is always 0; outcomes reach the caller only through progress reports and the log.
int ImportWorker(ImportParams& params, IImportSource& source, IImportEngine& engine) {
    Worker(params, source, engine).Run();
    return 0;
}

}  // namespace Tarvik::Import
