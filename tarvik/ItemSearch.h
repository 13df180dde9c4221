#pragma once
// Finding items that an earlier run may already have stored, so that an import interrupted after
// the server stored a batch (or whose answer was lost) does not store it twice. Each kind of item is
// found by a key that the importer writes into the item itself and that stays the same for the same
// source item in every run:
//   mail           its Message-ID header (a generated one is derived from the source item)
//   appointments   their UID
//   tasks          their UID
//   contacts       the attribute kImportKeyAttribute, holding the hexadecimal search key of the
//                  source contact (the importer must write it into every contact it creates)
// The search is the server's SearchRequest (urn:tarvikMail) in one folder.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarvik/Mailbox.h"
#include "tarvik/Request.h"

namespace Tarvik::Rpc {

enum class SearchType { Message, Appointment, Task, Contact };

// The contact attribute that carries the source contact's key.
inline constexpr std::string_view kImportKeyAttribute = "tvkImportKey";

// SearchRequest types="message|appointment|task|contact" with its query.
class SearchRequest : public Request {
  public:
    SearchRequest(SearchType type, std::string_view query);
};

// The query for the items of `type` in `folderId` whose key is `key`, e.g.
// inid:2 msgid:"<id@host>"; quotation marks and backslashes in the key are escaped.
std::string ItemKeyQuery(SearchType type, int64_t folderId, std::string_view key);

}  // namespace Tarvik::Rpc

namespace Tarvik::Mail {

// The ids of the items of `type` in `folderId` whose key is `key`, sent at once (also in batch
// mode). Throws RpcException or TarvikException as Mailbox::Execute does, and RpcException
// (ERROR_WINHTTP_INVALID_SERVER_RESPONSE) for an answer that is no search response: garbage must
// never read as "no such item".
std::vector<int64_t> FindItemsByKey(Mailbox& mailbox, Rpc::SearchType type, int64_t folderId,
                                    std::string_view key, const Account& account);

}  // namespace Tarvik::Mail
