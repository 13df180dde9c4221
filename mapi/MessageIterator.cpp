/*
 * Builds the restriction for a folder's item table from an ItemSelection and opens the items the
 * table yields. The kind condition ORs case-insensitive class terms; a date condition and a
 * downloaded-marker condition are ANDed with it when enabled. Rows carry the entry id, submit time
 * and search key in columns 0 to 2, sorted by ascending delivery time. GetNext opens the full
 * message, while GetNextIds reads only the columns.
 */
#include "mapi/MessageIterator.h"

#include "mapi/SourceErrors.h"
#include "mapi/platform/PropTags.h"
#include "runtime/Log.h"

namespace Tarvik::MAPI {

namespace {

// Substring terms match anywhere in the class, so these terms are broader than the class tests:
// "ipm.note" also takes "REPORT.IPM.Note...", and "ipm.task" takes "IPM.TaskRequest".
SRestriction ClassTerm(uint32_t match, const char* text) {
    return SRestriction::Content(match | FL_IGNORECASE, PR_MESSAGE_CLASS_W,
                                 SPropValue::Text(PR_MESSAGE_CLASS_W, text));
}

SRestriction KindCondition(const ItemSelection& selection) {
    std::vector<SRestriction> terms;
    if (selection.mails) {
        terms.push_back(ClassTerm(FL_SUBSTRING, "ipm.note"));
        terms.push_back(ClassTerm(FL_FULLSTRING, "ipm"));
        terms.push_back(ClassTerm(FL_FULLSTRING, "ipm.post"));
    }
    if (selection.contacts) {
        terms.push_back(ClassTerm(FL_SUBSTRING, "ipm.contact"));
        terms.push_back(ClassTerm(FL_SUBSTRING, "ipm.distlist"));
    }
    if (selection.tasks) {
        terms.push_back(ClassTerm(FL_SUBSTRING, "ipm.task"));
    }
    if (selection.calendar) {
        terms.push_back(ClassTerm(FL_SUBSTRING, "ipm.appointment"));
        terms.push_back(ClassTerm(FL_SUBSTRING, "ipm.schedule"));
    }
    return SRestriction::Or(std::move(terms));
}

SRestriction OnOrAfter(uint32_t tag, uint64_t date) {
    return SRestriction::Property(RELOP_GE, tag, SPropValue::Int64(tag, static_cast<int64_t>(date)));
}

// The submit time decides when it is present; otherwise the creation time does. An item with
// neither fails the condition.
SRestriction DateCondition(uint64_t date) {
    return SRestriction::Or(
        {SRestriction::And(
             {SRestriction::Exist(PR_CLIENT_SUBMIT_TIME), OnOrAfter(PR_CLIENT_SUBMIT_TIME, date)}),
         SRestriction::And({SRestriction::Not(SRestriction::Exist(PR_CLIENT_SUBMIT_TIME)),
                            SRestriction::Exist(PR_CREATION_TIME), OnOrAfter(PR_CREATION_TIME, date)})});
}

// An item passes when it lacks the marker or when the marker equals 0.
SRestriction CompletelyDownloaded(uint32_t markerTag) {
    return SRestriction::Or(
        {SRestriction::Not(SRestriction::Exist(markerTag)),
         SRestriction::And({SRestriction::Exist(markerTag),
                            SRestriction::Property(RELOP_EQ, markerTag, SPropValue::Long(markerTag, 0))})});
}

}  // namespace

// There are three shapes. With the date filter on, outside contacts folders, the result is
// And(date, kind), plus the marker term when asked for. With the date filter off and no marker
// test, the result is the bare kind condition. With the date filter off and a marker test, it is
// And(kind, marker).
SRestriction BuildMessageRestriction(const ItemSelection& selection, bool isContactsFolder) {
    // Without the marker's tag (the store does not know it) the condition cannot be tested.
    uint32_t marker = selection.partialDownloadPropTag;
    bool skipPartial = selection.skipPartialMessages && marker != PR_NULL && marker != 0;
    std::vector<SRestriction> terms;
    if (selection.dateFilterEnabled && !isContactsFolder) {
        terms.push_back(DateCondition(selection.startDate));
    } else if (!skipPartial) {
        return KindCondition(selection);
    }
    terms.push_back(KindCondition(selection));
    if (skipPartial) {
        terms.push_back(CompletelyDownloaded(marker));
    }
    return SRestriction::And(std::move(terms));
}

// GetNext and GetNextIds read these columns by position, so the order must stay.
SPropTagArray MessageIterator::Columns() const {
    return {PR_ENTRYID, PR_CLIENT_SUBMIT_TIME, PR_SEARCH_KEY};
}

const SSortOrderSet* MessageIterator::SortOrder() const {
    // The sort order is static, so the returned pointer outlives the call.
    static const SSortOrderSet byDeliveryTime{{{PR_MESSAGE_DELIVERY_TIME, TABLE_SORT_ASCEND}}, 0, 0};
    return &byDeliveryTime;
}

std::optional<SRestriction> MessageIterator::Restriction(bool isContactsFolder) const {
    return BuildMessageRestriction(selection_, isContactsFolder);
}

// At the end the caller's Message is cleared. An error in the entry id column throws its own code,
// an object that is not a message throws MAPI_E_INVALID_OBJECT, and Message::Init may throw too.
bool MessageIterator::GetNext(Message& message) {
    const SRow* row = NextRow();
    if (row == nullptr) {
        message.Clear();
        return false;
    }
    const SPropValue& entryId = row->lpProps[0];
    uint32_t type = 0;
    std::unique_ptr<IMAPIProp> object;
    HRESULT hr = entryId.IsError() ? entryId.ErrorCode()
                                   : Parent()->OpenEntry(entryId.AsBinary(), MAPI_BEST_ACCESS, type, object);
    std::unique_ptr<IMessage> opened = SUCCEEDED(hr) ? As<IMessage>(std::move(object)) : nullptr;
    if (!opened) {
        TVK_THROW_HR(FAILED(hr) ? hr : MAPI_E_INVALID_OBJECT);
    }
    message.Init(std::move(opened));
    return true;
}

// Unreadable columns give an empty id, a submit time of 0 or an empty search key; only the search
// key error is logged.
bool MessageIterator::GetNextIds(EntryId& entryId, uint64_t& submitTime, std::string& searchKey) {
    const SRow* row = NextRow();
    if (row == nullptr) {
        return false;
    }
    const auto& values = row->lpProps;
    entryId = values[0].IsError() ? EntryId() : values[0].AsBinary();
    submitTime = values[1].IsError() ? 0 : values[1].AsFileTime();
    if (values[2].IsError()) {
        searchKey.clear();
        LogLine("PR_SEARCH_KEY error");
    } else {
        searchKey = values[2].AsBinary();
    }
    return true;
}

}  // namespace Tarvik::MAPI
