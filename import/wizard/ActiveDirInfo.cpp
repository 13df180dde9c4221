/*
 * Builds the directory connection page and checks it on Connect. validatePage reads the fields
 * through Settings, refuses the first empty one, then tries to bind by constructing an
 * LdapDirectory; a DirectoryError thrown while binding is the failure handled here. On failure
 * GoOnWithout shows a reason built by FailureText, logs it and asks whether to continue.
 * Continuing clears the server field, so Settings afterwards yields an empty server.
 */
#include "import/wizard/ActiveDirInfo.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "convert/address/LdapDirectory.h"
#include "import/wizard/UiText.h"
#include "import/wizard/WaitCursor.h"
#include "runtime/Log.h"
#include "runtime/Text.h"

namespace Tarvik::Import::Wizard {

using Tarvik::MAPI::DirectoryError;
using Tarvik::MAPI::DirectorySettings;

namespace {

// The directory library, named where the user is shown its error code.
constexpr const char* kProvider = "OpenLDAP";

// Why binding failed, in the words of the text table.
std::string FailureText(const DirectorySettings& typed, const DirectoryError& failure) {
    std::string bind = FormatText("ERR_BIND_LDAP", typed.server, typed.user);
    // Refused credentials and an unreachable server get the bind line plus a specific cause; any
    // other cause falls through to a message built from the directory's code and its text, naming
    // the provider.
    switch (failure.Reason()) {
        case DirectoryError::Cause::CredentialsRefused:
            return bind + LookupText("ERR_LDAP_CREDS");
        case DirectoryError::Cause::Unreachable:
            return bind + LookupText("ERR_LDAP_DOWN");
        case DirectoryError::Cause::Other:
            break;
    }
    return FormatText("ERR_LDAP_CODES", failure.Code(), failure.CodeText(), kProvider);
}

// The key of the message for the first empty field, or nullptr when all are given.
const char* MissingField(const DirectorySettings& typed) {
    if (typed.server.empty()) {
        return "ERR_INVALID_SERVERNAME";
    }
    if (typed.user.empty()) {
        return "ERR_INVALID_USERNAME";
    }
    // Fields are checked in the order server, user, password, so only the first empty one is
    // reported.
    return typed.password.empty() ? "ERR_INVALID_PASSWORD" : nullptr;
}

}  // namespace

ActiveDirInfo::ActiveDirInfo(WizardContext& context, const std::string& server)
    : TVKPropertyPage(context, "ADINFO_PAGE", false) {
    setTitle(UiText("ADINFO_PAGE_CAPTION"));
    server_ = Make<QLineEdit>("serverEdit_1059");
    server_->setText(QString::fromStdString(server));
    user_ = Make<QLineEdit>("userEdit_1060");
    password_ = Make<QLineEdit>("passwordEdit_1061");
    password_->setEchoMode(QLineEdit::Password);

    auto* fields = new QFormLayout;
    fields->addRow(MakeLabel("serverLabel_1103", "ADINFO_PAGE_IDC_SERVERNAME", server_), server_);
    fields->addRow(MakeLabel("userLabel_1104", "ADINFO_PAGE_IDC_USERNAME", user_), user_);
    fields->addRow(MakeLabel("passwordLabel_1105", "ADINFO_PAGE_IDC_PASSWORD", password_), password_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addStretch();
}

DirectorySettings ActiveDirInfo::Settings() const {
    // Only the server is trimmed; the user name and password are taken exactly as typed.
    return {server_->text().trimmed().toStdString(), user_->text().toStdString(),
            password_->text().toStdString()};
}

bool ActiveDirInfo::validatePage() {
    DirectorySettings typed = Settings();
    if (const char* missing = MissingField(typed)) {
        Message("ERR_INVALID_PARM", LookupText(missing));
        return false;
    }
    try {
        WaitCursor wait;
        // The object exists only to prove that binding works; it is not kept beyond this scope.
        Tarvik::MAPI::LdapDirectory bound(typed);
        return true;
    } catch (const DirectoryError& failure) {
        return GoOnWithout(typed, failure);
    }
}

bool ActiveDirInfo::GoOnWithout(const DirectorySettings& typed, const DirectoryError& failure) {
    std::string text = FailureText(typed, failure);
    LogLine("%s, Container:%s, User:%s", failure.what(), Tarvik::MAPI::DirectoryPath(typed.server).c_str(),
            typed.user.c_str());
    if (Message("ERR_ERROR", text + LookupText("ERR_AD_QUERY"), kErrorYesNo) != QMessageBox::Yes) {
        return false;
    }
    // Clearing the field is how the choice to go on without a directory reaches Settings and the
    // wizard that reads it.
    server_->clear();
    return true;
}

}  // namespace Tarvik::Import::Wizard
