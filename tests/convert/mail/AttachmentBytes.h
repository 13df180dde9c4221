#pragma once
// The bytes of a message's files, as the PST holds them and as a server that stored the converted
// MIME gives them back, to check that no file is changed on the way.

#include <set>
#include <string>

#include "mapi/MailItem.h"

namespace MailTests {

// The data of the item's by-value attachments (MacBinary files without their wrapping, as they are
// sent); embedded messages and attachments without data are not files.
std::multiset<std::string> StoredFileBytes(Tarvik::MAPI::MailItem& item);

// The decoded files of the message's own attachment parts (not those inside attached messages),
// read after every line end of `mime` was made CR LF, as a strict server does.
std::multiset<std::string> DeliveredFileBytes(const std::string& mime);

// Whether every stored file was delivered with its bytes (the pictures of an RTF body come in
// addition).
bool FilesArriveUnchanged(Tarvik::MAPI::MailItem& item, const std::string& mime);

}  // namespace MailTests
