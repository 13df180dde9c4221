#pragma once
// The UID of a calendar item on the server: from its clean global object id, else one derived from
// the item's entry id.

#include <optional>
#include <string>
#include <string_view>

namespace Tarvik::Mail {

// A vCal UID carried in the id (the "vCal-Uid" marker at byte 40) is taken as it is; any other id is
// written as upper-case hexadecimal. Nothing for an empty id.
std::optional<std::string> OlkUidToICalUid(std::string_view cleanGlobalObjectId);

// The UID of an item without a global object id (every task, some appointments): a GUID made from
// the item's entry id (SHA-1, as a name-based GUID), "_" for "-", and "_zuduzu". The same source item
// gets the same UID in every run, so a rerun finds it on the server instead of storing it again.
std::string UidFromEntryId(std::string_view entryId);

}  // namespace Tarvik::Mail
