#pragma once
// The embedded exception messages of a recurring appointment: the attachments Outlook keeps one
// changed occurrence in each, found by their class and keyed by PidLidExceptionReplaceTime (the
// original start of the occurrence, FILETIME in UTC).

#include <cstdint>
#include <map>
#include <memory>

#include "mapi/platform/MapiInterfaces.h"

namespace Tarvik::Mapi {

// Embedded messages (PR_ATTACH_METHOD 5) whose class is "IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}"
// (any case) and that carry a replace time. Attachments that cannot be opened or read are left out.
std::map<int64_t, std::unique_ptr<IMessage>> ReadExceptionMessages(IMessage& series);

}  // namespace Tarvik::Mapi
