/*
 * Builds the item-kind page with every box checked and keeps the calendar options in step with two
 * boxes: the group is enabled only while calendar is checked, and the address field only while
 * conversion is checked too. validatePage copies the boxes into the job parameters and turns the
 * typed former address into the organizer mapping for the target account.
 */
#include "import/wizard/CItemsOptionsPage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "runtime/Text.h"

namespace Tarvik::Import::Wizard {

CItemsOptionsPage::CItemsOptionsPage(WizardContext& context)
    : TVKPropertyPage(context, "ITEMSOPTIONS_PAGE", true) {
    auto* items = Make<QGroupBox>("itemsGroup_1028", "ITEMSOPTIONS_PAGE_IDC_STATIC_MESSAGEOPTIONS");
    mails_ = Make<QCheckBox>("mailsCheck_1024", "ITEMSOPTIONS_PAGE_IDC_CHECK_MAILS");
    contacts_ = Make<QCheckBox>("contactsCheck_1026", "ITEMSOPTIONS_PAGE_IDC_CHECK_CONTACTS");
    tasks_ = Make<QCheckBox>("tasksCheck_1025", "ITEMSOPTIONS_PAGE_IDC_CHECK_TASKS");
    calendar_ = Make<QCheckBox>("calendarCheck_1065", "ITEMSOPTIONS_PAGE_IDC_CHECK_CALENDAR");
    calendarOptions_ = Make<QGroupBox>("calendarGroup_1053", "ITEMSOPTIONS_PAGE_IDC_CALENDAROPTIONS");
    QWidget* convertRow =
        MakeWrappedCheck("convertCheck_1064", "convertLabel_1064", "ITEMSOPTIONS_PAGE_IDC_CHECK_CONVERSION");
    // The helper builds a row holding the box and a wrapping label; the box itself is found again
    // by its object name.
    convert_ = convertRow->findChild<QCheckBox*>("convertCheck_1064");
    oldAddress_ = Make<QLineEdit>("oldAddressEdit_1111");
    oldAddressLabel_ = MakeLabel("oldAddressLabel_1089", "ITEMSOPTIONS_PAGE_IDC_OLDADDRESS", oldAddress_);
    for (QCheckBox* box : {mails_, contacts_, tasks_, calendar_, convert_}) {
        box->setChecked(true);
    }

    auto* itemsLayout = new QVBoxLayout(items);
    for (QCheckBox* box : {mails_, contacts_, tasks_, calendar_}) {
        itemsLayout->addWidget(box);
    }
    auto* calendarLayout = new QVBoxLayout(calendarOptions_);
    calendarLayout->addWidget(convertRow);
    calendarLayout->addWidget(oldAddressLabel_);
    calendarLayout->addWidget(oldAddress_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(items);
    layout->addWidget(calendarOptions_);
    layout->addStretch();

    connect(calendar_, &QCheckBox::toggled, this, &CItemsOptionsPage::EnableCalendarOptions);
    connect(convert_, &QCheckBox::toggled, this, &CItemsOptionsPage::EnableCalendarOptions);
}

void CItemsOptionsPage::OnSetActive() {
    // Each time the page is shown, tasks is checked again whatever was chosen before, and the
    // enabled states are refreshed.
    tasks_->setChecked(true);
    EnableCalendarOptions();
}

void CItemsOptionsPage::EnableCalendarOptions() {
    bool calendar = calendar_->isChecked();
    calendarOptions_->setEnabled(calendar);
    // Example: with calendar checked and conversion unchecked, the group is enabled but the
    // address field is not.
    oldAddress_->setEnabled(calendar && convert_->isChecked());
}

bool CItemsOptionsPage::validatePage() {
    ImportParams& params = Params();
    params.importMails = mails_->isChecked();
    params.importContacts = contacts_->isChecked();
    params.importTasks = tasks_->isChecked();
    params.importCalendar = calendar_->isChecked();
    params.convertOrganizer = convert_->isChecked();
    std::string oldAddress = oldAddress_->text().trimmed().toStdString();
    // An address is required only when both calendar and conversion are on; with calendar off the
    // conversion choice is still stored but needs no address.
    if (params.importCalendar && params.convertOrganizer && oldAddress.empty()) {
        Message("ERR_INVALID_PARM", LookupText("ERR_PROVIDE_EMAILADDR"));
        return false;
    }
    // The mapping is rebuilt from scratch, so going back and forth leaves at most one entry, keyed
    // by the target account.
    params.organizerAddresses.clear();
    // An empty former address would match meetings without any organizer.
    if (params.convertOrganizer && !oldAddress.empty()) {
        params.organizerAddresses[params.targetAccount] = oldAddress;
    }
    return true;
}

}  // namespace Tarvik::Import::Wizard
