/*
 * Runs one import on a worker thread and shows its progress in a one-row table, a progress bar and
 * an overall caption. initializePage fills in the job fields and calls StartImport, which opens
 * the PST file and, if it opens, starts RunJob on its own thread. The worker reports through the
 * IImportProgress calls. These only update atomics or mutex-guarded strings and leave at most one
 * refresh pending. Refresh and EndImport arrive through queued signals, so they run on the GUI
 * thread, and only they touch widgets. EndImport joins the worker, removes the page from the
 * shared ImportParams, reports the outcome unless the run was cancelled, and moves the wizard on.
 */
#include "import/wizard/CPSTStatusPage.h"

#include <fmt/printf.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "import/ImportStatistics.h"
#include "import/Startup.h"
#include "import/WorkerGuard.h"
#include "import/console/CmdLineStatus.h"
#include "import/wizard/UiText.h"
#include "runtime/Log.h"
#include "runtime/Text.h"

namespace Tarvik::Import::Wizard {

namespace {

// Column indexes of the status row, in the same order as the header labels set in the constructor.
enum Column { kAccountColumn = 0, kProgressColumn, kErrorsColumn, kWarningsColumn };

// printf's %3d pads to at least three characters, so 7 becomes "  7" and 1234 stays "1234", which
// keeps the counts aligned.
QString Count(int32_t count) {
    return QString::fromStdString(fmt::sprintf("%3d", count));
}

}  // namespace

// Empty when the job has no statistics object or nothing was left out, so EndImport appends only a
// non-empty result.
std::string LeftOutSummary(const ImportParams& params) {
    std::shared_ptr<ImportStatistics> statistics = params.statistics;
    if (!statistics || statistics->itemsLeftOut.empty()) {
        return std::string();
    }
    return FormatText("INFO_ITEMS_LEFT_OUT", LeftOutText(*statistics));
}

// Only builds and lays out the widgets; no import starts until initializePage.
CPSTStatusPage::CPSTStatusPage(WizardContext& context)
    : TVKPropertyPage(context, "STATUS_PAGE", true), directoryPrompt_(context, this) {
    progressBar_ = Make<QProgressBar>("progressBar_1015");
    progressBar_->setRange(0, 100);
    list_ = Make<QTreeWidget>("statusList_1112");
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setHeaderLabels({UiText("COL_HDR_TARVIKACCT"), UiText("COL_HDR_PROGRESS"),
                            UiText("COL_HDR_ERRORS"), UiText("COL_HDR_WARNINGS")});
    // Caps the table at four row heights plus 40 pixels; a row hint of 20 gives at most 120.
    list_->setMaximumHeight(list_->sizeHintForRow(0) * 4 + 40);
    overall_ = MakeLabel("overallText_1016", "STATUS_PAGE_IDC_STATIC_OVERALL_PROGRESS");
    pstValue_ = Make<QLabel>("pstValue");
    serverValue_ = Make<QLabel>("serverValue");
    accountValue_ = Make<QLabel>("accountValue");
    // The job values can be selected and copied but not edited.
    for (QLabel* value : {pstValue_, serverValue_, accountValue_}) {
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }

    auto* job = new QFormLayout;
    job->addRow(MakeLabel("pstLabel_1056", "STATUS_PAGE_IDC_PST"), pstValue_);
    job->addRow(MakeLabel("serverLabel_1058", "STATUS_PAGE_IDC_TARVIK_SERVER"), serverValue_);
    job->addRow(MakeLabel("accountLabel_1096", "STATUS_PAGE_IDC_TARVIKSERVER"), accountValue_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(job);
    layout->addWidget(MakeLabel("importingLabel_1095", "STATUS_PAGE_IDC_IMPORTING"));
    layout->addWidget(list_);
    layout->addWidget(MakeLabel("progressLabel_1094", "STATUS_PAGE_IDC_PROGRESS"));
    layout->addWidget(progressBar_);
    layout->addWidget(overall_);
    layout->addStretch();

    // Queued: the worker emits, the GUI thread draws.
    connect(this, &CPSTStatusPage::RefreshRequested, this, &CPSTStatusPage::Refresh, Qt::QueuedConnection);
    // Finished can be called from the worker or, when the file fails to open, from StartImport on
    // the GUI thread; queuing makes EndImport run later from the event loop in both cases.
    connect(this, &CPSTStatusPage::ImportFinished, this, &CPSTStatusPage::EndImport, Qt::QueuedConnection);
}

// Order matters: the worker is told to stop and the directory prompt is closed, then the worker is
// joined, and only after the join are the page pointers removed from the params the worker was
// using.
CPSTStatusPage::~CPSTStatusPage() {
    if (worker_.joinable()) {
        ImportCancelFlag() = true;
        directoryPrompt_.Close();
        worker_.join();
        Params().progress = nullptr;
        Params().directoryPrompt = nullptr;
    }
}

void CPSTStatusPage::initializePage() {
    // Uses the viewport width once it is over 100 pixels, else 500; at 500 the first three columns
    // get 175, 175 and 75.
    int width = list_->viewport()->width() > 100 ? list_->viewport()->width() : 500;
    list_->setColumnWidth(kAccountColumn, width * 35 / 100);
    list_->setColumnWidth(kProgressColumn, width * 35 / 100);
    list_->setColumnWidth(kErrorsColumn, width * 15 / 100);
    list_->clear();
    // Creates the single row that Refresh updates; without it Refresh returns at once.
    new QTreeWidgetItem(list_, {QString(), QString(), Count(0), Count(0)});
    progressBar_->setValue(0);
    pstValue_->setText(QString::fromStdString(Params().pstPath));
    // Shown as name:port, for example a server with port 443 shows as name:443.
    serverValue_->setText(QString::fromStdString(Params().serverName + ":" + std::to_string(Params().port)));
    accountValue_->setText(QString::fromStdString(Params().targetAccount));
    // Each entry to the page starts a new run; the options page is a commit page, so the page is
    // entered going forward only.
    StartImport();
}

void CPSTStatusPage::StartImport() {
    ImportParams& params = Params();
    // Resets the shared cancel flag and every counter before the worker exists, so nothing from an
    // earlier run carries over.
    ImportCancelFlag() = false;
    errors_ = warnings_ = 0;
    done_ = total_ = 0;
    // The log is named and its start is written only when no log is open yet; later runs keep the
    // same log.
    if (LogFilePath().empty()) {
        NameLogFile(params);
        LogProgramStart();
    }
    // From here until EndImport or the destructor, the params point at this page and its prompt;
    // both places clear them only after the worker has been joined.
    params.progress = this;
    params.directoryPrompt = &directoryPrompt_;
    std::string error;
    // The file is opened on the GUI thread and held in file_ for the run. On failure the error is
    // counted and recorded like any import error, and the page ends without starting a thread.
    file_ = Tarvik::Import::Cli::ReadableFile::Open(params.pstPath, error);
    if (!file_) {
        ReportError(params.pstPath + ": " + error);
        Finished();
        return;
    }
    // The lambda captures this, so the page must outlive the thread; the destructor's join ensures
    // that.
    worker_ = std::thread([this] { RunJob(); });
}

// On the worker thread: the source belongs to the thread that logs on to it.
void CPSTStatusPage::RunJob() {
    ImportParams& params = Params();
    std::unique_ptr<IImportSource> source;
    std::unique_ptr<IImportEngine> engine;
    // Failing to build the source or the engine ends the run the same way as an unreadable file:
    // one recorded error, then Finished, which queues EndImport.
    try {
        source = Context().backend.CreateSource(params);
        engine = Context().backend.CreateEngine(params, *source);
    } catch (const std::exception& failure) {
        ReportError(params.pstPath + ": " + failure.what());
        Finished();
        return;
    }
    // The source and engine are destroyed when this returns, still on the thread that created
    // them.
    RunGuardedImportWorker(params, *source, *engine);
}

void CPSTStatusPage::RequestCancel() {
    // Returns without acting when the answer is anything but OK, or when the import ended while
    // the question was open; EndImport closes that box with Cancel.
    if (ShowMessage(LookupText("ERR_IMPORT_PROG"), this, kQuestionOkCancel,
                    LookupText("ERR_IMPORT_PROGCI")) != QMessageBox::Ok ||
        !Running()) {
        return;
    }
    LogLine("User cancelled import process");
    // Disabling Cancel keeps the question from being asked twice. The flag stays set until the
    // next StartImport, and EndImport sees it and skips the summary.
    ImportCancelFlag() = true;
    wizard()->button(QWizard::CancelButton)->setEnabled(false);
}

void CPSTStatusPage::PostRefresh() {
    // Coalesces refreshes: only the call that turns the flag from false to true emits. Refresh
    // clears the flag, so many worker calls between two GUI passes cost one queued Refresh.
    if (!refreshPending_.exchange(true)) {
        emit RefreshRequested();
    }
}

void CPSTStatusPage::BeginAccount(const std::string& accountName) {
    // The counts restart for each account because the row shows one account at a time; problems
    // already recorded stay in the params.
    errors_ = warnings_ = 0;
    done_ = total_ = 0;
    {
        std::lock_guard lock(rowLock_);
        account_ = accountName;
    }
    PostRefresh();
}

void CPSTStatusPage::ReportError(const std::string& message) {
    ++errors_;
    Record(ProblemKind::Error, message);
}

void CPSTStatusPage::ReportWarning(const std::string& message) {
    ++warnings_;
    Record(ProblemKind::Warning, message);
}

// Copies the account under rowLock_ and then appends under problemsLock_, never holding both locks
// at once.
void CPSTStatusPage::Record(ProblemKind kind, const std::string& message) {
    std::string account;
    {
        std::lock_guard lock(rowLock_);
        account = account_;
    }
    {
        std::lock_guard lock(problemsLock_);
        Params().problems.push_back({kind, account, message});
    }
    PostRefresh();
}

void CPSTStatusPage::SetTotal(int64_t count) {
    total_ = count;
    PostRefresh();
}

void CPSTStatusPage::Step() {
    ++done_;
    PostRefresh();
}

void CPSTStatusPage::SetDone(int64_t count) {
    done_ = count;
    PostRefresh();
}

void CPSTStatusPage::SetStatus(const std::string& text) {
    // Logged on every call, even when the refresh it posts is merged with others.
    LogLine("%s", text.c_str());
    {
        std::lock_guard lock(rowLock_);
        status_ = text;
    }
    PostRefresh();
}

void CPSTStatusPage::Finished() {
    emit ImportFinished();
}

void CPSTStatusPage::Refresh() {
    // Cleared before the counters are read, so a worker update made during this pass posts a new
    // refresh instead of being lost.
    refreshPending_ = false;
    QTreeWidgetItem* row = list_->topLevelItem(0);
    if (row == nullptr) {
        return;
    }
    // Read once into locals so the bar and the text show the same numbers while the worker keeps
    // counting.
    int64_t done = done_;
    int64_t total = total_;
    int percent = Tarvik::Import::Cli::CmdLineStatus::Percent(done, total);
    progressBar_->setValue(percent);
    std::string progress = FormatText("INFO_PROGRESS", done, total, percent, '%');
    {
        std::lock_guard lock(rowLock_);
        row->setText(kAccountColumn, QString::fromStdString(account_));
        // The phase shows until items are counted.
        row->setText(kProgressColumn,
                     QString::fromStdString(total == 0 && !status_.empty() ? status_ : progress));
    }
    // The counts are atomics and are read without the lock.
    row->setText(kErrorsColumn, Count(errors_));
    row->setText(kWarningsColumn, Count(warnings_));
}

void CPSTStatusPage::EndImport() {
    // The worker may still be returning after it emitted Finished; joining it makes Running()
    // false and makes the params safe to clear. When the file failed to open, there is no thread
    // to join.
    if (worker_.joinable()) {
        worker_.join();
    }
    Params().progress = nullptr;
    Params().directoryPrompt = nullptr;
    // Releases the PST file now that nothing reads it.
    file_.reset();
    // One last pass so the row shows the final counts.
    Refresh();
    // After a cancel the page moves on with no caption and no message.
    if (ImportCancelFlag()) {
        wizard()->next();
        return;
    }
    // A cancel question still open has no import left to cancel.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // A box is matched by its title against the cancel question's caption; closing it with
        // Cancel makes RequestCancel return without setting the flag.
        auto* box = qobject_cast<QMessageBox*>(window);
        if (box != nullptr && box->isVisible() &&
            box->windowTitle().toStdString() == LookupText("ERR_IMPORT_PROG")) {
            box->done(QMessageBox::Cancel);
        }
    }
    // Clean only with no errors and no warnings; these are the counts since the last BeginAccount.
    bool clean = errors_ == 0 && warnings_ == 0;
    std::string caption = LookupText(clean ? "INFO_IMPORT_COMPLETED2" : "INFO_ERR_WARN2");
    overall_->setText(QString::fromStdString(caption));
    // Restores the window in case it was minimized during the run, so the summary is seen.
    wizard()->showNormal();
    std::string summary =
        FormatText(clean ? "INFO_IMPORT_COMPLETED" : "INFO_ERR_WARN", errors_.load(), warnings_.load());
    if (std::string leftOut = LeftOutSummary(Params()); !leftOut.empty()) {
        summary += leftOut + "\n";
    }
    ShowMessage(caption, this, clean ? kInformationOk : kErrorOk, summary);
    // Moves on even though isComplete stays false; that flag only keeps the Next button disabled.
    wizard()->next();
}

}  // namespace Tarvik::Import::Wizard
