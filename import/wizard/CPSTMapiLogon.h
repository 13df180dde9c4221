#pragma once
// Page 2: the PST file to import (1049, browse 1050) and, for administrators, the account to import
// into (box 1092, target 1057, admin port 1106, admin secure connection 1110). A file must open for
// reading and must not be in the middle of being written by another program; one larger than the
// quota left is imported only when the user agrees. Next makes the file's temporary profile and, for
// an administrator importing into another account, checks the administrator on the admin service
// and looks the target up.

#include <string>

#include "import/wizard/TVKPropertyPage.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Tarvik::Import::Wizard {

class CPSTMapiLogon : public TVKPropertyPage {
    Q_OBJECT
  public:
    explicit CPSTMapiLogon(WizardContext& context);

    bool validatePage() override;

  protected:
    void OnInitDialog() override;
    void OnSetActive() override;

  private:
    enum class Outcome { Passed, Failed, Again };

    void Browse();
    void EnableTargetFields();
    // The file checks; false (after a message, the path cleared) when the file is not to be imported.
    bool CheckFile(const std::string& path);
    bool MakeProfile(const std::string& path);
    void FillSessionMode();
    Outcome AdministratorCheck();
    bool TargetLookup();

    QLineEdit* path_;
    QPushButton* browse_;
    QGroupBox* adminGroup_;
    QCheckBox* importInto_;
    QLineEdit* target_;
    QLabel* adminPortLabel_;
    QLineEdit* adminPort_;
    QCheckBox* adminSecure_;
    QString browseDirectory_;
    std::string checkedPath_;    // the file CheckFile last passed
    std::string previousLogin_;  // authAccount at the previous activation
};

}  // namespace Tarvik::Import::Wizard
