#pragma once
// The Message-ID of a MIME message as it is uploaded: the key by which a later run finds the
// message on the server.

#include <string>
#include <string_view>

namespace Tarvik::Import {

// The value of the first Message-ID field of `header` (the message's start, the header section or
// more), unfolded and trimmed; empty when the header section has none.
std::string MessageIdInHeader(std::string_view header);

}  // namespace Tarvik::Import
