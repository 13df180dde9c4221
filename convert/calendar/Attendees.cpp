/*
 * Turns an item's recipient rows into a component's organizer and attendees. RecipientsToAttendees
 * walks the rows in order and resolves each address through the optional AddressLookup callbacks.
 * It marks the organizer by the row flags and the user by matching the account, and drops any row
 * whose address has no '@'. For an exception, rows flagged as removed are only collected, and if
 * no attendee remains, the series' attendees minus those addresses are copied. When no organizer
 * was set, one is taken from the sender properties or the account.
 */
#include "convert/calendar/Attendees.h"

#include <algorithm>

#include "convert/calendar/CalendarWords.h"
#include "runtime/Log.h"

namespace Tarvik::Mail {

namespace {

// Flag values that mark the organizer row; the second counts only in an exception.
constexpr int32_t kOrganizerFlags = 3;
constexpr int32_t kExceptionOrganizerFlags = 19;

// Checked only for exception rows; an absent flag never counts as removed.
bool IsRemovedFromOccurrence(const RecipientRow& row) {
    return row.flags && (*row.flags == 33 || *row.flags == 49);
}

std::string Domain(const std::string& address) {
    size_t at = address.find('@');
    return at == std::string::npos ? std::string() : address.substr(at);
}

std::string Resolve(const AddressLookup& lookup, const std::string& type, const std::string& address,
                    const std::string& entryId) {
    return lookup.resolve ? lookup.resolve(type, address, entryId) : std::string();
}

// The SMTP address of a row: its own, else resolved from its type, else its address as stored.
std::string RowEmail(const RecipientRow& row, const AddressLookup& lookup) {
    // source is used only by the log line: 1 for the row's own SMTP address, 2 resolved, 3 stored,
    // 0 for none with an empty result.
    int source = 0;
    std::string email;
    if (row.smtpAddress) {
        source = 1;
        email = *row.smtpAddress;
    } else if (row.addressType) {
        source = 2;
        // An address type alone is enough to try resolving; a missing address or entry id is
        // passed as an empty string.
        email = Resolve(lookup, *row.addressType, row.emailAddress.value_or(""), row.entryId.value_or(""));
    } else if (row.emailAddress) {
        source = 3;
        email = *row.emailAddress;
    }
    LogLine("RecpEmail Info: %d: %s", source, email.c_str());
    return email;
}

// Keeps both the stored address and the SMTP or resolved one, so a series attendee held under
// either form is left out; resolving here needs both the type and the address.
void CollectRemoved(const RecipientRow& row, const AddressLookup& lookup, std::set<std::string>& removed) {
    if (row.emailAddress) {
        removed.insert(*row.emailAddress);
    }
    if (row.smtpAddress) {
        removed.insert(*row.smtpAddress);
    } else if (row.addressType && row.emailAddress) {
        removed.insert(Resolve(lookup, *row.addressType, *row.emailAddress, row.entryId.value_or("")));
    }
}

std::string OrganizerAddress(std::string email, const OrganizerRules& rules) {
    if (rules.convertOrganizer) {
        for (const auto& [account, oldAddress] : rules.organizerAddresses) {
            // Any mapping of this account whose old address matches, ignoring case, rewrites the
            // email to the account address.
            if (account == rules.accountAddress && EqualsNoCase(oldAddress, email)) {
                email = rules.accountAddress;
            }
        }
    }
    return email.empty() ? "noorganizer" + Domain(rules.accountAddress) : email;
}

void SetRoleAndKind(Attendee& attendee, const RecipientRow& row) {
    if (!row.type) {
        return;
    }
    // Types 0 to 2 are kept and anything else becomes 3, whose kind is 2; a row without a type
    // keeps the defaults.
    attendee.role = *row.type >= 0 && *row.type <= 2 ? *row.type : 3;
    attendee.kind = attendee.role == 3 ? 2 : 0;
}

void FillFromAddressEntry(Attendee& attendee, const RecipientRow& row, const AddressLookup& lookup) {
    // Looks the entry up only when the name or address is still missing and both the entry id and
    // the opener exist; only SMTP entries fill the empty fields.
    if ((!attendee.displayName.empty() && !attendee.address.empty()) || !row.entryId || !lookup.openEntry) {
        return;
    }
    std::optional<AddressEntry> entry = lookup.openEntry(*row.entryId);
    if (!entry || !EqualsNoCase(entry->addressType, "SMTP")) {
        return;
    }
    if (attendee.displayName.empty()) {
        attendee.displayName = StoreDisplayName(entry->displayName);
    }
    if (attendee.address.empty()) {
        attendee.address = entry->emailAddress;
    }
}

Attendee CopyOf(const Attendee& from) {
    Attendee copy = from;
    copy.displayName = StoreDisplayName(from.displayName);
    return copy;
}

// The organizer of a component whose recipients named none: the delegate's principal, the sender,
// else the account.
Attendee SenderOrganizer(const SenderProperties& s, const OrganizerRules& rules, const AddressLookup& lookup) {
    LogLine("No Organizer was set. Sender/[delegate] Will be used as Organizer");
    if (s.senderName) {
        LogLine("PR_SENDER_NAME: %s", s.senderName->c_str());
    }
    bool senderComplete = s.senderEmail && s.senderEntryId && s.senderAddressType;
    if (s.senderEmail) {
        LogLine("PR_SENDER_EMAIL_ADDRESS: %s", s.senderEmail->c_str());
    } else {
        LogLine("PR_SENDER_EMAIL_ADDRESS Not found.");
    }
    LogLine(s.senderEntryId ? "PR_SENDER_ENTRYID Found." : "PR_SENDER_ENTRYID Not found.");
    LogLine(s.senderAddressType ? "PR_SENDER_ADDRTYPE Found." : "PR_SENDER_ADDRTYPE Not Found.");
    if (s.representingEmail) {
        LogLine("PR_SENT_REPRESENTING_EMAIL_ADDRESS: %s", s.representingEmail->c_str());
    } else {
        LogLine("PR_SENT_REPRESENTING_EMAIL_ADDRESS not found.");
    }
    if (s.representingName) {
        LogLine("PR_SENT_REPRESENTING_NAME:%s", s.representingName->c_str());
    }
    LogLine(s.representingEntryId ? "PR_SENT_REPRESENTING_ENTRYID Found." : "PR_SENT_REPRESENTING_ENTRYID Not Found.");
    LogLine(s.representingAddressType ? "PR_SENT_REPRESENTING_ADDRTYPE Found."
                                      : "PR_SENT_REPRESENTING_ADDRTYPE Not Found.");
    Attendee organizer;
    // Tries the sent-representing properties first and then the sender's, each only when all three
    // are present, and finally the account address; the organizer gets no display name.
    if (s.representingEmail && s.representingEntryId && s.representingAddressType) {
        organizer.address = Resolve(lookup, *s.representingAddressType, *s.representingEmail, *s.representingEntryId);
        LogLine("SR SENDER EMail Address: %s", organizer.address.c_str());
    }
    if (organizer.address.empty() && senderComplete) {
        organizer.address = Resolve(lookup, *s.senderAddressType, *s.senderEmail, *s.senderEntryId);
        LogLine("SENDER EMail Address: %s", organizer.address.c_str());
    }
    if (organizer.address.empty()) {
        organizer.address = rules.accountAddress;
        LogLine("Using IDENTEMAIL:%s", organizer.address.c_str());
    }
    return organizer;
}

}  // namespace

std::string StoreDisplayName(std::string name) {
    // Each double quote becomes a space, so the length is unchanged: `a "b"` becomes `a  b `.
    std::replace(name.begin(), name.end(), '"', ' ');
    return name;
}

std::string OrganizerRules::LocalPart() const {
    // The text before the first '@', or the whole address when there is none.
    return accountAddress.substr(0, accountAddress.find('@'));
}

void RecipientsToAttendees(Comp& c, const std::vector<RecipientRow>& rows, const SenderProperties& sender,
                           const OrganizerRules& rules, const AddressLookup& lookup,
                           std::optional<int32_t> responseStatus, const Comp* series, bool isException) {
    std::set<std::string> removed;
    bool organizerFound = false;
    std::string localPart = rules.LocalPart();
    for (const RecipientRow& row : rows) {
        if (isException && IsRemovedFromOccurrence(row)) {
            CollectRemoved(row, lookup, removed);
            continue;
        }
        Attendee attendee;
        if (row.displayName) {
            attendee.displayName = StoreDisplayName(*row.displayName);
            LogLine("DisplayName:%s", attendee.displayName.c_str());
        }
        // An absent flag equals neither value; if several rows qualify, the last one with a valid
        // address becomes the organizer.
        bool isOrganizer = row.flags == kOrganizerFlags || (isException && row.flags == kExceptionOrganizerFlags);
        if (isOrganizer) {
            LogLine(row.flags == kOrganizerFlags ? "IS ORGANIZER" : "IS ORGANIZER in Exception");
        }
        std::string email = RowEmail(row, lookup);
        attendee.address = isOrganizer ? OrganizerAddress(email, rules) : email;
        // The user's participation comes from the item's response status (0 when absent), not from
        // the row's tracking status.
        bool isUser = EqualsNoCase(attendee.displayName, localPart) || EqualsNoCase(attendee.address, rules.accountAddress);
        if (isUser) {
            attendee.participation = ParticipationFromResponse(responseStatus.value_or(0));
        } else if (row.trackStatus) {
            attendee.participation = ParticipationFromResponse(*row.trackStatus);
        }
        SetRoleAndKind(attendee, row);
        FillFromAddressEntry(attendee, row, lookup);
        // A row without '@' is dropped even when it is the organizer, which then leads to the
        // sender fallback.
        if (attendee.address.find('@') == std::string::npos) {
            LogLine("Warning:Invalid attendee address. Attendee was removed.");
        } else if (isOrganizer) {
            c.organizer = std::move(attendee);
            organizerFound = true;
        } else {
            c.attendees.push_back(std::move(attendee));
        }
    }
    // Copies only when this exception produced no attendees; removed addresses must match exactly,
    // case included.
    if (series != nullptr && c.attendees.empty()) {
        for (const Attendee& attendee : series->attendees) {
            if (!removed.contains(attendee.address)) {
                c.attendees.push_back(CopyOf(attendee));
            }
        }
    }
    // An organizer already on the component before this call also skips the fallback.
    if (organizerFound || c.organizer) {
        return;
    }
    c.organizer = SenderOrganizer(sender, rules, lookup);
}

}  // namespace Tarvik::Mail
