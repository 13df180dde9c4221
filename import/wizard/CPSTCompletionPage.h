#pragma once
// Page 6: every error and warning of the run (list 1027: PST path, kind, description) followed by
// the run's log files (progress logs are not listed), the buttons "Open Log File" (1017) and "Import
// Another" (1034) and the box that deletes all log files (1062). Finish remembers the job's server
// settings, closes the log and, when asked, deletes the log files.

#include "import/wizard/TVKPropertyPage.h"

class QCheckBox;
class QPushButton;
class QTreeWidget;

namespace Tarvik::Import::Wizard {

class CPSTCompletionPage : public TVKPropertyPage {
    Q_OBJECT
  public:
    explicit CPSTCompletionPage(WizardContext& context);

    // Finish.
    bool validatePage() override;

  protected:
    void OnSetActive() override;

  private:
    void OpenLogFile();
    void ImportAnother();
    // Closes the run's log and, when the box is checked, deletes every log file of the job.
    void CloseLogs();

    QTreeWidget* list_;
    QPushButton* openLog_;
    QPushButton* importAnother_;
    QCheckBox* deleteLogs_;
};

}  // namespace Tarvik::Import::Wizard
