#pragma once
// Page 1: the server (host 1010, port 1011, secure connection 1046) and the login (user 1002,
// password 1003). Next proves them by logging on: the account's quota, domain, name and
// administrator rights go into the job, and the newer-version check runs. A certificate that fails
// validation is accepted only when the user says so; the login is then repeated in place.

#include <QUrl>
#include <cstdint>
#include <optional>
#include <string>

#include "import/wizard/TVKPropertyPage.h"

class QCheckBox;
class QLineEdit;

namespace Tarvik::Import::Wizard {

// `text` cut to its first 20 characters followed by "..." when it is longer.
std::string ShortenForMessage(const std::string& text);

class CPSTDestinationPage : public TVKPropertyPage {
    Q_OBJECT
  public:
    explicit CPSTDestinationPage(WizardContext& context);

    bool validatePage() override;

    // What the help button opens for the values typed here; nothing (after a message) without a host.
    std::optional<QUrl> TypedHelpAddress();

  protected:
    void OnInitDialog() override;
    void OnSetActive() override;

  private:
    enum class Outcome { Passed, Failed, Again };
    struct Login {
        std::string host;
        int32_t port = 0;
        bool secure = false;
        std::string user;
        std::string password;
    };

    void SecureClicked(bool secure);
    Outcome TryLogin(const Login& login, int& certificateFailures);
    Outcome CertificateFailed(const Login& login, const std::string& reason, int& certificateFailures);
    Outcome CheckAccount(const Login& login, int64_t quotaRemaining, const std::string& domain);

    QLineEdit* host_;
    QLineEdit* port_;
    QCheckBox* secure_;
    QLineEdit* user_;
    QLineEdit* password_;
    QString securePort_ = "443";
    QString plainPort_ = "80";
};

}  // namespace Tarvik::Import::Wizard
