#pragma once
// The wizard's answer to address resolution's directory question: the directory pages, shown over
// the wizard on the GUI thread while the asking thread (the import's worker) waits for the answer.

#include <QObject>
#include <mutex>
#include <optional>

#include "convert/address/DirectoryPrompt.h"
#include "import/wizard/TVKPropertyPage.h"

namespace Tarvik::Import::Wizard {

class WizardDirectoryPrompt : public QObject, public Tarvik::MAPI::IDirectoryPrompt {
    Q_OBJECT
  public:
    // Made on the GUI thread; the pages are owned by `owner`'s window while they show.
    WizardDirectoryPrompt(WizardContext& context, QWidget* owner);

    // From any thread; blocks until the user has answered. Nothing when the user declined or the
    // prompt was closed.
    std::optional<Tarvik::MAPI::DirectorySettings> AskForDirectory(
        const Tarvik::MAPI::DirectorySettings& current) override;

    // On the GUI thread, before it waits for an asking thread: questions not yet shown, and every
    // later one, are declined, so that the asking thread cannot wait for the waiting GUI thread.
    void Close();

  private:
    bool Closed();
    std::optional<Tarvik::MAPI::DirectorySettings> Ask(const Tarvik::MAPI::DirectorySettings& current);

    WizardContext& context_;
    QWidget* owner_;
    std::mutex lock_;  // closed_ and posting a question
    bool closed_ = false;
};

}  // namespace Tarvik::Import::Wizard
