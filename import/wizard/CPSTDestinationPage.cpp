/*
 * Runs the server and account page. OnInitDialog fills the host, port and secure box from stored
 * settings, SecureClicked keeps a remembered port for each mode, and validatePage checks the
 * fields and then logs on. Logging on goes through TryLogin, then CertificateFailed when the
 * secure channel fails, then CheckAccount; a TryLogin that returns Again is repeated at once. Only
 * a passing CheckAccount writes the server values into the job.
 */
#include "import/wizard/CPSTDestinationPage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <exception>

#include "base/Utf8.h"
#include "import/ServerOptions.h"
#include "import/Startup.h"
#include "import/wizard/CPSTWizard.h"
#include "import/wizard/NewerVersionCheck.h"
#include "import/wizard/WaitCursor.h"
#include "import/wizard/WizardSettings.h"
#include "runtime/Log.h"
#include "runtime/Text.h"
#include "tarvik/CurlErrors.h"
#include "tarvik/Mailbox.h"
#include "tarvik/RpcException.h"
#include "tarvik/TarvikException.h"

namespace Tarvik::Import::Wizard {

namespace {

// The remaining-quota value that refuses the account; other negative values are stored as zero
// later.
constexpr int64_t kQuotaExhausted = -1;
// Messages show at most this many code points of a host or user name.
constexpr size_t kShownCharacters = 20;

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) {
        return;
    }
    // The search resumes after the inserted text, so a replacement containing the searched text is
    // not replaced again. Example: in "ab", replacing "a" with "xa" gives "xab", and the next
    // search starts at "b".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

}  // namespace

std::string ShortenForMessage(const std::string& text) {
    // Counting code points, not bytes, keeps multibyte characters whole. Example: a 25-character
    // host becomes its first 20 characters plus "..."; one of exactly 20 is shown as it is.
    if (Utf8::CodePointCount(text) <= kShownCharacters) {
        return text;
    }
    std::string shortened = text;
    Utf8::TruncateToCodePoints(shortened, kShownCharacters);
    return shortened + "...";
}

