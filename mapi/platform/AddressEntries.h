#pragma once
// Entry ids that name a person rather than a folder or message, and the read-only mail users that
// the session opens for them, as MAPI's address books do:
//   one-off entry ids      display name, address type and address written into the id itself;
//   wrapped contact ids    an e-mail address of a contact of an open store (the contact's entry id
//                          wrapped by the contact address book, with the index of the address).
// A mail user carries PR_OBJECT_TYPE (MAPI_MAILUSER), PR_ENTRYID, PR_DISPLAY_NAME_W, PR_ADDRTYPE_W,
// PR_EMAIL_ADDRESS_W and PR_SEARCH_KEY ("TYPE:ADDRESS" in upper case); nothing else.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mapi/platform/MapiInterfaces.h"

namespace mapipst {

inline constexpr uint32_t MAPI_MAILUSER = 6;

struct OneOffAddress {
    std::string displayName;
    std::string addressType;
    std::string address;
};

// The person a one-off entry id names (texts as UTF-8), or nothing for any other entry id or one
// that is cut short. 8-bit texts keep only what is valid UTF-8 (their code page is not in the id).
std::optional<OneOffAddress> DecodeOneOffEntryId(std::string_view entryId);

// A Unicode one-off entry id for the person (what Outlook writes into a distribution list).
EntryId EncodeOneOffEntryId(const OneOffAddress& person);

// What a wrapped contact entry id names: the contact (or personal distribution list) by its entry
// id in its store, and which of its e-mail addresses (0-2; nothing for a list or other numbers).
struct WrappedContactId {
    EntryId contactEntryId;
    bool isList = false;
    std::optional<int> emailIndex;
};
std::optional<WrappedContactId> DecodeWrappedContactId(std::string_view entryId);
EntryId EncodeWrappedContactId(const WrappedContactId& wrapped);

// A read-only mail user for the person, `entryId` being the id it was opened by.
std::unique_ptr<IMAPIProp> MakeMailUser(const OneOffAddress& person, const EntryId& entryId);

// The person behind e-mail address `emailIndex` (0-2) of a contact message: its address, type and
// the address's display name (else the contact's display name). Nothing when that address is empty.
std::optional<OneOffAddress> ContactEmailAddress(IMAPIProp& contact, int emailIndex);

}  // namespace mapipst
