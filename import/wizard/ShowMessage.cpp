#include "import/wizard/ShowMessage.h"

#include <QApplication>

#include "runtime/Log.h"

namespace Tarvik::Import::Wizard {

QMessageBox::StandardButton ShowMessage(const std::string& caption, QWidget* page, const MessageType& type,
                                        const std::string& text) {
    QString title = caption.empty() ? QApplication::applicationName() : QString::fromStdString(caption);
    QMessageBox box(type.icon, title, QString::fromStdString(text), type.buttons, page);
    box.setDefaultButton(type.defaultButton);
    // What the user was told belongs in the run's log, if one is open.
    LogLine("Message: %s: %s", title.toStdString().c_str(), text.c_str());
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace Tarvik::Import::Wizard
