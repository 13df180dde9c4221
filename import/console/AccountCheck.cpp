/*
 * Runs the console's pre-import checks against the server and stores what they find in the job's
 * parameters. Run repeats AccountLogin while it returns Again, which only the certificate path
 * produces. In administrative mode it then runs AdministratorLogin and TargetLookup, stopping at
 * the first failure. Every failing path shows its text through Fail, which always returns false so
 * callers can return its result directly.
 */
#include "import/console/AccountCheck.h"

#include <exception>
#include <map>
#include <memory>

#include "import/ServerOptions.h"
#include "runtime/Log.h"
#include "runtime/Text.h"
#include "tarvik/AdminSession.h"
#include "tarvik/CurlErrors.h"
#include "tarvik/Mailbox.h"
#include "tarvik/RpcException.h"
#include "tarvik/TarvikFaults.h"

namespace Tarvik::Import::Cli {

namespace {

// The transport's code for a server certificate that failed validation.
// QuotaRemaining when the quota is used up.
constexpr int64_t kQuotaExhausted = -1;

// Everything after the first '@'; empty when there is no '@' or nothing follows it, as for "ann@".
std::string DomainAfterAt(const std::string& account) {
    size_t at = account.find('@');
    return at == std::string::npos ? std::string() : account.substr(at + 1);
}

}  // namespace

bool AccountCheck::Run() {
    int certificateFailures = 0;
    Outcome outcome;
    // certificateFailures lives across the retries, so CertificateFailed can count failures that
    // repeat.
    while ((outcome = AccountLogin(certificateFailures)) == Outcome::Again) {
    }
    if (outcome == Outcome::Failed) {
        return false;
    }
    if (!params_.AdministrativeMode()) {
        return true;
    }
    return AdministratorLogin() && TargetLookup();
}

bool AccountCheck::Fail(const std::string& text) {
    console_.Show(text);
    return false;
}

AccountCheck::Outcome AccountCheck::AccountLogin(int& certificateFailures) {
    try {
        Tarvik::Mail::Mailbox mailbox(AccountConnectionOptions(params_));
        if (!mailbox.Authenticate(params_.authAccount, params_.password)) {
            Fail(LookupText("ERR_AUTH_FAILED"));
            return Outcome::Failed;
        }
        RecordAccountInfo(params_, mailbox.Info());
        return CheckAccount(mailbox.QuotaRemaining(), mailbox.DomainOf(params_.authAccount))
                   ? Outcome::Passed
                   : Outcome::Failed;
    } catch (const Tarvik::Rpc::RpcException& error) {
        // A certificate failure leaves the decision to CertificateFailed, which can ask for
        // another attempt; every other transport error ends the check.
        if (error.ErrorCode() == Tarvik::Rpc::ERROR_WINHTTP_SECURE_FAILURE) {
            return CertificateFailed(error.LocalizedDescription(), certificateFailures);
        }
        Fail(FormatText("ERR_CONN_FAILED_INFO2", params_.serverName, params_.port,
                        error.LocalizedDescription()));
    } catch (const Tarvik::TarvikException& error) {
        Fail(FormatText("ERR_AUTH_UNABLE", error.Code(), error.Message()));
    } catch (const std::exception& error) {
        LogLine("Account check: %s", error.what());
        Fail(LookupText("ERR_UNEXPECTED"));
    } catch (...) {
        Fail(LookupText("ERR_UNEXPECTED"));
    }
    return Outcome::Failed;
}

AccountCheck::Outcome AccountCheck::CertificateFailed(const std::string& reason, int& certificateFailures) {
    // The count rises only while acceptance is on. With InvalidSSLOk, the first failure retries
    // (count 1) and the second (count 2) ends the check and clears the flag. Without it the count
    // stays 0, and the check halts after showing the reason.
    if (params_.acceptInvalidCertificate && ++certificateFailures >= 2) {
        params_.acceptInvalidCertificate = false;
        Fail(FormatText("ERR_CONN_FAILED_INFO", params_.serverName, params_.port));
        return Outcome::Failed;
    }
    console_.Show(FormatText("ERR_INVALID_CERT_CONT", reason));
    // Only the job's own InvalidSSLOk answers yes; it is what set acceptInvalidCertificate.
    if (params_.acceptInvalidCertificate) {
        return Outcome::Again;
    }
    Fail(LookupText("ERR_IMPORT_HALTED"));
    return Outcome::Failed;
}

// Steps of the check that follow a successful logon.
bool AccountCheck::CheckAccount(int64_t quotaRemaining, const std::string& domain) {
    // -1 means out of quota; any other negative value is stored as 0 quota left.
    if (quotaRemaining == kQuotaExhausted) {
        return Fail(LookupText("ERR_OUTOF_QUOTA"));
    }
    params_.quotaLeft = quotaRemaining > 0 ? static_cast<uint64_t>(quotaRemaining) : 0;
    if (domain.empty()) {
        return Fail(LookupText("ERR_DETERMINE_DOMAIN"));
    }
    params_.domain = domain;
    // Importing into an account other than one's own needs administrator or domain administrator
    // rights.
    if (!params_.isAdmin && !params_.isDomainAdmin && params_.authAccount != params_.targetAccount) {
        LogLine("%s does not have rights to import PST into %s's account", params_.authAccount.c_str(),
                params_.targetAccount.c_str());
        return Fail(LookupText("ERR_NO_RIGHTS"));
    }
    // A target without a domain takes the logon account's domain, and its organizer entry moves to
    // the completed key: with domain d, "ann" becomes "ann@d". If the map already held "ann@d",
    // that entry comes after "ann" in key order, so it overwrites the moved one.
    if (params_.targetAccount.find('@') == std::string::npos) {
        std::string completed = params_.targetAccount + "@" + domain;
        std::map<std::string, std::string> rekeyed;
        for (auto& [account, address] : params_.organizerAddresses) {
            rekeyed[account == params_.targetAccount ? completed : account] = address;
        }
        params_.organizerAddresses = std::move(rekeyed);
        params_.targetAccount = completed;
    }
    return true;
}

bool AccountCheck::AdministratorLogin() {
    try {
        Tarvik::Admin::AdminSession& admin =
            Tarvik::Admin::AdminSession::Open(AdminConnectionOptions(params_));
        if (!admin.AdminAuthenticate(params_.authAccount, params_.password)) {
            return Fail(LookupText("ERR_AUTH_FAILED"));
        }
        RecordAccountInfo(params_, admin.Info());
        return true;
    } catch (const Tarvik::Rpc::RpcException& error) {
        // Unlike the account logon, the admin service gets no retry on a bad certificate; the job
        // halts.
        if (error.ErrorCode() == Tarvik::Rpc::ERROR_WINHTTP_SECURE_FAILURE) {
            return Fail(LookupText("ERR_IMPORT_HALTED"));
        }
        // The admin service's port is reported here, not the mail port.
        return Fail(FormatText("ERR_CONN_FAILED_INFO2", params_.serverName, params_.adminPort,
                               error.LocalizedDescription()));
    } catch (const Tarvik::TarvikException& error) {
        return Fail(FormatText("ERR_AUTH_UNABLE", error.Code(), error.Message()));
    } catch (const std::exception& error) {
        LogLine("Administrator check: %s", error.what());
        return Fail(LookupText("ERR_UNEXPECTED"));
    } catch (...) {
        return Fail(LookupText("ERR_UNEXPECTED"));
    }
}

bool AccountCheck::TargetLookup() {
    try {
        // Relies on the session AdministratorLogin opened; Run calls TargetLookup only after that
        // logon succeeded.
        Tarvik::Admin::AdminSession& admin = *Tarvik::Admin::AdminSession::Current();
        std::unique_ptr<Tarvik::Admin::Account> account = admin.GetAdminAccount(params_.targetAccount);
        // The domain comes from the target's own '@' part; only a target without one falls back to
        // the name the admin service returns.
        std::string domain = DomainAfterAt(params_.targetAccount);
        if (params_.targetAccount.find('@') == std::string::npos && account->name) {
            domain = DomainAfterAt(*account->name);
        }
        if (domain.empty()) {
            return Fail(LookupText("ERR_DETERMINE_DOMAIN"));
        }
        params_.domain = domain;
        // mailHost becomes the public host name the admin service gives for that domain.
        params_.mailHost = admin.GetDomainPublicHostname(domain);
        return true;
    } catch (const Tarvik::TarvikAccountException::NoSuchAccount&) {
        // Placed before the general TarvikException clause so that a missing account gets its own
        // message.
        return Fail(FormatText("ERR_NO_SUCH_ACCOUNT2", params_.targetAccount));
    } catch (const Tarvik::TarvikException& error) {
        // The fault's message is the localised text of its code, so the code alone tells a refusal.
        bool noPermission = error.Code() == "service.PERM_DENIED";
        // A permission refusal names the target; any other fault shows its code and message.
        return Fail(noPermission
                        ? FormatText("ERR_VERIFY_ACCT2", LookupText("ERR_PERMISSION"), params_.targetAccount)
                        : FormatText("ERR_VERIFY_ACCT2", error.Code(), error.Message()));
    } catch (const Tarvik::Rpc::RpcException& error) {
        return Fail(FormatText("ERR_VERIFY_ACCTNWK", error.LocalizedDescription()));
    } catch (const std::exception& error) {
        LogLine("Target account check: %s", error.what());
        return Fail(LookupText("ERR_UNEXPECTED"));
    } catch (...) {
        return Fail(LookupText("ERR_UNEXPECTED"));
    }
}

}  // namespace Tarvik::Import::Cli
