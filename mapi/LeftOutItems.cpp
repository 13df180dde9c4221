/*
 * Counts a folder's items per message class family from the class column of its contents table,
 * read in batches of 50 until a batch is empty or a read fails, and writes those counts as one
 * line.
 */
#include "mapi/LeftOutItems.h"

#include "mapi/MessageClass.h"
#include "mapi/platform/PropTags.h"

namespace Tarvik::MAPI {

KindCounts CountLeftOutItems(const Folder& folder, bool everyItem) {
    KindCounts counts;
    std::unique_ptr<IMAPITable> table;
    if (folder.Get() == nullptr || FAILED(folder.Get()->GetContentsTable(MAPI_UNICODE, table)) ||
        FAILED(table->SetColumns({PR_MESSAGE_CLASS_W}, 0))) {
        return counts;
    }
    constexpr int32_t kBatch = 50;
    for (SRowSet rows; SUCCEEDED(table->QueryRows(kBatch, 0, rows)) && !rows.empty();) {
        for (const SRow& row : rows) {
            const SPropValue& value = row.lpProps.at(0);
            // An item whose class cannot be read counts as one with an empty class.
            std::string messageClass = value.IsError() ? std::string() : value.AsText();
            if (everyItem || !IsImportedClass(messageClass)) {
                counts[MessageClassFamily(messageClass)] += 1;
            }
        }
    }
    return counts;
}

std::string DescribeKindCounts(const KindCounts& counts) {
    std::string text;
    for (const auto& [family, count] : counts) {
        // The map keeps families sorted, so the text lists them in the byte order of their names.
        text += (text.empty() ? "" : ", ") + family + " " + std::to_string(count);
    }
    return text;
}

}  // namespace Tarvik::MAPI
