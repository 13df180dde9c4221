#pragma once
// The base of every wizard page: the job and the services the pages share, the page's header texts
// from <PAGE>_HDR_TITLE and <PAGE>_HDR_SUBTITLE, localised control texts bound by key, and the hooks
// the sheet calls: OnInitDialog once before the page is first shown, OnSetActive every time it
// becomes the current page (going forward or back).

#include <QWizardPage>
#include <string>
#include <utility>
#include <vector>

#include "import/ImportBackend.h"
#include "import/ImportParams.h"
#include "import/wizard/ShowMessage.h"
#include "runtime/SettingsStore.h"

class QLabel;

namespace Tarvik::Import::Wizard {

// What the pages work with; owned by the caller of the wizard and outliving it.
struct WizardContext {
    ImportParams& params;
    SettingsStore& settings;
    IImportBackend& backend;
    std::string programDirectory;  // where config.xml is looked for
};

// The page numbers of the sheet, in the order the pages follow each other.
enum PageId : int {
    kIntroPage = 0,
    kDestinationPage,
    kMapiLogonPage,
    kItemsOptionsPage,
    kOptionsPage,
    kStatusPage,
    kCompletionPage,
};

class TVKPropertyPage : public QWizardPage {
    Q_OBJECT
  public:
    // `keyPrefix` names the page's texts ("DESTINATION_PAGE"); `hasHeader` is false for the pages
    // that show the watermark instead.
    TVKPropertyPage(WizardContext& context, std::string keyPrefix, bool hasHeader);

    // Called by the sheet whenever the page becomes current.
    void Activate();

  protected:
    virtual void OnInitDialog() {}
    virtual void OnSetActive() {}

    // Sets `widget`'s text from `key` now and whenever the texts are applied again.
    void Bind(QWidget* widget, const char* key);
    // Creates a control with `objectName` (its identifier) and `key`'s text.
    template <typename Control>
    Control* Make(const char* objectName, const char* key = nullptr) {
        auto* control = new Control(this);
        control->setObjectName(objectName);
        if (key != nullptr) {
            Bind(control, key);
        }
        return control;
    }
    QLabel* MakeLabel(const char* objectName, const char* key, QWidget* buddy = nullptr);
    // A check box `objectName` whose text (`key`) wraps: a word-wrapped label beside a box without
    // text. Returns the row holding both; the box is found by its name.
    QWidget* MakeWrappedCheck(const char* objectName, const char* labelName, const char* key);

    // A message box of `captionKey` over `text`.
    QMessageBox::StandardButton Message(const char* captionKey, const std::string& text,
                                        const MessageType& type = kWarningOk);

    ImportParams& Params() { return context_.params; }
    WizardContext& Context() { return context_; }

  private:
    void ApplyTexts();

    WizardContext& context_;
    std::vector<std::pair<QWidget*, const char*>> bindings_;
    bool initialised_ = false;
};

}  // namespace Tarvik::Import::Wizard
