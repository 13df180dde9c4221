#pragma once
// The wizard sheet: seven pages in order (welcome, destination, PST file, items, options, status,
// completion), the help button that opens the user instructions on the server, and the clean-up
// when the wizard closes. While an import runs, Cancel (or closing the window) only asks whether to
// cancel it; the wizard stays until the import has stopped.

#include <QUrl>
#include <QWizard>
#include <string>

#include "import/wizard/TVKPropertyPage.h"

namespace Tarvik::Import::Wizard {

class CPSTStatusPage;

// The size the wizard opens with; every page's texts fit it in every language.
inline constexpr int kDefaultWidth = 720;
inline constexpr int kDefaultHeight = 540;

// The user instructions on the server:
// http[s]://host:port/tarvikAdmin/adminhelp/pdf/User%20Instructions%20for%20TVK%20Import%20Wizard.pdf
QUrl HelpAddress(bool secure, const std::string& host, int port);

class CPSTWizard : public QWizard {
    Q_OBJECT
  public:
    explicit CPSTWizard(WizardContext& context, QWidget* parent = nullptr);
    // Deletes the temporary profile the PST page made, unless the import already did.
    ~CPSTWizard() override;

    void reject() override;

    TVKPropertyPage* Page(PageId id) const { return static_cast<TVKPropertyPage*>(page(id)); }

  private:
    void PageChanged(int id);
    void Help();

    WizardContext& context_;
    CPSTStatusPage* status_;
};

}  // namespace Tarvik::Import::Wizard
