/*
 * Builds the first directory-question page: a title, no header texts and five wrapped explanation
 * labels.
 */
#include "import/wizard/NeedActiveDir.h"

#include <QLabel>
#include <QVBoxLayout>

#include "import/wizard/UiText.h"
#include "runtime/Text.h"

namespace Tarvik::Import::Wizard {

NeedActiveDir::NeedActiveDir(WizardContext& context) : TVKPropertyPage(context, "NEEDAD_PAGE", false) {
    setTitle(UiText("NEEDAD_PAGE_CAPTION"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MakeLabel("includesAddressesLabel_1099", "NEEDAD_PAGE_IDC_INCLADDR"));
    layout->addWidget(MakeLabel("notToConnectLabel_1100", "NEEDAD_PAGE_IDC_NOTTOCONNECT"));
    layout->addWidget(MakeLabel("toConnectLabel_1098", "NEEDAD_PAGE_IDC_TOCONNECT"));
    layout->addWidget(MakeLabel("pressNextLabel_1102", "NEEDAD_PAGE_IDC_PRESSNEXT"));
    layout->addWidget(MakeLabel("pressCancelLabel_1101", "NEEDAD_PAGE_IDC_PRESSCANCEL"));
    // The stretch keeps the labels together at the top of the page.
    layout->addStretch();
}

}  // namespace Tarvik::Import::Wizard
