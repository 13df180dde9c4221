#pragma once
// The first page of the directory question: why the import would like a directory (Exchange
// addresses in the PST), what happens without one, and what the user needs to connect. Next goes on
// to the connection page; Cancel declines.

#include "import/wizard/TVKPropertyPage.h"

namespace Tarvik::Import::Wizard {

class NeedActiveDir : public TVKPropertyPage {
    Q_OBJECT
  public:
    explicit NeedActiveDir(WizardContext& context);
};

}  // namespace Tarvik::Import::Wizard
