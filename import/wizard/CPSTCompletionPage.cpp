/*
 * Shows the outcome of one import run and ends the job. OnSetActive fills the list from the job's
 * problems, a summary of items left out and the non-progress log files, or skips straight to
 * Finish when the import was cancelled. Import Another and Finish both go through CloseLogs, which
 * closes the log and may delete the files. Import Another also empties the job's problem and log
 * lists before restarting the wizard.
 */
#include "import/wizard/CPSTCompletionPage.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>

#include "import/wizard/CPSTStatusPage.h"
#include "import/wizard/UiText.h"
#include "import/wizard/WizardSettings.h"
#include "runtime/Log.h"
#include "runtime/Text.h"

namespace Tarvik::Import::Wizard {

namespace {

bool IsProgressLog(const std::string& path) {
    // A path counts as a progress log when it contains ".status" anywhere, not only as an
    // extension.
    return path.find(".status") != std::string::npos;
}

}  // namespace

CPSTCompletionPage::CPSTCompletionPage(WizardContext& context)
    : TVKPropertyPage(context, "COMPLETION_PAGE", false) {
    QLabel* title = MakeLabel("title_1018", "COMPLETION_PAGE_IDC_TITLE");
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    title->setFont(bold);
    list_ = Make<QTreeWidget>("problemList_1027");
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setHeaderLabels(
        {UiText("COL_HDR_PSTPATH"), UiText("COL_HDR_TYPE"), UiText("COL_HDR_DESCRIPTION")});
    list_->header()->setSectionResizeMode(QHeaderView::Stretch);
    openLog_ = Make<QPushButton>("openLogButton_1017", "COMPLETION_PAGE_IDC_BUTTON1");
    importAnother_ = Make<QPushButton>("importAnotherButton_1034", "COMPLETION_PAGE_IDC_BUTTON_REIMPORT");
    QWidget* deleteLogsRow = MakeWrappedCheck("deleteLogsCheck_1062", "deleteLogsLabel_1062",
                                              "COMPLETION_PAGE_IDC_CHECK_DELETE_LOG");
    deleteLogs_ = deleteLogsRow->findChild<QCheckBox*>("deleteLogsCheck_1062");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(openLog_);
    buttons->addWidget(importAnother_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(MakeLabel("displayMessage_1073", "COMPLETION_PAGE_IDC_DISPLAYMSG"));
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    layout->addWidget(deleteLogsRow);

    connect(openLog_, &QPushButton::clicked, this, &CPSTCompletionPage::OpenLogFile);
    connect(importAnother_, &QPushButton::clicked, this, &CPSTCompletionPage::ImportAnother);
}

void CPSTCompletionPage::OnSetActive() {
    if (ImportCancelFlag()) {
        // A cancelled import has nothing to review: the wizard ends as if Finish was pressed.
        QMetaObject::invokeMethod(wizard()->button(QWizard::FinishButton), "click", Qt::QueuedConnection);
        return;
    }
    // The delete box starts unchecked on every visit, so log files are removed only when the user
    // asks this time.
    deleteLogs_->setChecked(false);
    list_->clear();
    ImportParams& params = Params();
    QString pst = QString::fromStdString(params.pstPath);
    for (const ProblemRecord& problem : params.problems) {
        // Each problem row shows the job's single PST path; the kind picks the warning or the
        // error label.
        new QTreeWidgetItem(list_,
                            {pst, UiText(problem.kind == ProblemKind::Warning ? "WARN_WARNING" : "ERR_ERROR"),
                             QString::fromStdString(problem.message)});
    }
    if (std::string leftOut = LeftOutSummary(params); !leftOut.empty()) {
        new QTreeWidgetItem(list_, {pst, UiText("WARN_WARNING"), QString::fromStdString(leftOut)});
    }
    for (const std::string& path : params.logFiles) {
        if (!IsProgressLog(path)) {
            // Log rows use the fixed texts "Common" and "LogFile" in place of a PST path and kind.
            new QTreeWidgetItem(list_, {"Common", "LogFile", QString::fromStdString(path)});
        }
    }
}

void CPSTCompletionPage::OpenLogFile() {
    for (const std::string& path : Params().logFiles) {
        if (!IsProgressLog(path)) {
            // Only the first non-progress log file in the list is opened.
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
            return;
        }
    }
}

void CPSTCompletionPage::CloseLogs() {
    CloseLogFile();
    if (!deleteLogs_->isChecked()) {
        return;
    }
    for (const std::string& path : Params().logFiles) {
        // Removal goes through every path in the list, progress logs included, and ignores
        // failures.
        std::remove(path.c_str());
    }
}

void CPSTCompletionPage::ImportAnother() {
    CloseLogs();
    // The next run lists its own problems and log files.
    Params().logFiles.clear();
    Params().problems.clear();
    // restart returns to the first page and next moves past it, so the new run starts on the
    // second page.
    wizard()->restart();
    wizard()->next();
}

bool CPSTCompletionPage::validatePage() {
    // Server settings are saved before the logs are closed; returning true lets the wizard finish.
    SaveJobSettings(Context().settings, Params());
    CloseLogs();
    return true;
}

}  // namespace Tarvik::Import::Wizard
