#pragma once
// Page 4: the special folders (junk 1004, deleted items 1005, sent items 1113), resume (1006, with
// the information button 1111 when a progress log of an earlier run exists), the date filter (1007,
// picker 1002), messages without body (1063) and the logging of failed messages (1064). Next asks
// for confirmation and makes sure the PST file is not being written; the status page then imports.

#include <QDate>

#include "import/wizard/TVKPropertyPage.h"

class QCheckBox;
class QDateTimeEdit;
class QToolButton;

namespace Tarvik::Import::Wizard {

// Three months before `today`, the same day of the month; a day the earlier month lacks becomes
// its last day.
QDate DefaultStartDate(QDate today);

class CPSTOptionsPage : public TVKPropertyPage {
    Q_OBJECT
  public:
    explicit CPSTOptionsPage(WizardContext& context);

    bool validatePage() override;

  protected:
    void OnInitDialog() override;
    void OnSetActive() override;

  private:
    void ShowLogInformation();

    QCheckBox* junk_;
    QCheckBox* deletedItems_;
    QCheckBox* sentItems_;
    QCheckBox* ignorePrevious_;
    QToolButton* logInformation_;
    QCheckBox* dateFilter_;
    QDateTimeEdit* startDate_;
    QCheckBox* withoutBody_;
    QCheckBox* messageLogging_;
};

}  // namespace Tarvik::Import::Wizard
