/*
 * Page for the PST file and, for an administrator, the account to import into, with the page's
 * controls feeding the shared job in Params(). OnInitDialog loads the admin port and secure flag
 * from the settings, and OnSetActive shows the admin group and pre-fills the target. Browse and
 * validatePage both pass files through CheckFile, whose accepted path is kept in checkedPath_ so
 * it is not checked twice. A typed edit clears that path. validatePage then makes the temporary
 * profile and fills the session mode. When importing into another account, it also repeats
 * AdministratorCheck while it asks again and ends with TargetLookup on the session that check
 * opened.
 */
#include "import/wizard/CPSTMapiLogon.h"

#include <strings.h>

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <optional>

#include "import/ServerOptions.h"
#include "import/console/ReadableFile.h"
#include "import/wizard/WizardSettings.h"
#include "mapi/TemporaryProfile.h"
#include "runtime/Log.h"
#include "runtime/Text.h"
#include "tarvik/AdminSession.h"
#include "tarvik/CurlErrors.h"
#include "tarvik/RpcException.h"
#include "tarvik/TarvikFaults.h"

namespace Tarvik::Import::Wizard {

namespace {

// Sizes in messages are whole KiB by integer division, so 1536 bytes shows as 1.
constexpr uint64_t kKibibyte = 1024;

std::string DomainAfterAt(const std::string& account) {
    size_t at = account.find('@');
    return at == std::string::npos ? std::string() : account.substr(at + 1);
}

}  // namespace

CPSTMapiLogon::CPSTMapiLogon(WizardContext& context) : TVKPropertyPage(context, "MAPILOGON_PAGE", true) {
    path_ = Make<QLineEdit>("pstEdit_1049");
    browse_ = Make<QPushButton>("browseButton_1050", "MAPILOGON_PAGE_IDC_BROWSE");
    adminGroup_ = Make<QGroupBox>("adminGroup_1109");
    importInto_ = Make<QCheckBox>("importIntoCheck_1092", "MAPILOGON_PAGE_IDC_IMPORT");
    target_ = Make<QLineEdit>("targetEdit_1057");
    adminPort_ = Make<QLineEdit>("adminPortEdit_1106");
    // The validator limits typed values to 0..65535 but still allows an empty field, which
    // validatePage rejects.
    adminPort_->setValidator(new QIntValidator(0, 65535, adminPort_));
    // This is only the starting default; OnInitDialog passes it to the settings and shows what
    // comes back.
    adminPort_->setText("7071");
    adminPortLabel_ = MakeLabel("adminPortLabel_1108", "MAPILOGON_PAGE_ADMIN_PORT", adminPort_);
    adminSecure_ = Make<QCheckBox>("adminSecureCheck_1110", "MAPILOGON_PAGE_SECURE_CNXN");

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(path_);
    pathRow->addWidget(browse_);
    auto* adminLayout = new QFormLayout(adminGroup_);
    adminLayout->addRow(importInto_, target_);
    adminLayout->addRow(adminPortLabel_, adminPort_);
    adminLayout->addRow(adminSecure_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MakeLabel("pstLabel_1091", "MAPILOGON_PAGE_IDC_PSTFILENAME", path_));
    layout->addLayout(pathRow);
    layout->addSpacing(12);
    layout->addWidget(adminGroup_);
    layout->addStretch();

    connect(browse_, &QPushButton::clicked, this, &CPSTMapiLogon::Browse);
    connect(importInto_, &QCheckBox::toggled, this, &CPSTMapiLogon::EnableTargetFields);
    // Any typed change forgets the checked file, so validatePage runs CheckFile again on the new
    // text.
    connect(path_, &QLineEdit::textEdited, this, [this] { checkedPath_.clear(); });
}

void CPSTMapiLogon::OnInitDialog() {
    SettingsStore& store = Context().settings;
    // The field's current text, 7071 unless changed, is the default handed in; the returned number
    // replaces it.
    adminPort_->setText(QString::number(ReadOrWriteDword(store, "AdminPort", adminPort_->text().toUInt())));
    adminSecure_->setChecked(ReadOrWriteDword(store, "AdminSecureCon", adminSecure_->isChecked() ? 1 : 0) !=
                             0);
}

void CPSTMapiLogon::OnSetActive() {
    // Every activation clears the certificate acceptance, so a certificate failure is asked about
    // afresh.
    Params().adminAcceptInvalidCertificate = false;
    bool administrator = Params().isAdmin || Params().isDomainAdmin;
    adminGroup_->setVisible(administrator);
    // The target is pre-filled only when the logged-in account differs, ignoring case, from the
    // one at the previous activation. Returning with the same login keeps the user's edits. On the
    // first activation previousLogin_ is empty, so any non-empty account counts as new.
    if (administrator && strcasecmp(Params().authAccount.c_str(), previousLogin_.c_str()) != 0) {
        importInto_->setChecked(true);
        target_->setText(QString::fromStdString(Params().targetAccount));
    }
    // This is called directly because setChecked on an already checked box emits no toggled
    // signal, so the fields would not otherwise be re-synced.
    EnableTargetFields();
    previousLogin_ = Params().authAccount;
}

void CPSTMapiLogon::EnableTargetFields() {
    bool enabled = importInto_->isChecked();
    // All four target fields follow the box; the group itself is only hidden for
    // non-administrators.
    for (QWidget* field : {static_cast<QWidget*>(target_), static_cast<QWidget*>(adminPortLabel_),
                           static_cast<QWidget*>(adminPort_), static_cast<QWidget*>(adminSecure_)}) {
        field->setEnabled(enabled);
    }
}

void CPSTMapiLogon::Browse() {
    // The first dialog starts in the home directory; later ones start in the folder of the last
    // accepted file.
    if (browseDirectory_.isEmpty()) {
        browseDirectory_ = QDir::homePath();
    }
    QString chosen = QFileDialog::getOpenFileName(this, QString(), browseDirectory_, "PST Files (*.pst)");
    if (chosen.isEmpty()) {
        return;
    }
    path_->setText(chosen);
    // Only an accepted file moves the start folder. A rejected one has already been cleared from
    // the field by CheckFile.
    if (CheckFile(chosen.toStdString())) {
        browseDirectory_ = QFileInfo(chosen).absolutePath();
    }
}

bool CPSTMapiLogon::CheckFile(const std::string& path) {
    std::string error;
    std::optional<Tarvik::Import::Cli::ReadableFile> file =
        Tarvik::Import::Cli::ReadableFile::Open(path, error);
    if (!file) {
        Message("ERR_ERROR", path + ": " + error, kErrorOk);
        path_->clear();
        checkedPath_.clear();
        return false;
    }
    // A zero quota left skips the size test. For example, a quota of 1048576 bytes and a
    // 2097152-byte file are reported as 1024 and 2048 KiB.
    uint64_t quotaLeft = Params().quotaLeft;
    if (quotaLeft != 0 && file->Size() > quotaLeft) {
        std::string name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
        // Any answer other than OK rejects the file; OK keeps it despite the quota.
        if (Message("ERR_SIZE_ERROR",
                    FormatText("ERR_QUOTA_MSG", name, quotaLeft / kKibibyte, file->Size() / kKibibyte),
                    kQuestionOkCancel) != QMessageBox::Ok) {
            path_->clear();
            checkedPath_.clear();
            return false;
        }
    }
    // Remembering the path lets validatePage skip a second check of the same file.
    checkedPath_ = path;
    return true;
}

bool CPSTMapiLogon::validatePage() {
    std::string path = path_->text().toStdString();
    if (path.empty()) {
        Message("ERR_INVALID_PARM", LookupText("ERR_INVALID_INFO"));
        return false;
    }
    // A typed path has not been through the checks the browse button makes.
    if (path != checkedPath_ && !CheckFile(path)) {
        return false;
    }
    // A checked box is honoured only for administrators, because the hidden box may still be
    // checked after a non-administrator login.
    bool administrator = Params().isAdmin || Params().isDomainAdmin;
    bool intoOther = administrator && importInto_->isChecked();
    if (intoOther && target_->text().trimmed().isEmpty()) {
        Message("ERR_INVALID_PARM", LookupText("ERR_INVALID_ACCTNAME2"));
        return false;
    }
    // The port validator accepts an empty field, so emptiness is tested here.
    if (intoOther && adminPort_->text().isEmpty()) {
        Message("ERR_INVALID_PARM", LookupText("ERR_INVALID_ADMINPORT"));
        return false;
    }
    // The profile is made for every path, including imports into the user's own account, before
    // the session mode is filled.
    if (!MakeProfile(path)) {
        return false;
    }
    FillSessionMode();
    if (!intoOther) {
        return true;
    }
    Outcome outcome;
    // Again comes only when the user accepts a failing certificate while the acceptance flag is
    // still false. The flag is then true, so a second failure returns Failed and the loop ends.
    while ((outcome = AdministratorCheck()) == Outcome::Again) {
    }
    // TargetLookup relies on the session AdministratorCheck opened, so it runs only after Passed.
    return outcome == Outcome::Passed && TargetLookup();
}

bool CPSTMapiLogon::MakeProfile(const std::string& path) {
    // A profile made on an earlier visit of this page is not used any more.
    if (!Params().tempProfileName.empty() && Params().profileName == Params().tempProfileName) {
        // The profile name is compared with tempProfileName so that only a profile this page made
        // is deleted.
        Tarvik::MAPI::DeleteTemporaryProfile(Params().tempProfileName);
        Params().tempProfileName.clear();
    }
    // The path is stored in the job before the backend call, which receives the whole job.
    Params().SetPstPath(path);
    try {
        // A false result and an exception both end with a message, and profileName is not updated
        // in either case.
        if (!Context().backend.CreateTemporaryProfile(Params())) {
            Message("ERR_ERROR", LookupText("ERR_TEMP_PROFILE_CREATE_FAIL"), kErrorOk);
            return false;
        }
    } catch (const std::exception& error) {
        Message("ERR_ERROR", path + ": " + error.what(), kErrorOk);
        return false;
    }
    // profileName now equals tempProfileName, which is what lets a later visit recognise and
    // delete this profile.
    Params().profileName = Params().tempProfileName;
    return true;
}

void CPSTMapiLogon::FillSessionMode() {
    bool administrator = Params().isAdmin || Params().isDomainAdmin;
    Params().adminMode = administrator && importInto_->isChecked();
    if (Params().adminMode) {
        Params().targetAccount = target_->text().trimmed().toStdString();
        // toInt is safe to use on this text because the validator limits it to 0..65535 and an
        // empty field was rejected earlier.
        Params().adminPort = adminPort_->text().toInt();
        Params().adminSslEnabled = adminSecure_->isChecked();
    } else {
        // Outside admin mode the import goes into the logged-in account itself.
        Params().targetAccount = Params().authAccount;
    }
}

CPSTMapiLogon::Outcome CPSTMapiLogon::AdministratorCheck() {
    try {
        Tarvik::Admin::AdminSession& admin =
            Tarvik::Admin::AdminSession::Open(AdminConnectionOptions(Params()));
        if (!admin.AdminAuthenticate(Params().authAccount, Params().password)) {
            Message("ERR_INVALID_CREDS", LookupText("ERR_AUTH_FAILED"));
            return Outcome::Failed;
        }
        RecordAccountInfo(Params(), admin.Info());
        return Outcome::Passed;
    } catch (const Tarvik::Rpc::RpcException& error) {
        // Only the secure-connection failure leads to a question; every other RPC error falls
        // through to the connection message.
        if (error.ErrorCode() == Tarvik::Rpc::ERROR_WINHTTP_SECURE_FAILURE) {
            bool accept =
                Message("ERR_INVALID_CERT", FormatText("ERR_INVALID_CERT_CONT", error.LocalizedDescription()),
                        kWarningYesNo) == QMessageBox::Yes;
            // An accepted certificate that still fails would ask for ever.
            bool again = accept && !Params().adminAcceptInvalidCertificate;
            // Trace: on the first failure, accepting gives Again with the flag now true. On a
            // repeat failure, accepting gives Failed.
            Params().adminAcceptInvalidCertificate = accept;
            return again ? Outcome::Again : Outcome::Failed;
        }
        // This reports the server name and the admin port used, together with the RPC's own
        // description.
        Message("ERR_CONN_FAILED", FormatText("ERR_CONN_FAILED_INFO2", Params().serverName,
                                              Params().adminPort, error.LocalizedDescription()));
    } catch (const Tarvik::TarvikException& error) {
        Message("ERR_AUTH_ERR", FormatText("ERR_AUTH_UNABLE", error.Code(), error.Message()));
    } catch (const std::exception& error) {
        LogLine("Administrator check: %s", error.what());
        Message("ERR_APP_EXCEPTION", LookupText("ERR_UNEXPECTED"));
    }
    // Every handled exception ends here as Failed after its message; only the certificate case can
    // return Again.
    return Outcome::Failed;
}

bool CPSTMapiLogon::TargetLookup() {
    // The name is kept as typed so error messages show what the user entered even after the name
    // is completed below.
    std::string typed = Params().targetAccount;
    try {
        // Current() is dereferenced without a test; validatePage calls this only after
        // AdministratorCheck has passed.
        Tarvik::Admin::AdminSession& admin = *Tarvik::Admin::AdminSession::Current();
        std::unique_ptr<Tarvik::Admin::Account> account = admin.GetAdminAccount(typed);
        std::string domain = DomainAfterAt(typed);
        // Only a bare name is replaced. For example, "jo" becomes the service's full name, and the
        // domain is taken from that name instead of from the empty typed part.
        if (typed.find('@') == std::string::npos && account->name) {
            // The service completes a bare name with its default domain.
            Params().targetAccount = *account->name;
            domain = DomainAfterAt(*account->name);
        }
        // A typed name such as "jo@", or a returned name without '@', leaves the domain empty and
        // stops the page here.
        if (domain.empty()) {
            Message("ERR_ERROR", LookupText("ERR_DETERMINE_DOMAIN"));
            return false;
        }
        Params().domain = domain;
        // The mail host comes from the domain chosen above, so it follows any completion made by
        // the service.
        Params().mailHost = admin.GetDomainPublicHostname(domain);
        return true;
    } catch (const Tarvik::TarvikAccountException::NoSuchAccount&) {
        Message("ERR_NO_SUCH_ACCOUNT", FormatText("ERR_NO_SUCH_ACCOUNT2", typed), kErrorOk);
    } catch (const Tarvik::TarvikException& error) {
        // On permission denial the message shows the permission text and the typed name; for other
        // codes it shows the service's code and message.
        bool noPermission = error.Code() == "service.PERM_DENIED";
        Message("ERR_VERIFY_ACCT",
                noPermission ? FormatText("ERR_VERIFY_ACCT2", LookupText("ERR_PERMISSION"), typed)
                             : FormatText("ERR_VERIFY_ACCT2", error.Code(), error.Message()),
                kErrorOk);
    } catch (const Tarvik::Rpc::RpcException& error) {
        Message("ERR_VERIFY_ACCT", FormatText("ERR_VERIFY_ACCTNWK", error.LocalizedDescription()), kErrorOk);
    } catch (const std::exception& error) {
        LogLine("Target account check: %s", error.what());
        Message("ERR_APP_EXCEPTION", LookupText("ERR_UNEXPECTED"));
    }
    // Every exception path returns false after its message, so the page stays open.
    return false;
}

}  // namespace Tarvik::Import::Wizard
