#pragma once
// The members of a personal distribution list as the "dlist" attribute: each member opened by its
// entry id (one-off, or a contact of the store) and written as an address, "Name <address>"; the
// members are joined by ",". A display name holding a comma, a quotation mark or another special
// character is written as a quoted string, so that every member reads back as one address.
// A member with an Exchange address is written with the SMTP address the directory gives for it.
// Members without an at sign in their address are invalid: they are kept apart for the log. Members
// that cannot be opened are left out.

#include <string>
#include <string_view>
#include <vector>

#include "mapi/platform/MapiInterfaces.h"

namespace Tarvik::MAPI {

class AddressResolver;

struct ListMembers {
    std::string dlist;    // valid members, joined by ","
    std::string invalid;  // invalid members, joined by ", "
};

// One member as written into "dlist": the name (quoted when it needs to be), then " <address>"
// when there is an address.
std::string MemberText(std::string_view displayName, std::string_view address);

ListMembers ReadListMembers(IMAPISession& session, const std::vector<std::string>& entryIds,
                            AddressResolver& addresses);

}  // namespace Tarvik::MAPI
