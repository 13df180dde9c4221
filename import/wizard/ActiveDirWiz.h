#pragma once
// The directory question as a small wizard of its own: an explanation page, then the connection
// page whose "Connect" finishes once the directory is bound (or the user chose to go on without).
// Cancel, or finishing with an empty server, means the user declined.

#include <QWizard>

#include "convert/address/DirectoryPrompt.h"
#include "import/wizard/TVKPropertyPage.h"

namespace Tarvik::Import::Wizard {

class ActiveDirInfo;

// The size the directory wizard opens with; its texts fit it in every language.
inline constexpr int kDirectoryWizardWidth = 600;
inline constexpr int kDirectoryWizardHeight = 420;

class ActiveDirWiz : public QWizard {
    Q_OBJECT
  public:
    enum Page : int { kNeedActiveDirPage = 0, kActiveDirInfoPage };

    // `current` is the directory that could not be used; its server is filled in.
    ActiveDirWiz(WizardContext& context, const Tarvik::MAPI::DirectorySettings& current,
                 QWidget* parent = nullptr);

    // After Connect: the directory the user connected to, or an empty server when the user chose to
    // go on without one.
    Tarvik::MAPI::DirectorySettings Settings() const;

  private:
    ActiveDirInfo* info_;
};

}  // namespace Tarvik::Import::Wizard
