#pragma once
// The organizer and attendees of a calendar component, from the recipient table and the sender
// properties of its MAPI message (given as values), the target account and the job's organizer rules.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "convert/calendar/CalendarComponent.h"

namespace Tarvik::Mail {

// One row of a recipient table; a property the row lacks is nothing.
struct RecipientRow {
    std::optional<std::string> addressType;
    std::optional<std::string> entryId;
    std::optional<std::string> displayName;
    std::optional<std::string> emailAddress;
    std::optional<std::string> smtpAddress;
    std::optional<int32_t> trackStatus;
    std::optional<int32_t> flags;
    std::optional<int32_t> type;
};

struct SenderProperties {
    std::optional<std::string> senderName;
    std::optional<std::string> senderEmail;
    std::optional<std::string> senderEntryId;
    std::optional<std::string> senderAddressType;
    std::optional<std::string> representingEmail;
    std::optional<std::string> representingName;
    std::optional<std::string> representingEntryId;
    std::optional<std::string> representingAddressType;
};

// An address entry opened by its entry id: its type, display name and address.
struct AddressEntry {
    std::string addressType;
    std::string displayName;
    std::string emailAddress;
};

// How addresses are looked up: `resolve` gives the SMTP address of (type, address, entry id), empty
// when there is none; `openEntry` the mail user behind an entry id, nothing when it cannot be opened.
struct AddressLookup {
    std::function<std::string(const std::string&, const std::string&, const std::string&)> resolve;
    std::function<std::optional<AddressEntry>(const std::string&)> openEntry;
};

// The target account and the job's organizer rules.
struct OrganizerRules {
    std::string accountAddress;  // the account name as an address
    bool convertOrganizer = false;
    std::vector<std::pair<std::string, std::string>> organizerAddresses;  // (target account, old address)

    std::string LocalPart() const;
};

// Fills `c.organizer` and `c.attendees`. `responseStatus` is the item's (nothing for tasks); for an
// exception, `series` is the series component whose attendees it inherits when it names none. A
// recipient flagged as organizer becomes the organizer; without one, an organizer the component
// already has (a task's owner) stays, else the sender (or the delegate's principal, else the account)
// is taken.
void RecipientsToAttendees(Comp& c, const std::vector<RecipientRow>& rows, const SenderProperties& sender,
                           const OrganizerRules& rules, const AddressLookup& lookup,
                           std::optional<int32_t> responseStatus, const Comp* series, bool isException);

}  // namespace Tarvik::Mail
