#pragma once
// A contact item or personal distribution list (message class IPM.Contact... or IPM.DistList) as
// a ContactRecord: names, companies, phones, postal and web addresses, user fields, the three
// e-mail addresses as SMTP addresses, the file-as choice, the birthday as a date, the notes and, for
// a list, its members.
//
//   e-mail        SMTP and ZARID addresses as they are; Exchange ones resolved through `addresses`,
//                 else the address's display name; other types are left out
//   "fileAs"      the file-under choice as its digit, or "8:" and the custom text (lists always 8)
//   "birthday"    YYYY-MM-DD: the date of the contact's own local birthday when it has one, else the
//                 date PR_BIRTHDAY falls on in the process's time zone (TZ)
//   "notes"       the text body, control characters but CR and LF as blanks; left out when blank
//   lists         "dlist" (ListMembers.h, Exchange members resolved through `addresses`), "type"
//                 "group", "nickname" the list's name
//
// Failures to read the item's named or ordinary properties give an empty record (logged), which
// the importer skips as an empty contact. One worker thread converts; nothing here locks.

#include <memory>
#include <string>

#include "convert/contact/ContactRecord.h"
#include "mapi/platform/MapiInterfaces.h"

namespace Tarvik::MAPI {

class AddressResolver;
class Message;

// The contact record of `message`; for a list `invalidMembers` receives the members left out for
// want of an address (joined by ", "), otherwise it is emptied.
ContactRecord ToContact(const Message& message, AddressResolver& addresses, std::string& invalidMembers);

// The contact's picture (the attachment Outlook names "ContactPicture.jpg", or "AttachPicture.jpg"
// in older versions), or nullptr when it has none that opens.
std::unique_ptr<IStream> FindContactPicture(const Message& message);

}  // namespace Tarvik::MAPI
