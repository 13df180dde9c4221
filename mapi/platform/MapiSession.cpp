// MAPI initialisation, logon and the session over the PST stores of a profile; HrGetOneProp and
// HrQueryAllRows.

#include <algorithm>

#include "mapi/platform/AddressEntries.h"
#include "mapi/platform/MapiInterfaces.h"
#include "mapi/platform/ProfileStore.h"
#include "mapi/platform/PropTags.h"
#include "mapi/platform/PstObjects.h"
#include "mapi/platform/Table.h"
#include "runtime/Log.h"

namespace mapipst {

namespace {

// Counts MAPIInitialize calls per thread, so logon on a thread whose own count is zero fails even
// when another thread has initialised. Two initialise calls followed by one uninitialise leave 1,
// and logon still works.
thread_local int initialiseCount = 0;

// The store entry id MAPI wraps around a PST provider's: flags, MUIDSTOREWRAP, version and flag
// bytes, the provider library's name, then (our own) the service uid and the file's path.
const std::string kStoreWrapUid("\x38\xA1\xBB\x10\x05\x43\x10\x1A\xA5\xB6\x00\xAA\x00\x38\xD2\xB8", 16);
// Fills PR_MDB_PROVIDER of every row of the stores table; the store entry id does not contain it.
const std::string kPstProviderUid("\x4E\x49\x54\x41\xF9\xBF\xB8\x01\x00\xAA\x00\x37\xD9\x6E\x00\x00", 16);

// Lays out 4 zero flag bytes, the 16-byte wrap uid, 2 zero bytes, the 10-byte library name with
// its NUL, the 16-byte service uid, the path and a final NUL: for a path of 8 characters that is
// 4+16+2+10+16+8+1 = 57 bytes. Because the path is part of the id, an id made under one path no
// longer matches the service once its path changes.
EntryId StoreEntryId(const ProfileService& service) {
    return std::string(4, '\0') + kStoreWrapUid + std::string(2, '\0') + std::string("mspst.dll", 10) +
           service.uid + service.pstPath + std::string(1, '\0');
}

// Skips the 4 flag bytes and compares the rest, so ids that differ only in flags name the same
// store; ids of 4 bytes or fewer never match.
bool SameStoreEntryId(const EntryId& a, const EntryId& b) {
    return a.size() > 4 && a.size() == b.size() &&
           a.compare(4, std::string::npos, b, 4, std::string::npos) == 0;
}

constexpr uint32_t kKnownStoreFlags =
    MDB_NO_DIALOG | MAPI_BEST_ACCESS | MDB_TEMPORARY | MDB_NO_MAIL | MDB_ONLINE | MAPI_DEFERRED_ERRORS;

// Keeps the profile's services as they were read at logon, so services added or configured later
// are seen only by a new session.
class Session : public IMAPISession {
  public:
    explicit Session(std::vector<ProfileService> services) : services_(std::move(services)) {}

    HRESULT GetMsgStoresTable(uint32_t, std::unique_ptr<IMAPITable>& table) override {
        SRowSet rows;
        bool first = true;
        for (const auto& service : services_) {
            rows.push_back(SRow{{SPropValue::Binary(PR_ENTRYID, StoreEntryId(service)),
                                 SPropValue::Text(PR_DISPLAY_NAME_W, service.displayName),
                                 SPropValue::Bool(PR_DEFAULT_STORE, first),
                                 SPropValue::Binary(PR_MDB_PROVIDER, kPstProviderUid),
                                 SPropValue::Text(PR_PST_PATH_W, service.pstPath)}});
            // Only the first service is marked as the default store; an empty profile gives an
            // empty table.
            first = false;
        }
        table = std::make_unique<Table>(std::make_unique<MemoryRows>(std::move(rows), "message stores"));
        return S_OK;
    }

    HRESULT OpenMsgStore(const EntryId& storeEntryId, uint32_t flags,
                         std::unique_ptr<IMsgStore>& store) override {
        if ((flags & ~kKnownStoreFlags) != 0) {
            return MAPI_E_UNKNOWN_FLAGS;
        }
        // Rebuilds each service's id and compares it with the caller's, so only ids equal to those
        // of this session's stores table are found.
        auto service = std::find_if(services_.begin(), services_.end(), [&](const ProfileService& s) {
            return SameStoreEntryId(StoreEntryId(s), storeEntryId);
        });
        if (service == services_.end()) {
            return MAPI_E_INVALID_ENTRYID;
        }
        // A service that was created but never given a path stops here rather than opening an
        // empty file name.
        if (service->pstPath.empty()) {
            return MAPI_E_UNCONFIGURED;
        }
        HRESULT hr = OpenPstStore(service->pstPath, StoreEntryId(*service), service->codepage, store);
        if (SUCCEEDED(hr)) {
            // The context is held weakly: the session does not keep the store alive, and its
            // objects resolve only while something else holds the store.
            stores_.push_back(dynamic_cast<PstStore&>(*store).Context());
        }
        return hr;
    }

    // Folders and messages of the open stores; the people of one-off entry ids and of contacts'
    // addresses as mail users, as MAPI's address books give them.
    HRESULT OpenEntry(const EntryId& entryId, uint32_t, uint32_t& objectType,
                      std::unique_ptr<IMAPIProp>& object) override {
        // One-off ids are tried first and wrapped contact ids second, so an id that decodes as
        // either never reaches the open stores.
        if (std::optional<OneOffAddress> person = DecodeOneOffEntryId(entryId)) {
            object = MakeMailUser(*person, entryId);
            objectType = MAPI_MAILUSER;
            return S_OK;
        }
        if (std::optional<WrappedContactId> wrapped = DecodeWrappedContactId(entryId)) {
            return OpenWrappedContact(*wrapped, entryId, objectType, object);
        }
        return OpenStoreEntry(entryId, objectType, object);
    }

