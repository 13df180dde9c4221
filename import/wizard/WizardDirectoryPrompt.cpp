/*
 * Answers directory questions from any thread by showing the directory pages on this object's own
 * thread. A caller on that thread is answered directly. Any other caller posts the question to
 * that thread's event loop and blocks on a future until the pages close or Close drops the
 * question.
 */
#include "import/wizard/WizardDirectoryPrompt.h"

#include <QCoreApplication>
#include <QThread>
#include <future>
#include <memory>

#include "import/wizard/ActiveDirWiz.h"

namespace Tarvik::Import::Wizard {

using Tarvik::MAPI::DirectorySettings;

WizardDirectoryPrompt::WizardDirectoryPrompt(WizardContext& context, QWidget* owner)
    : context_(context), owner_(owner) {}

std::optional<DirectorySettings> WizardDirectoryPrompt::AskForDirectory(const DirectorySettings& current) {
    // On its own thread the call cannot wait for a posted question, because that thread's event
    // loop is the one that would answer it.
    if (QThread::currentThread() == thread()) {
        return Closed() ? std::nullopt : Ask(current);
    }
    // The posted call alone holds the promise: a call dropped unanswered (Close) breaks it, which
    // counts as declining.
    auto answer = std::make_shared<std::promise<std::optional<DirectorySettings>>>();
    std::future<std::optional<DirectorySettings>> answered = answer->get_future();
    {
        // The check and the post share the lock, so once Close has set closed_, each question is
        // either already queued (and removed by Close) or never posted.
        std::lock_guard lock(lock_);
        if (closed_) {
            return std::nullopt;
        }
        QMetaObject::invokeMethod(
            this, [this, current, answer = std::move(answer)] { answer->set_value(Ask(current)); },
            Qt::QueuedConnection);
    }
    try {
        return answered.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

void WizardDirectoryPrompt::Close() {
    {
        std::lock_guard lock(lock_);
        closed_ = true;
    }
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

bool WizardDirectoryPrompt::Closed() {
    std::lock_guard lock(lock_);
    return closed_;
}

std::optional<DirectorySettings> WizardDirectoryPrompt::Ask(const DirectorySettings& current) {
    ActiveDirWiz directory(context_, current, owner_->window());
    if (directory.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return directory.Settings();
}

}  // namespace Tarvik::Import::Wizard
