#pragma once
// The one procedure through which every body is stored in the MIME tree, transfer-encoded.

#include <cstddef>
#include <memory>

#include "base/ByteSource.h"
#include "mime/Entity.h"

namespace Tarvik::MAPI::Util {

// Encodes `length` bytes into the body of `part` (a body part or a message) and sets its
// Content-Transfer-Encoding. With normaliseLineEnds (text bodies) a CR is first put before every LF
// that lacks one and the encoding is ChooseTransferEncoding's; without (files) it is
// ChooseFileTransferEncoding's, so that the bytes survive exactly. "7bit" and the bytes as they
// are, "Quoted-printable" and QuotedPrintableEncode, or "Base64" and Base64Encode (also when
// quoted-printable fails). The
// body becomes clean with the encoded text; the part and its ancestors are marked modified.
// A null `bytes` is logged and changes nothing.
void AddBodyToPart(mimepp::Entity& part, const char* bytes, size_t length, bool normaliseLineEnds);

// A file too large to hold in memory: read once through to choose its encoding (and to find out now,
// not halfway through writing the message, that it cannot be read: that throws from here), then
// kept as its source, to be read and encoded again piece by piece when the message is written out.
// "7bit" when ChooseFileTransferEncoding would choose it, otherwise "Base64" (quoted-printable
// cannot be produced from the middle of a file).
void AddFileSourceToPart(mimepp::Entity& part, std::shared_ptr<const tvk::ByteSource> file);

}  // namespace Tarvik::MAPI::Util
