#pragma once
// One MAPI attachment as a MIME body part: Content-ID, Content-Location, Content-Disposition with
// the file name, Content-Type from the extension, and the data transfer-encoded; an embedded
// message becomes a message/rfc822 part holding its own conversion.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mapi/MailItem.h"

namespace mimepp {
class BodyPart;
class Message;
}  // namespace mimepp

namespace Tarvik::MAPI {

// The part of a by-value attachment, its data given. `messageCharset` labels text data without a
// byte-order mark.
std::unique_ptr<mimepp::BodyPart> DataAttachmentPart(const AttachmentProperties& properties,
                                                     std::string_view data, std::string_view messageCharset);

// The part of an embedded message, its conversion given (assembled).
std::unique_ptr<mimepp::BodyPart> EmbeddedMessagePart(const AttachmentProperties& properties,
                                                      const mimepp::Message& converted);

// The part of an attachment whose content is not carried (a reference or an OLE object): its
// headers only.
std::unique_ptr<mimepp::BodyPart> ContentlessAttachmentPart(const AttachmentProperties& properties,
                                                            std::string_view messageCharset);

}  // namespace Tarvik::MAPI
