/*
 * Holds one open message store and, during Init, fills a table of special-folder entry ids.
 * ReadSpecialFolderIds reads them from store properties, the receive folder and the Inbox.
 * UseStoreEntryIds then swaps each for the folder's own PR_ENTRYID, and FindIpmSubtree searches
 * the hierarchy when the subtree id is still empty. OpenRootFolder and SpecialFolderIndex read
 * this table; SpecialFolderIndex compares through the session given to Init. A lookup failure
 * leaves an entry empty instead of throwing.
 */
#include "mapi/Store.h"

#include "mapi/HRException.h"
#include "mapi/NamedProps.h"
#include "mapi/SourceErrors.h"
#include "mapi/platform/PropTags.h"
#include "runtime/Log.h"

namespace Tarvik::MAPI {

namespace {

// Only this many list entries are taken, filling indexes Conflicts (11) through 15, the end of the
// table.
constexpr size_t kAdditionalRenCount = 5;  // Conflicts, Sync Issues, Local / Server Failures, Junk E-mail
// How deep below the root folder the IPM subtree is looked for ("Root - Mailbox" / "IPM_SUBTREE").
constexpr int kSubtreeSearchDepth = 3;

// Folders that only the IPM subtree holds as direct children.
bool IsTopLevelSpecialFolder(int index) {
    // Covers Inbox plus indexes 2 to 10, leaving out IpmSubtree and the Conflicts group;
    // kNotSpecialFolder (1000) fails both tests.
    return index == Inbox || (index >= Calendar && index <= DeletedItems);
}

// Any failure gives an empty list, so FindIpmSubtree treats an unopenable folder as having no
// children.
std::vector<EntryId> ChildFolderIds(IMsgStore& store, const EntryId& folderId) {
    uint32_t type = 0;
    std::unique_ptr<IMAPIProp> object;
    if (FAILED(store.OpenEntry(folderId, MAPI_BEST_ACCESS, type, object))) {
        return {};
    }
    auto folder = As<IMAPIFolder>(std::move(object));
    std::unique_ptr<IMAPITable> table;
    SRowSet rows;
    if (!folder || FAILED(folder->GetHierarchyTable(0, table))) {
        return {};
    }
    const SPropTagArray columns = {PR_ENTRYID};
    if (FAILED(HrQueryAllRows(*table, &columns, nullptr, nullptr, 0, rows))) {
        return {};
    }
    std::vector<EntryId> ids;
    for (const auto& row : rows) {
        if (!row.lpProps.empty() && !row.lpProps[0].IsError()) {
            ids.push_back(row.lpProps[0].AsBinary());
        }
    }
    return ids;
}

}  // namespace

Store::~Store() {
    try {
        // Releasing the store can run provider code, so any exception is logged and swallowed
        // here.
        Release();
    } catch (const std::exception& error) {
        LogLine("Store destrcutor exception: %s", error.what());
    } catch (...) {
        LogLine("Unknown Store destructor exception");
    }
}

void Store::Release() {
    store_.reset();
    session_ = nullptr;
    specialFolders_ = {};
}

void Store::Init(std::unique_ptr<IMsgStore> store, IMAPISession* session) {
    Release();
    store_ = std::move(store);
    session_ = session;
    // Reset before the null check, so that Init with no store leaves the marker PR_NULL and every
    // special folder empty.
    partialDownloadTag_ = PR_NULL;
    if (store_) {
        FindSpecialFolders();
        partialDownloadTag_ = Tarvik::Mapi::LookupPartialDownloadMarker(*store_);
    }
}

void Store::FindSpecialFolders() {
    ReadSpecialFolderIds();
    UseStoreEntryIds();
    if (specialFolders_[IpmSubtree].empty()) {
        specialFolders_[IpmSubtree] = FindIpmSubtree();
    }
}

void Store::ReadSpecialFolderIds() {
    // An entry whose property came back as an error keeps the empty value that Release left.
    auto take = [&](const SPropValue& value, int index) {
        if (!value.IsError()) {
            specialFolders_[index] = value.AsBinary();
        }
    };
    std::vector<SPropValue> values;
    HRESULT hr = store_->GetProps(
        {PR_IPM_SUBTREE_ENTRYID, PR_IPM_OUTBOX_ENTRYID, PR_IPM_SENTMAIL_ENTRYID, PR_IPM_WASTEBASKET_ENTRYID},
        MAPI_UNICODE, values);
    if (FAILED(hr)) {
        return;
    }
    take(values[0], IpmSubtree);
    take(values[1], Outbox);
    take(values[2], SentItems);
    take(values[3], DeletedItems);

    std::string explicitClass;
    // An empty message class asks for the default receive folder, which is taken as the Inbox.
    // Without it the Inbox-held ids cannot be read, so the entry is cleared and they stay empty.
    if (FAILED(store_->GetReceiveFolder("", 0, specialFolders_[Inbox], explicitClass))) {
        specialFolders_[Inbox].clear();
        return;
    }
    uint32_t type = 0;
    std::unique_ptr<IMAPIProp> inbox;
    if (FAILED(store_->OpenEntry(specialFolders_[Inbox], MAPI_DEFERRED_ERRORS, type, inbox))) {
        return;
    }
    hr = inbox->GetProps(
        {PR_IPM_APPOINTMENT_ENTRYID, PR_IPM_CONTACT_ENTRYID, PR_IPM_DRAFTS_ENTRYID, PR_IPM_JOURNAL_ENTRYID,
         PR_IPM_NOTE_ENTRYID, PR_IPM_TASK_ENTRYID, PR_ADDITIONAL_REN_ENTRYIDS},
        MAPI_UNICODE, values);
    if (FAILED(hr)) {
        return;
    }
    const int inboxEntries[] = {Calendar, Contacts, Drafts, Journal, Notes, Tasks};
    for (size_t i = 0; i < std::size(inboxEntries); ++i) {
        take(values[i], inboxEntries[i]);
    }
    // values[6] is the seventh requested property, the additional list; position i maps to
    // Conflicts + i.
    if (!values[6].IsError()) {
        const auto& additional = values[6].AsBinaryList();
        for (size_t i = 0; i < kAdditionalRenCount && i < additional.size(); ++i) {
            specialFolders_[Conflicts + i] = additional[i];
        }
    }
}

void Store::UseStoreEntryIds() {
    // Exchange caches record special folders by their server entry ids; the store's own id of the
    // same folder is what hierarchy rows carry and what CompareEntryIDs can match.
    for (auto& entryId : specialFolders_) {
        uint32_t type = 0;
        std::unique_ptr<IMAPIProp> folder;
        SPropValue ownId;
        // An entry that cannot be opened or has no PR_ENTRYID keeps its recorded id.
        if (!entryId.empty() && SUCCEEDED(store_->OpenEntry(entryId, MAPI_BEST_ACCESS, type, folder)) &&
            SUCCEEDED(HrGetOneProp(*folder, PR_ENTRYID, ownId))) {
            entryId = ownId.AsBinary();
        }
    }
}

EntryId Store::FindIpmSubtree() const {
    // Without PR_IPM_SUBTREE_ENTRYID (an Exchange cache keeps it under "Root - Mailbox"), the
    // subtree is the folder of the root's hierarchy whose children are the special folders.
    std::vector<EntryId> level = {EntryId()};
    for (int depth = 0; depth < kSubtreeSearchDepth && !level.empty(); ++depth) {
        std::vector<EntryId> next;
        for (const auto& folderId : level) {
            for (auto& child : ChildFolderIds(*store_, folderId)) {
                // Runs after UseStoreEntryIds, so hierarchy ids match the table. Example: root,
                // then "Root - Mailbox", then "IPM_SUBTREE" holding Inbox; Inbox turns up at depth
                // 2 and IPM_SUBTREE is returned. The root itself is never returned.
                if (IsTopLevelSpecialFolder(SpecialFolderIndex(child)) && !folderId.empty()) {
                    LogLine("The store has no IPM subtree entry id; using the folder of its special folders");
                    return folderId;
                }
                next.push_back(std::move(child));
            }
        }
        level = std::move(next);
    }
    return {};
}

HRESULT Store::OpenRootFolder(Folder& folder) {
    if (!store_) {
        throw FolderNotFoundException(E_FAIL, kObjectsUnit, __LINE__);
    }
    std::vector<SPropValue> values;
    HRESULT hr = store_->GetProps({PR_IPM_SUBTREE_ENTRYID}, MAPI_UNICODE, values);
    // An absent subtree property comes back as a warning with MAPI_E_NOT_FOUND in its slot; only
    // then is the searched id used, and any other non-S_OK result gives E_FAIL.
    bool missing = hr == MAPI_W_ERRORS_RETURNED && values[0].ErrorCode() == MAPI_E_NOT_FOUND;
    if (missing && specialFolders_[IpmSubtree].empty()) {
        throw FolderNotFoundException(MAPI_E_NOT_FOUND, kObjectsUnit, __LINE__);
    }
    if (hr != S_OK && !missing) {
        throw FolderNotFoundException(E_FAIL, kObjectsUnit, __LINE__);
    }
    EntryId entryId = missing ? specialFolders_[IpmSubtree] : values[0].AsBinary();
    uint32_t type = 0;
    std::unique_ptr<IMAPIProp> object;
    hr = store_->OpenEntry(entryId, MAPI_BEST_ACCESS, type, object);
    std::unique_ptr<IMAPIFolder> root = SUCCEEDED(hr) ? As<IMAPIFolder>(std::move(object)) : nullptr;
    if (!root) {
        // OpenEntry can succeed with an object that is not a folder; that case is logged as
        // MAPI_E_INVALID_OBJECT.
        hr = FAILED(hr) ? hr : MAPI_E_INVALID_OBJECT;
        LogLine("Com Exception hr(0x%x): %s", static_cast<unsigned>(hr), "the IPM subtree cannot be opened");
        throw RootFolderUnavailable("Could not open IPM Subtree.Check Profile Privileges.");
    }
    folder = Folder(std::move(root), "/", entryId);
    return S_OK;
}

int Store::SpecialFolderIndex(const EntryId& entryId) const {
    for (int i = 0; i < kSpecialFolderCount; ++i) {
        bool equal = false;
        // Entries are checked in index order and the first match wins; an empty entry or a missing
        // session never matches.
        if (!specialFolders_[i].empty() && session_ != nullptr &&
            SUCCEEDED(session_->CompareEntryIDs(entryId, specialFolders_[i], 0, equal)) && equal) {
            return i;
        }
    }
    return kNotSpecialFolder;
}

}  // namespace Tarvik::MAPI
