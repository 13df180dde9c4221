/*
 * Base of the wizard pages: localized header texts, widgets bound to text keys, and activation
 * hooks. Bind records a widget with its key and sets its text. ApplyTexts sets every bound text
 * again on each Activate, so any change in what UiText returns shows the next time the page is
 * entered.
 */
#include "import/wizard/TVKPropertyPage.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

#include "import/wizard/UiText.h"
#include "runtime/Text.h"

namespace Tarvik::Import::Wizard {

namespace {

// Sets the visible text of labels, buttons and group boxes; any other widget is left unchanged.
void SetControlText(QWidget* widget, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(text);
    }
}

}  // namespace

TVKPropertyPage::TVKPropertyPage(WizardContext& context, std::string keyPrefix, bool hasHeader)
    : context_(context) {
    if (hasHeader) {
        setTitle(QString::fromStdString(LookupText(keyPrefix + "_HDR_TITLE")));
        setSubTitle(QString::fromStdString(LookupText(keyPrefix + "_HDR_SUBTITLE")));
    }
}

// OnInitDialog runs on the first entry only; the texts and OnSetActive run on every entry, in that
// order.
void TVKPropertyPage::Activate() {
    if (!initialised_) {
        initialised_ = true;
        OnInitDialog();
    }
    ApplyTexts();
    OnSetActive();
}

void TVKPropertyPage::Bind(QWidget* widget, const char* key) {
    bindings_.emplace_back(widget, key);
    SetControlText(widget, UiText(key));
}

QLabel* TVKPropertyPage::MakeLabel(const char* objectName, const char* key, QWidget* buddy) {
    auto* label = Make<QLabel>(objectName, key);
    label->setWordWrap(true);
    if (buddy != nullptr) {
        label->setBuddy(buddy);
    }
    return label;
}

// The check box and its word-wrapped label share a row widget, so long texts wrap beside the box;
// the label's buddy gives the box focus through the label's shortcut.
QWidget* TVKPropertyPage::MakeWrappedCheck(const char* objectName, const char* labelName, const char* key) {
    auto* row = new QWidget(this);
    auto* box = new QCheckBox(row);
    box->setObjectName(objectName);
    QLabel* label = MakeLabel(labelName, key, box);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // AlignTop keeps the box level with the first line of a wrapped label.
    layout->addWidget(box, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    return row;
}

void TVKPropertyPage::ApplyTexts() {
    for (const auto& [widget, key] : bindings_) {
        SetControlText(widget, UiText(key));
    }
}

QMessageBox::StandardButton TVKPropertyPage::Message(const char* captionKey, const std::string& text,
                                                     const MessageType& type) {
    return ShowMessage(LookupText(captionKey), this, type, text);
}

}  // namespace Tarvik::Import::Wizard
