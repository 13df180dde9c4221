#pragma once
// Page 0: the welcome text and the link to the licence terms.

#include "import/wizard/TVKPropertyPage.h"

namespace Tarvik::Import::Wizard {

class CPSTIntroPage : public TVKPropertyPage {
    Q_OBJECT
  public:
    explicit CPSTIntroPage(WizardContext& context);
};

}  // namespace Tarvik::Import::Wizard
