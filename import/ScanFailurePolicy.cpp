/*
 * Sorts a failed item's exception by type. It either reports it as a counted warning, hands it
 * back as unprocessable, or ends the scan by throwing ErrorLimitReached.
 */
#include "import/ScanFailurePolicy.h"

#include "import/ErrorLimit.h"
#include "runtime/Log.h"
#include "runtime/Text.h"
#include "tarvik/RpcException.h"
#include "tarvik/TarvikException.h"

namespace Tarvik::Import {

ScanFailurePolicy::Verdict ScanFailurePolicy::OnItemFailed(const std::exception_ptr& error) {
    try {
        // Rethrowing is how the stored exception's type is tested; the catch clauses are tried in
        // order, and an exception matching none of them leaves this method as it is.
        std::rethrow_exception(error);
    } catch (const ErrorLimitReached&) {
        // With no threshold an ErrorLimitReached is swallowed and counted like any other failure.
        if (errorThreshold_ > 0) {
            LimitReached();
        }
    } catch (const Tarvik::Rpc::RpcException& transport) {
        progress_.ReportWarning(FormatText("ERR_RPC", transport.LocalizedDescription()));
        LogLine("**Warning**:RPC Error: %s", transport.Description().c_str());
    } catch (const Tarvik::TarvikException& fault) {
        progress_.ReportWarning(FormatText("WARN_TARVIK_EXCEPTION", fault.Message()));
        LogLine("**Warning**:Tarvik Exception: %s, %s", fault.Code().c_str(), fault.Message().c_str());
    } catch (const std::exception&) {
        return Verdict::Unprocessable;
    }
    return Verdict::Counted;
}

void ScanFailurePolicy::CheckFailures(int32_t failures) {
    // With a threshold of 5, 4 failures pass and 5 throw.
    if (errorThreshold_ > 0 && failures >= errorThreshold_) {
        LimitReached();
    }
}

void ScanFailurePolicy::LimitReached() {
    throw ErrorLimitReached(LookupText("ERR_TOO_MANY"));
}

}  // namespace Tarvik::Import
