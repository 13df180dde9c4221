/*
 * Turns a list's member entry ids into the dlist text: each member is opened through the session,
 * its address and type read, an EX address resolved, and the "Name <address>" text joined to the
 * valid or the invalid string by whether the address holds an at sign.
 */
#include "convert/contact/ListMembers.h"

#include "convert/address/AddressResolver.h"
#include "mapi/platform/PropTags.h"

namespace Tarvik::MAPI {

namespace {

constexpr std::string_view kSpecials = "()<>[]:;@\\,.\"";

// Example: Doe, John becomes "Doe, John" in quotes; a quotation mark or backslash inside gets a
// backslash put before it.
std::string QuotedIfNeeded(std::string_view name) {
    if (name.find_first_of(kSpecials) == std::string_view::npos) {
        return std::string(name);
    }
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + '"';
}

std::string TextOf(IMAPIProp& object, uint32_t tag) {
    SPropValue value;
    // A property that fails to read gives an empty string.
    return FAILED(HrGetOneProp(object, tag, value)) ? std::string() : value.AsText();
}

void Join(std::string& list, std::string_view separator, std::string_view member) {
    if (!list.empty()) {
        list += separator;
    }
    list += member;
}

}  // namespace

std::string MemberText(std::string_view displayName, std::string_view address) {
    std::string text = QuotedIfNeeded(displayName);
    // With no address only the name is written; with no name, just "<address>".
    if (!address.empty()) {
        if (!text.empty()) {
            text += ' ';
        }
        text += "<" + std::string(address) + ">";
    }
    return text;
}

ListMembers ReadListMembers(IMAPISession& session, const std::vector<std::string>& entryIds,
                            AddressResolver& addresses) {
    ListMembers members;
    for (const std::string& entryId : entryIds) {
        uint32_t type = 0;
        std::unique_ptr<IMAPIProp> member;
        if (FAILED(session.OpenEntry(entryId, 0, type, member)) || !member) {
            continue;
        }
        std::string address = TextOf(*member, PR_EMAIL_ADDRESS_W);
        std::string addressType = TextOf(*member, PR_ADDRTYPE_W);
        if (addressType == "EX") {
            // Falls back to the address as stored when the resolver finds nothing.
            address = addresses.Resolve(SenderAddress{addressType, address, entryId}).value_or(address);
        }
        std::string text = MemberText(TextOf(*member, PR_DISPLAY_NAME_W), address);
        if (address.find('@') != std::string::npos) {
            Join(members.dlist, ",", text);
        } else {
            Join(members.invalid, ", ", text);
        }
    }
    return members;
}

}  // namespace Tarvik::MAPI
