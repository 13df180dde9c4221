#include "import/wizard/CPSTIntroPage.h"

#include <QLabel>
#include <QVBoxLayout>

#include "import/wizard/CStaticToHyperlink.h"
#include "import/wizard/UiText.h"
#include "runtime/Text.h"

namespace Tarvik::Import::Wizard {

CPSTIntroPage::CPSTIntroPage(WizardContext& context) : TVKPropertyPage(context, "INTRO_PAGE", false) {
    QLabel* welcome = MakeLabel("welcome_1013", "INTRO_PAGE_IDC_WELCOME");
    QFont large = welcome->font();
    large.setBold(true);
    // The heading is 1.4 times the inherited size, so a 9-point font becomes 12.6 points.
    large.setPointSizeF(large.pointSizeF() * 1.4);
    welcome->setFont(large);
    QLabel* guide = MakeLabel("guide_1069", "INTRO_PAGE_IDC_GUIDE");
    QLabel* copyright = MakeLabel("copyright_1070", "INTRO_PAGE_IDC_COPYRIGHT");
    auto* licence = Make<CStaticToHyperlink>("licenseUrl_1071", "INTRO_PAGE_IDC_LICENSEURL");
    // The address is read from the same key as the link's own text, so the two stay in step.
    licence->SetAddress(QUrl(UiText("INTRO_PAGE_IDC_LICENSEURL")));
    QLabel* next = MakeLabel("continue_1014", "INTRO_PAGE_IDC_TVK");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(welcome);
    layout->addSpacing(12);
    layout->addWidget(guide);
    layout->addSpacing(12);
    layout->addWidget(copyright);
    layout->addWidget(licence);
    // The stretch takes up any spare height, which keeps the continue hint at the bottom of the
    // page.
    layout->addStretch();
    layout->addWidget(next);
}

}  // namespace Tarvik::Import::Wizard