    HRESULT CompareEntryIDs(const EntryId& a, const EntryId& b, uint32_t, bool& equal) override {
        equal = SameEntry(a, b);
        return S_OK;
    }

  private:
    HRESULT OpenStoreEntry(const EntryId& entryId, uint32_t& objectType, std::unique_ptr<IMAPIProp>& object) {
        // Drops the contexts of released stores, then asks each remaining one for the id; the
        // first store that knows it opens the object.
        std::erase_if(stores_, [](const auto& store) { return store.expired(); });
        for (const auto& weak : stores_) {
            auto context = weak.lock();
            if (context && context->NidOf(entryId)) {
                return OpenStoreObject(context, entryId, objectType, object);
            }
        }
        return MAPI_E_INVALID_ENTRYID;
    }

    // A list opens as its message; a contact's address as a mail user, which a contact without
    // that address does not have.
    HRESULT OpenWrappedContact(const WrappedContactId& wrapped, const EntryId& entryId, uint32_t& objectType,
                               std::unique_ptr<IMAPIProp>& object) {
        std::unique_ptr<IMAPIProp> item;
        HRESULT hr = OpenStoreEntry(wrapped.contactEntryId, objectType, item);
        // Errors pass straight through, and a list is handed back as its message with the object
        // type that OpenStoreEntry set.
        if (FAILED(hr) || wrapped.isList) {
            object = std::move(item);
            return hr;
        }
        // An id without an address index, or an index whose address is empty (index 1 on a contact
        // that has only a first address), gives MAPI_E_NOT_FOUND.
        std::optional<OneOffAddress> person =
            wrapped.emailIndex ? ContactEmailAddress(*item, *wrapped.emailIndex) : std::nullopt;
        if (!person) {
            return MAPI_E_NOT_FOUND;
        }
        object = MakeMailUser(*person, entryId);
        objectType = MAPI_MAILUSER;
        return S_OK;
    }

    std::vector<ProfileService> services_;
    std::vector<std::weak_ptr<StoreContext>> stores_;
};

}  // namespace

}  // namespace mapipst

HRESULT MAPIInitialize(uint32_t) {
    ++mapipst::initialiseCount;
    return S_OK;
}

// An unmatched call leaves the count at zero.
void MAPIUninitialize() {
    if (mapipst::initialiseCount > 0) {
        --mapipst::initialiseCount;
    }
}

HRESULT MAPILogonEx(uint64_t, const std::string& profileName, const std::string&, uint32_t,
                    std::unique_ptr<IMAPISession>& session) {
    if (mapipst::initialiseCount == 0) {
        return MAPI_E_NOT_INITIALIZED;
    }
    if (!mapipst::ProfileExists(profileName)) {
        LogLine("**Error**: there is no MAPI profile named \"%s\"", profileName.c_str());
        return MAPI_E_LOGON_FAILED;
    }
    session = std::make_unique<mapipst::Session>(mapipst::ProfileServices(profileName));
    return S_OK;
}

HRESULT HrGetOneProp(IMAPIProp& object, uint32_t tag, SPropValue& value) {
    std::vector<SPropValue> values;
    HRESULT hr = object.GetProps({tag}, MAPI_UNICODE, values);
    if (FAILED(hr)) {
        return hr;
    }
    if (values.empty()) {
        return MAPI_E_NOT_FOUND;
    }
    // GetProps returns MAPI_W_ERRORS_RETURNED, which is not FAILED, so the value's own error is
    // checked here: a 40 KB body, above kGetPropsLimit, gives MAPI_E_NOT_ENOUGH_MEMORY.
    if (values.front().IsError()) {
        return values.front().ErrorCode();
    }
    value = std::move(values.front());
    return S_OK;
}

HRESULT HrQueryAllRows(IMAPITable& table, const SPropTagArray* columns, const SRestriction* restriction,
                       const SSortOrderSet* sortOrder, int32_t maxRows, SRowSet& rows) {
    rows.clear();
    HRESULT hr = S_OK;
    // Columns, restriction and sort are set before counting, so the count is of the restricted
    // rows.
    if (columns != nullptr && FAILED(hr = table.SetColumns(*columns, 0))) {
        return hr;
    }
    if (restriction != nullptr && FAILED(hr = table.Restrict(restriction, 0))) {
        return hr;
    }
    if (sortOrder != nullptr && FAILED(hr = table.SortTable(*sortOrder, 0))) {
        return hr;
    }
    // Rewinds first, so rows already read from the same table are not skipped.
    if (FAILED(hr = table.SeekRow(BOOKMARK_BEGINNING, 0, nullptr))) {
        return hr;
    }
    uint32_t count = 0;
    if (FAILED(hr = table.GetRowCount(0, count))) {
        return hr;
    }
    // A maxRows of 0 or below means no limit; with maxRows 100, a table of 150 rows fails and no
    // rows are read.
    if (maxRows > 0 && count > static_cast<uint32_t>(maxRows)) {
        return MAPI_E_TABLE_TOO_BIG;
    }
    // QueryRows leaves unreadable rows out, so the set can be shorter than the count.
    return table.QueryRows(static_cast<int32_t>(count), 0, rows);
}
