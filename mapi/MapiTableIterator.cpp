/*
 * Walks a table in batches: Init binds the table, lets SetUp apply the subclass's columns,
 * restriction and sort order, reads the row count and queries the first batch. NextRow then hands
 * out rows from that buffer and refills it through QueryBatch when the cursor passes its end.
 * cursor_ indexes the buffered batch, while position_ counts rows consumed, skipped ones included,
 * against rowCount_. A set-up or first-query failure sets rowCount_ to 0, so the walk yields
 * nothing. restrictionsRefused is shared by every iterator in the process.
 */
#include "mapi/MapiTableIterator.h"

#include <strings.h>

#include <atomic>

#include "mapi/SourceErrors.h"
#include "mapi/platform/PropTags.h"
#include "runtime/Log.h"
#include "runtime/Text.h"

namespace Tarvik::MAPI {

namespace {

void LogFailure(const char* what, HRESULT hr, int line) {
    LogLine("HRException-%s[hr:0x%x] file:%s(Ln:%d)", what, static_cast<unsigned>(hr), kObjectsUnit, line);
}

// Called only when fewer rows came than were asked for, so asked - got is at least 1.
void ReportSkippedRows(IImportProgress* progress, uint32_t asked, uint32_t got, HRESULT hr) {
    LogLine("**Warning**: %u Table Rows Requested, Got just %u, hr = %d", asked, got, hr);
    if (progress != nullptr) {
        progress->ReportWarning(FormatText("WARN_COULD_NOT_RETRIEVE", asked - got));
    }
}

// A provider refused the item restriction: it would refuse it for every later folder too.
std::atomic<bool> restrictionsRefused{false};

}  // namespace

// False when there is no parent or its container class cannot be read. The class must equal
// "IPF.Contact" as a whole, in any case, so "IPF.Contact.Other" does not count.
bool MapiTableIterator::IsContactsFolder() const {
    SPropValue containerClass;
    return parent_ != nullptr && SUCCEEDED(HrGetOneProp(*parent_, PR_CONTAINER_CLASS_W, containerClass)) &&
           strcasecmp(containerClass.AsText().c_str(), "IPF.Contact") == 0;
}

// Columns, restriction and sort order; false when one of them failed (logged).
bool MapiTableIterator::SetUp() {
    // At most two passes: a refused restriction sets restrictionsRefused before the retry, so the
    // second pass leaves the restriction out.
    while (true) {
        bool ok = true;
        HRESULT hr = table_->SetColumns(Columns(), 0);
        if (FAILED(hr)) {
            LogFailure("", hr, __LINE__);
            ok = false;
        }
        // Restriction(false) only tells whether the subclass filters at all. The folder's class is
        // read only in that case, for the restriction actually applied.
        auto restriction = Restriction(false);
        if (restriction && !restrictionsRefused) {
            restriction = Restriction(IsContactsFolder());
            hr = table_->Restrict(&*restriction, 0);
            if (FAILED(hr)) {
                LogLine("HRException- Restrict() failed. [hr:0x%x], file:%s(Ln:%d)",
                        static_cast<unsigned>(hr), kObjectsUnit, __LINE__);
                LogLine("No restrictions would be applied now.");
                restrictionsRefused = true;
                // The refused table is dropped and the parent's contents table is opened in its
                // place. Without a parent, or if that open fails, table_ stays empty and set-up
                // reports failure.
                table_.reset();
                if (parent_ == nullptr || FAILED(parent_->GetContentsTable(MAPI_UNICODE, table_))) {
                    return false;
                }
                continue;
            }
        }
        if (const SSortOrderSet* sort = SortOrder()) {
            hr = table_->SortTable(*sort, 0);
            if (FAILED(hr)) {
                LogLine("HRException- SortTable() failed. [hr:0x%x], file:%s(Ln:%d)",
                        static_cast<unsigned>(hr), kObjectsUnit, __LINE__);
                ok = false;
            }
        }
        // A column or sort failure keeps the table but returns false, which later zeroes the row
        // count.
        return ok;
    }
}

// Every field is reset, so one iterator can be bound to one table after another.
void MapiTableIterator::Init(std::unique_ptr<IMAPITable> table, IMAPIFolder* parent) {
    table_ = std::move(table);
    parent_ = parent;
    rows_.clear();
    cursor_ = 0;
    position_ = 0;
    rowCount_ = 0;
    if (!table_) {
        return;
    }
    bool ok = SetUp();
    // table_ may be empty here when SetUp could not reopen it.
    if (ok && table_) {
        HRESULT hr = table_->GetRowCount(0, rowCount_);
        if (FAILED(hr)) {
            LogLine("HRException-GetRowCount() failed. [hr:0x%x], file:%s(Ln:%d)", static_cast<unsigned>(hr),
                    kObjectsUnit, __LINE__);
            ok = false;
        }
    }
    HRESULT hr = table_ ? table_->QueryRows(kBatchSize, 0, rows_) : E_FAIL;
    if (FAILED(hr)) {
        LogLine("HRException-QueryRows() failed. [hr:0x%x], file:%s(Ln:%d)", static_cast<unsigned>(hr),
                kObjectsUnit, __LINE__);
    }
    // With rowCount_ at 0, NextRow returns nullptr at once, even if the first batch was read.
    if (FAILED(hr) || !ok) {
        rowCount_ = 0;
        LogLine("Some of the items may get skipped.");
    }
}

void MapiTableIterator::QueryBatch(uint32_t asked) {
    HRESULT hr = table_->QueryRows(static_cast<int32_t>(asked), 0, rows_);
    if (FAILED(hr)) {
        TVK_THROW_HR(hr);
    }
    uint32_t got = static_cast<uint32_t>(rows_.size());
    if (got < asked) {
        ReportSkippedRows(progress_, asked, got, hr);
        // The missing rows count as consumed, so the walk never asks beyond the table's end.
        if (asked < kBatchSize) {
            // Example at the table's end: rowCount_ 120 and position_ 100 give asked = 20. If 15
            // rows come, position_ becomes 105, and the 15 rows handed out bring it to 120. In a
            // middle batch of 50 that returns 40, position_ grows by the 10 missing rows instead.
            position_ = rowCount_ - got;
        } else {
            position_ += asked - got;
        }
    }
    cursor_ = 0;
}

// The first batch comes from Init, so the early calls need no query. The returned row lives in
// rows_, which the next refill clears.
const SRow* MapiTableIterator::NextRow() {
    if (rowCount_ == 0) {
        return nullptr;
    }
    if (cursor_ >= rows_.size()) {
        if (position_ >= rowCount_) {
            return nullptr;
        }
        rows_.clear();
        uint32_t remaining = rowCount_ - position_;
        QueryBatch(remaining < kBatchSize ? remaining : kBatchSize);
    }
    // A refill that returns no rows ends the walk here, even though position_ has not reached
    // rowCount_.
    if (cursor_ >= rows_.size()) {
        return nullptr;
    }
    ++position_;
    return &rows_[cursor_++];
}

}  // namespace Tarvik::MAPI
