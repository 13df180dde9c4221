#pragma once
// Page 3: the kinds of items to import (mail 1024, contacts 1026, tasks 1025, calendar 1065, all
// checked) and the conversion of meetings organised under a former address (box 1064, address 1111).

#include "import/wizard/TVKPropertyPage.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace Tarvik::Import::Wizard {

class CItemsOptionsPage : public TVKPropertyPage {
    Q_OBJECT
  public:
    explicit CItemsOptionsPage(WizardContext& context);

    bool validatePage() override;

  protected:
    void OnSetActive() override;

  private:
    void EnableCalendarOptions();

    QCheckBox* mails_;
    QCheckBox* contacts_;
    QCheckBox* tasks_;
    QCheckBox* calendar_;
    QGroupBox* calendarOptions_;
    QCheckBox* convert_;
    QLabel* oldAddressLabel_;
    QLineEdit* oldAddress_;
};

}  // namespace Tarvik::Import::Wizard
