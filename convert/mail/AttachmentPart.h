#pragma once
// One MAPI attachment as a MIME body part: Content-ID, Content-Location, Content-Disposition with
// the file name, Content-Type from the extension, and the data transfer-encoded; an embedded
// message becomes a message/rfc822 part holding its own conversion.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/ByteSource.h"
#include "mapi/MailItem.h"

namespace mimepp {
class BodyPart;
class Message;
}  // namespace mimepp

namespace Tarvik::MAPI {

// Whether the HTML body shows the attachment, so that it belongs beside the HTML as an inline part:
// it has a Content-ID and the HTML refers to it ("cid:"), or Outlook marked it as shown by the HTML
// (ATT_MHTML_REF) or hid it from the attachment list.
bool ShownByHtml(const AttachmentProperties& properties, std::string_view html);

// The part of a by-value attachment, its data given. `messageCharset` labels text data without a
// byte-order mark.
std::unique_ptr<mimepp::BodyPart> DataAttachmentPart(const AttachmentProperties& properties,
                                                     std::string_view data, std::string_view messageCharset);

// The same for data read from its source. Data up to kHeldWholeAttachment bytes is read and encoded
// at once; larger data stays in the source and is encoded as the message is written out (see
// AddFileSourceToPart), so that no attachment is ever held whole. Throws when the data cannot be read.
inline constexpr uint64_t kHeldWholeAttachment = 1024 * 1024;
std::unique_ptr<mimepp::BodyPart> DataAttachmentPart(const AttachmentProperties& properties,
                                                     std::shared_ptr<const tvk::ByteSource> data,
                                                     std::string_view messageCharset);

// The part of an embedded message, its conversion given (assembled).
std::unique_ptr<mimepp::BodyPart> EmbeddedMessagePart(const AttachmentProperties& properties,
                                                      const mimepp::Message& converted);

// The part of an attachment whose content is not carried (a reference or an OLE object): its
// headers only.
std::unique_ptr<mimepp::BodyPart> ContentlessAttachmentPart(const AttachmentProperties& properties,
                                                            std::string_view messageCharset);

}  // namespace Tarvik::MAPI
