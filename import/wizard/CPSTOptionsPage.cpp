/*
 * Builds the options page and copies its choices into the job when the user presses Next. Defaults
 * come first: five boxes checked and a start date three months back, with message logging loaded
 * from the settings in OnInitDialog. Each activation probes for the progress log the import would
 * use and shows the information button and resume box only when one exists. validatePage rejects a
 * future start date, writes the options into Params(), asks for confirmation and opens the PST
 * file once more before the page may be left.
 */
#include "import/wizard/CPSTOptionsPage.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>

#include "base/FileTime.h"
#include "import/ProgressLog.h"
#include "import/console/ReadableFile.h"
#include "import/wizard/UiText.h"
#include "import/wizard/WizardSettings.h"
#include "runtime/Text.h"

namespace Tarvik::Import::Wizard {

QDate DefaultStartDate(QDate today) {
    // Starting from day 1 means the month arithmetic never has to clamp; the day is chosen
    // explicitly on the next line.
    QDate month = QDate(today.year(), today.month(), 1).addMonths(-3);
    // For example, a day-31 date in May goes to February and becomes February's last day, either
    // 28 or 29.
    return QDate(month.year(), month.month(), std::min(today.day(), month.daysInMonth()));
}

CPSTOptionsPage::CPSTOptionsPage(WizardContext& context) : TVKPropertyPage(context, "OPTIONS_PAGE", true) {
    junk_ = Make<QCheckBox>("junkCheck_1004", "OPTIONS_PAGE_IDC_CHECK1");
    deletedItems_ = Make<QCheckBox>("deletedItemsCheck_1005", "OPTIONS_PAGE_IDC_CHECK2");
    sentItems_ = Make<QCheckBox>("sentItemsCheck_1113", "OPTIONS_PAGE_IDC_STATIC");
    ignorePrevious_ = Make<QCheckBox>("ignorePreviousCheck_1006", "OPTIONS_PAGE_IDC_CHECK3");
    logInformation_ = Make<QToolButton>("logInfoButton_1111");
    logInformation_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    logInformation_->setAutoRaise(true);
    dateFilter_ = Make<QCheckBox>("dateFilterCheck_1007", "OPTIONS_PAGE_IDC_CHECK4");
    startDate_ = Make<QDateTimeEdit>("startDatePicker_1002");
    startDate_->setCalendarPopup(true);
    QWidget* withoutBodyRow =
        MakeWrappedCheck("withoutBodyCheck_1063", "withoutBodyLabel_1063", "OPTIONS_PAGE_IDC_CHECK5");
    // The check box sits inside the wrapped row, so it is found by object name, which must match
    // the first name passed above.
    withoutBody_ = withoutBodyRow->findChild<QCheckBox*>("withoutBodyCheck_1063");
    messageLogging_ = Make<QCheckBox>("messageLoggingCheck_1064", "OPTIONS_PAGE_IDC_CHECK6");
    // These five start checked, while the date filter and message logging start unchecked.
    for (QCheckBox* box : {junk_, deletedItems_, sentItems_, ignorePrevious_, withoutBody_}) {
        box->setChecked(true);
    }
    startDate_->setDateTime(
        QDateTime(DefaultStartDate(QDateTime::currentDateTimeUtc().date()), QTime::currentTime()));

    auto* folders = Make<QGroupBox>("folderGroup_1082", "OPTIONS_PAGE_IDC_FOLDEROPTIONS");
    auto* foldersLayout = new QVBoxLayout(folders);
    for (QCheckBox* box : {junk_, deletedItems_, sentItems_}) {
        foldersLayout->addWidget(box);
    }
    auto* progress = Make<QGroupBox>("progressGroup_1083", "OPTIONS_PAGE_IDC_PROGRESSLOGS");
    auto* progressLayout = new QHBoxLayout(progress);
    progressLayout->addWidget(ignorePrevious_, 1);
    progressLayout->addWidget(logInformation_);
    auto* dates = Make<QGroupBox>("dateGroup_1084", "OPTIONS_PAGE_IDC_DATEFILTER");
    auto* datesLayout = new QHBoxLayout(dates);
    datesLayout->addWidget(dateFilter_);
    datesLayout->addWidget(startDate_, 1);
    auto* withoutBody = Make<QGroupBox>("withoutBodyGroup_1087", "OPTIONS_PAGE_IDC_WITHOUTBODY");
    auto* withoutBodyLayout = new QVBoxLayout(withoutBody);
    withoutBodyLayout->addWidget(withoutBodyRow);
    auto* layout = new QVBoxLayout(this);
    for (QWidget* part : {static_cast<QWidget*>(folders), static_cast<QWidget*>(progress),
                          static_cast<QWidget*>(dates), static_cast<QWidget*>(withoutBody)}) {
        layout->addWidget(part);
    }
    layout->addWidget(messageLogging_);
    layout->addStretch();

    // Toggling only reports changes, so OnSetActive also sets the picker's enabled state when the
    // page is entered.
    connect(dateFilter_, &QCheckBox::toggled, startDate_, &QWidget::setEnabled);
    connect(logInformation_, &QToolButton::clicked, this, &CPSTOptionsPage::ShowLogInformation);
}

void CPSTOptionsPage::OnInitDialog() {
    messageLogging_->setChecked(
        ReadOrWriteDword(Context().settings, "MessageLogging", messageLogging_->isChecked() ? 1 : 0) != 0);
}

void CPSTOptionsPage::OnSetActive() {
    startDate_->setEnabled(dateFilter_->isChecked());
    // The record is named from the job as it now stands, as the import will name it.
    bool logExists = ProgressLog::Probe(Params()).has_value();
    // Without a log the resume box is disabled and the information button hidden; both get the
    // same explaining tooltip.
    logInformation_->setVisible(logExists);
    logInformation_->setEnabled(logExists);
    ignorePrevious_->setEnabled(logExists);
    QString tip = UiText(logExists ? "OPTIONS_PAGE_LOG_EXISTS" : "OPTIONS_PAGE_NO_LOGS");
    logInformation_->setToolTip(tip);
    ignorePrevious_->setToolTip(tip);
}

void CPSTOptionsPage::ShowLogInformation() {
    // The log is probed again on each click, and nothing is shown if it is no longer found.
    std::optional<ProgressLog::ProbeResult> probe = ProgressLog::Probe(Params());
    if (!probe) {
        return;
    }
    // Only the file name, not the folder, appears in the message.
    std::string name = QFileInfo(QString::fromStdString(Params().pstPath)).fileName().toStdString();
    Message("OPTIONS_PAGE_MSGBOX_CAPTION",
            LookupText("OPTIONS_PAGE_LOG_EXISTS_INFO") + name + LookupText("OPTIONS_PAGE_IMPORTED_DATE") +
                probe->lastWrite + LookupText("OPTIONS_PAGE_ITEMS_IMPORTED") + std::to_string(probe->records),
            kInformationOk);
}

bool CPSTOptionsPage::validatePage() {
    int64_t startSeconds = startDate_->dateTime().toSecsSinceEpoch();
    // The start time is compared only when the filter is on; a start later than now is rejected.
    if (dateFilter_->isChecked() && startSeconds > QDateTime::currentSecsSinceEpoch()) {
        Message("ERR_INVALID_PARM", LookupText("ERR_INVALID_DATE"));
        return false;
    }
    ImportParams& params = Params();
    params.importJunk = junk_->isChecked();
    params.importDeletedItems = deletedItems_->isChecked();
    params.importSentItems = sentItems_->isChecked();
    params.ignorePreviouslyImported = ignorePrevious_->isChecked();
    params.dateFilterEnabled = dateFilter_->isChecked();
    // The box asks to import messages without a body, so checked means not skipping them.
    params.skipPartialMessages = !withoutBody_->isChecked();
    params.messageLogging = messageLogging_->isChecked();
    // With the filter off, startDate keeps whatever value it already had.
    if (params.dateFilterEnabled) {
        params.startDate = static_cast<uint64_t>(FileTime::FromUnixSeconds(startSeconds));
    }
    // Cancel keeps the user on this page, but the options above have already been written into the
    // job.
    if (Message("INFO_BEGINIMPORT_QUERY", LookupText("INFO_BEGINIMPORT_CLICK"), kQuestionOkCancel) !=
        QMessageBox::Ok) {
        return false;
    }
    // Another program writing the file while it is read would give a torn copy.
    std::string error;
    // Only whether the open succeeds matters; the opened file is not kept.
    if (!Tarvik::Import::Cli::ReadableFile::Open(params.pstPath, error)) {
        Message("ERR_ERROR", params.pstPath + ": " + error, kErrorOk);
        return false;
    }
    return true;
}

}  // namespace Tarvik::Import::Wizard
