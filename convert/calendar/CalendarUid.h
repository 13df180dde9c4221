#pragma once
// The UID of a calendar item on the server: from its clean global object id, else a new one.

#include <optional>
#include <string>
#include <string_view>

namespace Tarvik::Mail {

// A vCal UID carried in the id (the "vCal-Uid" marker at byte 40) is taken as it is; any other id is
// written as upper-case hexadecimal. Nothing for an empty id.
std::optional<std::string> OlkUidToICalUid(std::string_view cleanGlobalObjectId);

// A fresh UID for an item without one: a random GUID, "_" for "-", and "_zuduzu".
std::string GetGUID();

}  // namespace Tarvik::Mail
