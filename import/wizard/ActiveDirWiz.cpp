/*
 * Assembles the two-page directory wizard, relabels Finish as Connect and keeps the info page, so
 * Settings can read from it after the wizard closes.
 */
#include "import/wizard/ActiveDirWiz.h"

#include "import/wizard/ActiveDirInfo.h"
#include "import/wizard/NeedActiveDir.h"
#include "import/wizard/UiText.h"
#include "runtime/Text.h"

namespace Tarvik::Import::Wizard {

ActiveDirWiz::ActiveDirWiz(WizardContext& context, const Tarvik::MAPI::DirectorySettings& current,
                           QWidget* parent)
    : QWizard(parent) {
    setObjectName("ActiveDirWiz");
    setWindowTitle(UiText("NEEDAD_PAGE_CAPTION"));
    setWizardStyle(QWizard::ModernStyle);
    setOptions(QWizard::NoBackButtonOnStartPage);
    setButtonText(QWizard::FinishButton, UiText("ADINFO_PAGE_CONNECT"));
    setPage(kNeedActiveDirPage, new NeedActiveDir(context));
    info_ = new ActiveDirInfo(context, current.server);
    setPage(kActiveDirInfoPage, info_);
    resize(kDirectoryWizardWidth, kDirectoryWizardHeight);
    // Calls the page's Activate each time a page becomes current; a negative id, which QWizard
    // reports when no page is current, is skipped.
    connect(this, &QWizard::currentIdChanged, this, [this](int id) {
        if (id >= 0) {
            static_cast<TVKPropertyPage*>(page(id))->Activate();
        }
    });
}

Tarvik::MAPI::DirectorySettings ActiveDirWiz::Settings() const {
    return info_->Settings();
}

}  // namespace Tarvik::Import::Wizard
