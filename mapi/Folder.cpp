/*
 * Wraps one open source folder: its hierarchy and contents tables go to the iterators, and its
 * contents table also serves to find an item's subject without opening the item. The iterators
 * throw on a table they cannot get; SubjectInTable answers nothing instead.
 */
#include "mapi/Folder.h"

#include "mapi/FolderIterator.h"
#include "mapi/MessageIterator.h"
#include "mapi/SourceErrors.h"
#include "mapi/platform/PropTags.h"
#include "runtime/Log.h"

namespace Tarvik::MAPI {

Folder::Folder(std::shared_ptr<IMAPIFolder> folder, std::string name, EntryId entryId)
    : folder_(std::move(folder)), name_(std::move(name)), entryId_(std::move(entryId)) {}

void Folder::GetFolderIterator(FolderIterator& iterator) const {
    if (!folder_) {
        return;
    }
    std::unique_ptr<IMAPITable> table;
    HRESULT hr = folder_->GetHierarchyTable(MAPI_UNICODE, table);
    if (FAILED(hr)) {
        TVK_THROW_HR(hr);
    }
    iterator.Init(std::move(table), folder_.get());
}

void Folder::GetMessageIterator(MessageIterator& iterator) const {
    if (!folder_) {
        return;
    }
    std::unique_ptr<IMAPITable> table;
    HRESULT hr = folder_->GetContentsTable(MAPI_UNICODE, table);
    if (FAILED(hr)) {
        TVK_THROW_HR(hr);
    }
    SPropValue name;
    // The count is logged only when the display name can be read; without a name the iterator
    // still gets the table.
    if (SUCCEEDED(HrGetOneProp(*folder_, PR_DISPLAY_NAME_W, name))) {
        uint32_t count = 0;
        hr = table->GetRowCount(0, count);
        if (FAILED(hr)) {
            TVK_THROW_HR(hr);
        }
        // Empty folders and folders with an empty name are walked without a log line.
        if (count != 0 && !name.AsText().empty()) {
            LogLine("Processing %u items of folder %s.", count, name.AsText().c_str());
        }
    }
    iterator.Init(std::move(table), folder_.get());
}

std::optional<std::string> Folder::SubjectInTable(const EntryId& entryId) const {
    std::unique_ptr<IMAPITable> table;
    if (!folder_ || FAILED(folder_->GetContentsTable(MAPI_UNICODE, table)) ||
        FAILED(table->SetColumns({PR_ENTRYID, PR_SUBJECT_W}, 0))) {
        return std::nullopt;
    }
    constexpr int32_t kBatch = 50;
    // Rows come 50 at a time until a batch is empty or QueryRows fails. The first row whose entry
    // id equals entryId decides, so a found row without a readable subject gives nothing.
    for (SRowSet rows; SUCCEEDED(table->QueryRows(kBatch, 0, rows)) && !rows.empty();) {
        for (const SRow& row : rows) {
            const SPropValue& id = row.lpProps.at(0);
            const SPropValue& subject = row.lpProps.at(1);
            if (!id.IsError() && id.AsBinary() == entryId) {
                return subject.IsError() ? std::nullopt : std::optional<std::string>(subject.AsText());
            }
        }
    }
    return std::nullopt;
}

}  // namespace Tarvik::MAPI