CPSTDestinationPage::CPSTDestinationPage(WizardContext& context)
    : TVKPropertyPage(context, "DESTINATION_PAGE", true) {
    host_ = Make<QLineEdit>("hostEdit_1010");
    port_ = Make<QLineEdit>("portEdit_1011");
    port_->setValidator(new QIntValidator(0, 65535, port_));
    secure_ = Make<QCheckBox>("secureCheck_1046", "DESTINATION_PAGE_IDC_CHECK_SECURE_CNXN");
    user_ = Make<QLineEdit>("userEdit_1002");
    password_ = Make<QLineEdit>("passwordEdit_1003");
    password_->setEchoMode(QLineEdit::Password);

    auto* server = Make<QGroupBox>("serverGroup_1079", "DESTINATION_PAGE_IDC_HOSTANDPORT");
    auto* serverLayout = new QFormLayout(server);
    serverLayout->addRow(MakeLabel("hostLabel_1075", "DESTINATION_PAGE_IDC_HOSTNAME", host_), host_);
    serverLayout->addRow(MakeLabel("portLabel_1076", "DESTINATION_PAGE_IDC_PORT", port_), port_);
    serverLayout->addRow(secure_);
    auto* account = Make<QGroupBox>("accountGroup_1080", "DESTINATION_PAGE_IDC_UNAMANDPWD");
    auto* accountLayout = new QFormLayout(account);
    accountLayout->addRow(MakeLabel("userLabel_1077", "DESTINATION_PAGE_IDC_USERNAME", user_), user_);
    accountLayout->addRow(MakeLabel("passwordLabel_1078", "DESTINATION_PAGE_IDC_PASSWORD", password_),
                          password_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(server);
    layout->addWidget(account);
    layout->addStretch();

    connect(secure_, &QCheckBox::clicked, this, &CPSTDestinationPage::SecureClicked);
}

void CPSTDestinationPage::OnInitDialog() {
    ImportConfigDefaults(Context().programDirectory, Context().settings);
    SettingsStore& store = Context().settings;
    // Each value comes from the settings store, with the job's current value passed as the
    // default.
    bool secure = ReadOrWriteDword(store, "SecureCon", Params().sslEnabled ? 1 : 0) != 0;
    uint32_t port = ReadOrWriteDword(store, "Port", static_cast<uint32_t>(Params().port));
    host_->setText(QString::fromStdString(ReadOrWriteString(store, "HostName", Params().serverName)));
    secure_->setChecked(secure);
    port_->setText(QString::number(port));
    (secure ? securePort_ : plainPort_) = port_->text();
    Params().isAdmin = Params().isDomainAdmin = false;
}

void CPSTDestinationPage::OnSetActive() {
    Params().acceptInvalidCertificate = false;
    Params().organizerAddresses.clear();
}

void CPSTDestinationPage::SecureClicked(bool secure) {
    (secure ? plainPort_ : securePort_) = port_->text().isEmpty() ? QString("0") : port_->text();
    port_->setText(secure ? securePort_ : plainPort_);
}

std::optional<QUrl> CPSTDestinationPage::TypedHelpAddress() {
    if (host_->text().isEmpty()) {
        Message("ERR_INVALID_PARM", LookupText("ERR_HELP_DOC"));
        return std::nullopt;
    }
    return HelpAddress(secure_->isChecked(), host_->text().toStdString(), port_->text().toInt());
}

bool CPSTDestinationPage::validatePage() {
    Params().isAdmin = Params().isDomainAdmin = false;
    Login login{host_->text().toStdString(), port_->text().toInt(), secure_->isChecked(),
                user_->text().toStdString(), password_->text().toStdString()};
    // Fields are checked in the order host, user, password, and only the first failure is shown; a
    // trailing dot on the host counts as invalid.
    if (login.host.empty() || login.host.back() == '.') {
        Message("ERR_INVALID_PARM", LookupText("ERR_INVALID_HOSTNAME"));
        return false;
    }
    if (login.user.empty()) {
        Message("ERR_INVALID_PARM", LookupText("ERR_INVALID_ACCTNAME"));
        return false;
    }
    if (login.password.empty()) {
        Message("ERR_INVALID_PARM", LookupText("ERR_INVALID_PASSWORD"));
        return false;
    }
    // The counter lives across the retries of one Next, so CertificateFailed can tell a repeated
    // certificate failure from the first.
    int certificateFailures = 0;
    Outcome outcome;
    // The body is empty: TryLogin does all the work, and only Again, returned after the user
    // accepts a bad certificate, loops.
    while ((outcome = TryLogin(login, certificateFailures)) == Outcome::Again) {
    }
    return outcome == Outcome::Passed;
}

CPSTDestinationPage::Outcome CPSTDestinationPage::TryLogin(const Login& login, int& certificateFailures) {
    std::string host = ShortenForMessage(login.host);
    // Whether certificate errors are ignored comes from the job, which CertificateFailed sets when
    // the user accepts.
    Tarvik::Rpc::ConnectionOptions options{.host = login.host,
                                           .port = static_cast<uint32_t>(login.port),
                                           .secure = login.secure,
                                           .ignoreCertificateErrors = Params().acceptInvalidCertificate,
                                           .workDirectory = Params().workDirectory};
    try {
        bool authenticated = false;
        int64_t quotaRemaining = 0;
        std::string domain;
        std::string accountName;
        {
            WaitCursor wait;
            Tarvik::Mail::Mailbox mailbox(options);
            authenticated = mailbox.Authenticate(login.user, login.password);
            if (authenticated) {
                RecordAccountInfo(Params(), mailbox.Info());
                quotaRemaining = mailbox.QuotaRemaining();
                domain = mailbox.DomainOf(login.user);
                accountName = mailbox.AccountName();
            }
        }
        if (!authenticated) {
            Message("ERR_AUTH_ERR", LookupText("ERR_AUTH_FAILED"));
            return Outcome::Failed;
        }
        // The account names go into the job, and the version check runs, only when CheckAccount
        // passes.
        if (CheckAccount(login, quotaRemaining, domain) == Outcome::Failed) {
            return Outcome::Failed;
        }
        Params().authAccount = Params().targetAccount = accountName;
        CheckForNewerVersion(Version().text, Params().serverVersion, options, this);
        return Outcome::Passed;
    } catch (const Tarvik::Rpc::RpcException& error) {
        if (error.ErrorCode() == Tarvik::Rpc::ERROR_WINHTTP_SECURE_FAILURE) {
            return CertificateFailed(login, error.LocalizedDescription(), certificateFailures);
        }
        Message("ERR_CONN_FAILED",
                FormatText("ERR_CONN_FAILED_INFO2", host, login.port, error.LocalizedDescription()));
    } catch (const Tarvik::TarvikException& error) {
        std::string message = error.Message();
        // The user name is shortened wherever it appears in the server's message; the host is used
        // instead when no user is given.
        ReplaceAll(message, login.user.empty() ? login.host : login.user,
                   ShortenForMessage(login.user.empty() ? login.host : login.user));
        // An error code containing "service" is titled as a service error, any other as an
        // authentication error.
        bool service = error.Code().find("service") != std::string::npos;
        Message(service ? "ERR_SERVICE_ERROR" : "ERR_AUTH_ERR",
                FormatText("ERR_AUTH_UNABLE", error.Code(), message));
    } catch (const std::exception& error) {
        LogLine("Login: %s", error.what());
        Message("ERR_APP_EXCEPTION", LookupText("ERR_UNEXPECTED"));
    }
    return Outcome::Failed;
}

CPSTDestinationPage::Outcome CPSTDestinationPage::CertificateFailed(const Login& login,
                                                                    const std::string& reason,
                                                                    int& certificateFailures) {
    // The counter rises only while invalid certificates are already being accepted. Example: the
    // first failure, with acceptance off, asks the user. After Yes, a second failure makes the
    // count 1 and the user is asked again. A third failure makes 2 and ends with the connection
    // message and acceptance turned off.
    if (Params().acceptInvalidCertificate && ++certificateFailures >= 2) {
        Params().acceptInvalidCertificate = false;
        Message("ERR_CONN_FAILED",
                FormatText("ERR_CONN_FAILED_INFO", ShortenForMessage(login.host), login.port));
        return Outcome::Failed;
    }
    bool accept = Message("ERR_INVALID_CERT", FormatText("ERR_INVALID_CERT_CONT", reason), kWarningYesNo) ==
                  QMessageBox::Yes;
    Params().acceptInvalidCertificate = accept;
    return accept ? Outcome::Again : Outcome::Failed;
}

// The steps that follow an authenticated logon; the job gets the page's values when they pass.
CPSTDestinationPage::Outcome CPSTDestinationPage::CheckAccount(const Login& login, int64_t quotaRemaining,
                                                               const std::string& domain) {
    if (quotaRemaining == kQuotaExhausted) {
        Message("ERR_SIZE_ERROR", LookupText("ERR_OUTOF_QUOTA"), kWarningOk);
        return Outcome::Failed;
    }
    if (domain.empty()) {
        Message("ERR_ERROR", LookupText("ERR_DETERMINE_DOMAIN"));
        return Outcome::Failed;
    }
    // Any positive remainder is stored as it is; zero and other negatives become 0.
    Params().quotaLeft = quotaRemaining > 0 ? static_cast<uint64_t>(quotaRemaining) : 0;
    Params().domain = domain;
    // Server, port, password and secure flag reach the job only here, after both checks pass; a
    // refused account leaves the earlier values in place.
    Params().serverName = login.host;
    Params().port = login.port;
    Params().password = login.password;
    Params().sslEnabled = login.secure;
    return Outcome::Passed;
}

}  // namespace Tarvik::Import::Wizard
