/*
 * Resolves named properties to tags through GetIDsFromNames. The calendar/task names and
 * "Keywords" are resolved once per thread on the root folder and kept in thread_local arrays that
 * the static getters return. The partial-download marker is resolved per store and the contact
 * names per contact. A failed lookup gives an empty array, and names reported with PT_ERROR become
 * PR_NULL; callers add the type they read with CHANGE_PROP_TYPE.
 */
#include "mapi/NamedProps.h"

#include "runtime/Log.h"

namespace Tarvik::Mapi {

namespace {

// The system's own property set; its two properties keep their places in the table.
const GUID kOwnPropertySet = GUID::Parse("{20022104-6842-430D-B19C-8739BFDB9188}");

// The calling thread's tags: the scan of a console run with several accounts replaces them.
thread_local SPropTagArray calendarTags;
thread_local SPropTagArray keywordsTags;

// The order must match NamedProps::Index, because CalendarTag reads entry `index` of this lookup;
// inserting a name shifts every later index.
std::vector<MAPINAMEID> CalendarNames() {
    return {MAPINAMEID::Id(PSETID_Task, 0x8126),        MAPINAMEID::Id(PSETID_Task, 0x8116),
            MAPINAMEID::Id(PSETID_Task, 0x811F),        MAPINAMEID::Id(PSETID_Task, 0x8101),
            MAPINAMEID::Id(PSETID_Task, 0x8102),        MAPINAMEID::Id(PSETID_Task, 0x810F),
            MAPINAMEID::Id(PSETID_Task, 0x811C),        MAPINAMEID::Id(PSETID_Appointment, 0x8233),
            MAPINAMEID::Id(PSETID_Appointment, 0x8234), MAPINAMEID::Id(PSETID_Appointment, 0x8216),
            MAPINAMEID::Id(PSETID_Appointment, 0x8228), MAPINAMEID::Id(PSETID_Meeting, 0x23),
            MAPINAMEID::Id(PSETID_Meeting, 0x3),        MAPINAMEID::Id(kOwnPropertySet, 0x8100),
            MAPINAMEID::Id(kOwnPropertySet, 0x8101)};
}

struct ContactName {
    uint32_t id;
    uint16_t type;
};

// Indexed by ContactProp: LookupContactTags builds the names in this order and gives tag i the
// type of entry i.
const ContactName kContactNames[ContactPropCount] = {
    {0x8083, PT_UNICODE}, {0x8085, PT_BINARY},  {0x8082, PT_UNICODE}, {0x8084, PT_UNICODE},
    {0x8093, PT_UNICODE}, {0x8095, PT_BINARY},  {0x8092, PT_UNICODE}, {0x8094, PT_UNICODE},
    {0x80A3, PT_UNICODE}, {0x80A5, PT_BINARY},  {0x80A2, PT_UNICODE}, {0x80A4, PT_UNICODE},
    {0x8005, PT_UNICODE}, {0x8006, PT_LONG},    {0x8046, PT_UNICODE}, {0x8049, PT_UNICODE},
    {0x8048, PT_UNICODE}, {0x8047, PT_UNICODE}, {0x8045, PT_UNICODE}, {0x804F, PT_UNICODE},
    {0x8050, PT_UNICODE}, {0x8051, PT_UNICODE}, {0x8052, PT_UNICODE}, {0x8054, PT_MV_BINARY},
    {0x8062, PT_UNICODE}};

// The tags a lookup gave, with PR_NULL for names the store does not know.
SPropTagArray Lookup(IMAPIProp& object, const std::vector<MAPINAMEID>& names, uint32_t flags, HRESULT& hr) {
    SPropTagArray tags;
    // On failure hr is left for the caller and an empty array is returned, so CalendarTag then
    // yields PR_NULL for every index.
    hr = object.GetIDsFromNames(names, flags, tags);
    if (FAILED(hr)) {
        return {};
    }
    for (uint32_t& tag : tags) {
        if (PROP_TYPE(tag) == PT_ERROR) {
            tag = PR_NULL;
        }
    }
    return tags;
}

}  // namespace

bool NamedProps::Init(IMAPIProp& rootFolder) {
    constexpr const char* kWhere = "Tarvik::Mapi::NamedProps::Init";
    HRESULT hr = S_OK;
    // MAPI_CREATE asks the store to assign ids to names it does not know yet.
    calendarTags = Lookup(rootFolder, CalendarNames(), MAPI_CREATE, hr);
    bool ok = SUCCEEDED(hr);
    if (!ok) {
        LogLine("%s. GetIDsFromNames() failed, hr: %x", kWhere, static_cast<unsigned>(hr));
    }
    // This lookup runs even when the first failed, and it can only clear `ok`, so either failure
    // makes Init return false while the other set is still stored.
    keywordsTags = Lookup(rootFolder, {MAPINAMEID::Name(PS_PUBLIC_STRINGS, "Keywords")}, MAPI_CREATE, hr);
    if (FAILED(hr)) {
        LogLine("%s. GetIDsFromNames(2) failed, hr: %x", kWhere, static_cast<unsigned>(hr));
        ok = false;
    }
    if (ok) {
        LogLine("%s. NamedProps::Init() succeeded!", kWhere);
    }
    return ok;
}

SPropTagArray NamedProps::CalendarTags() {
    return calendarTags;
}

SPropTagArray NamedProps::KeywordsTags() {
    return keywordsTags;
}

uint32_t NamedProps::CalendarTag(Index index, uint16_t type) {
    // This guards both a thread that never ran Init (empty array) and names the store lacks.
    if (index >= calendarTags.size() || calendarTags[index] == PR_NULL) {
        return PR_NULL;
    }
    return CHANGE_PROP_TYPE(calendarTags[index], type);
}

uint32_t LookupPartialDownloadMarker(IMsgStore& store) {
    SPropTagArray tags;
    // Flags 0 rather than MAPI_CREATE, so a store that never saw the marker gives PR_NULL instead
    // of a new id.
    HRESULT hr = store.GetIDsFromNames({MAPINAMEID::Id(PSETID_Common, 0x8578)}, 0, tags);
    if (SUCCEEDED(hr) && !tags.empty() && PROP_TYPE(tags[0]) != PT_ERROR) {
        return CHANGE_PROP_TYPE(tags[0], PT_LONG);
    }
    return PR_NULL;
}

SPropTagArray LookupContactTags(IMAPIProp& contact) {
    std::vector<MAPINAMEID> names;
    for (const auto& name : kContactNames) {
        names.push_back(MAPINAMEID::Id(PSETID_Address, name.id));
    }
    HRESULT hr = S_OK;
    SPropTagArray tags = Lookup(contact, names, 0, hr);
    // A failed lookup returns an empty array; padding it with PR_NULL keeps every ContactProp
    // index readable.
    tags.resize(ContactPropCount, PR_NULL);
    for (size_t i = 0; i < tags.size(); ++i) {
        if (tags[i] != PR_NULL) {
            tags[i] = CHANGE_PROP_TYPE(tags[i], kContactNames[i].type);
        }
    }
    return tags;
}

}  // namespace Tarvik::Mapi
