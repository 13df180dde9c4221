#pragma once
// The second page of the directory question: the directory server (1059), user name (1060) and
// password (1061). "Connect" (the sheet's Finish) refuses empty fields and proves the rest by
// binding to the directory. When binding fails the user is told why (refused credentials, a server
// out of reach, or the directory's own error) and chooses: go on without a directory (the page then
// finishes with an empty server) or stay and correct the fields.

#include <string>

#include "convert/address/DirectoryPrompt.h"
#include "import/wizard/TVKPropertyPage.h"

class QLineEdit;

namespace Tarvik::MAPI {
class DirectoryError;
}

namespace Tarvik::Import::Wizard {

class ActiveDirInfo : public TVKPropertyPage {
    Q_OBJECT
  public:
    // `server` is filled in: the directory that could not be bound, or empty.
    ActiveDirInfo(WizardContext& context, const std::string& server);

    bool validatePage() override;

    // What the user typed; after choosing to go on without a directory, an empty server.
    Tarvik::MAPI::DirectorySettings Settings() const;

  private:
    // Tells why binding failed; true when the user goes on without a directory.
    bool GoOnWithout(const Tarvik::MAPI::DirectorySettings& typed,
                     const Tarvik::MAPI::DirectoryError& failure);

    QLineEdit* server_;
    QLineEdit* user_;
    QLineEdit* password_;
};

}  // namespace Tarvik::Import::Wizard
