#pragma once
// The message box every page of the wizard shows: a localised text under a localised caption, owned
// by the page's window. Tests find the box as the application's active modal widget.

#include <QMessageBox>
#include <string>

class QWidget;

namespace Tarvik::Import::Wizard {

// Icon, buttons and the button that Enter presses.
struct MessageType {
    QMessageBox::Icon icon = QMessageBox::Warning;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
};

inline constexpr MessageType kWarningOk{};
inline constexpr MessageType kErrorOk{QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok};
inline constexpr MessageType kInformationOk{QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok};
inline constexpr MessageType kQuestionOkCancel{QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel,
                                               QMessageBox::Ok};
inline constexpr MessageType kWarningYesNo{QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
                                           QMessageBox::Yes};
inline constexpr MessageType kErrorYesNo{QMessageBox::Critical, QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::Yes};

// Shows `text` under `caption` (the application's name when empty) and returns the button pressed;
// closing the box counts as its escape button.
QMessageBox::StandardButton ShowMessage(const std::string& caption, QWidget* page, const MessageType& type,
                                        const std::string& text);

}  // namespace Tarvik::Import::Wizard
