/*
 * Builds the import wizard from seven pages, each sharing the same WizardContext, and handles page
 * changes, help and Cancel. Each time a page becomes current, PageChanged calls its Activate, so
 * pages initialise when first entered rather than when built. reject defers to the status page
 * while an import runs. The destructor deletes a temporary MAPI profile that the params still
 * name.
 */
#include "import/wizard/CPSTWizard.h"

#include <QDesktopServices>
#include <QStyle>

#include "import/wizard/CItemsOptionsPage.h"
#include "import/wizard/CPSTCompletionPage.h"
#include "import/wizard/CPSTDestinationPage.h"
#include "import/wizard/CPSTIntroPage.h"
#include "import/wizard/CPSTMapiLogon.h"
#include "import/wizard/CPSTOptionsPage.h"
#include "import/wizard/CPSTStatusPage.h"
#include "import/wizard/UiText.h"
#include "mapi/TemporaryProfile.h"
#include "runtime/Log.h"
#include "runtime/Text.h"

namespace Tarvik::Import::Wizard {

QUrl HelpAddress(bool secure, const std::string& host, int port) {
    QUrl address;
    address.setScheme(secure ? "https" : "http");
    address.setHost(QString::fromStdString(host));
    address.setPort(port);
    address.setPath("/tarvikAdmin/adminhelp/pdf/User Instructions for TVK Import Wizard.pdf");
    return address;
}

CPSTWizard::CPSTWizard(WizardContext& context, QWidget* parent) : QWizard(parent), context_(context) {
    setObjectName("CPSTWizard");
    setWindowTitle(UiText("INTRO_PAGE_CAPTION"));
    setWizardStyle(QWizard::ModernStyle);
    setWindowIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    // No Back or Cancel on the completion page, since the import is over by then.
    setOptions(QWizard::NoBackButtonOnLastPage | QWizard::NoCancelButtonOnLastPage | QWizard::HaveHelpButton);
    setButtonText(QWizard::HelpButton, "&Help");
    // Lets the wizard be minimized during a long import; EndImport restores it.
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);

    setPage(kIntroPage, new CPSTIntroPage(context));
    setPage(kDestinationPage, new CPSTDestinationPage(context));
    setPage(kMapiLogonPage, new CPSTMapiLogon(context));
    setPage(kItemsOptionsPage, new CItemsOptionsPage(context));
    auto* options = new CPSTOptionsPage(context);
    // Its Next starts the import; there is no way back into a running import's options.
    options->setCommitPage(true);
    setPage(kOptionsPage, options);
    // Kept so reject can ask whether an import is running.
    status_ = new CPSTStatusPage(context);
    setPage(kStatusPage, status_);
    setPage(kCompletionPage, new CPSTCompletionPage(context));
    // The commit button gets the Next label, so the options page looks like any other step.
    setButtonText(QWizard::CommitButton, buttonText(QWizard::NextButton));
    resize(kDefaultWidth, kDefaultHeight);

    connect(this, &QWizard::currentIdChanged, this, &CPSTWizard::PageChanged);
    connect(this, &QWizard::helpRequested, this, &CPSTWizard::Help);
}

CPSTWizard::~CPSTWizard() {
    ImportParams& params = context_.params;
    // Only a temporary profile that the params still name is deleted; a cleared or different
    // profile name leaves it alone.
    if (!params.tempProfileName.empty() && params.profileName == params.tempProfileName) {
        Tarvik::MAPI::DeleteTemporaryProfile(params.tempProfileName);
        params.profileName.clear();
    }
}

void CPSTWizard::PageChanged(int id) {
    // currentIdChanged passes -1 when there is no current page, and then there is nothing to
    // activate.
    if (id < 0) {
        return;
    }
    // The welcome page, the running import and the summary have no help of their own.
    setOption(QWizard::HaveHelpButton, id != kIntroPage && id != kStatusPage && id != kCompletionPage);
    Page(static_cast<PageId>(id))->Activate();
}

void CPSTWizard::Help() {
    ImportParams& params = context_.params;
    QUrl address = HelpAddress(params.sslEnabled, params.serverName, params.port);
    // On the destination page the address the user typed takes precedence; when there is none, no
    // help is opened.
    if (currentId() == kDestinationPage) {
        std::optional<QUrl> typed = static_cast<CPSTDestinationPage*>(currentPage())->TypedHelpAddress();
        if (!typed) {
            return;
        }
        address = *typed;
    }
    QDesktopServices::openUrl(address);
}

void CPSTWizard::reject() {
    // While the worker runs, Cancel and closing the window only ask the question; the wizard
    // closes later by the normal path.
    if (status_->Running()) {
        status_->RequestCancel();
        return;
    }
    QWizard::reject();
}

}  // namespace Tarvik::Import::Wizard
