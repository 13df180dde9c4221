#pragma once
// Where a converted message's bodies go: a single-part message for one body, multipart/alternative
// (plain text first) for two, and multipart/mixed with the bodies as its first part when the
// message has attachments, which follow that first part. Pictures that the HTML shows go beside it
// in a multipart/related, as mail programs write them:
//     multipart/mixed { multipart/alternative { text/plain, multipart/related { text/html, images } },
//                       files }

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mimepp {
class BodyPart;
class Entity;
class Message;
}  // namespace mimepp

namespace Tarvik::MAPI {

// A body ready for a text part: its bytes in the charset that labels them.
struct TextPartContent {
    std::string bytes;
    std::string charset;
};

struct MessageBodies {
    std::optional<TextPartContent> text;  // text/plain
    std::optional<TextPartContent> html;  // text/html
};

// Gives `entity` the Content-Type "text/<subtype>; charset=<charset>;" and the content as its
// body, transfer-encoded with CR LF line ends.
void SetTextContent(mimepp::Entity& entity, const char* subtype, const TextPartContent& content);

// The converted attachments of a message.
struct AttachmentParts {
    std::vector<std::unique_ptr<mimepp::BodyPart>> shownByHtml;  // inline parts, with a Content-ID
    std::vector<std::unique_ptr<mimepp::BodyPart>> files;
};

// Lays the bodies and the attachment parts out in `mime` (which has its other headers already).
// Parts shown by the HTML go beside it in a multipart/related (only when there is HTML; the caller
// puts them among the files otherwise). With `hasAttachments` the message becomes multipart/mixed,
// the bodies its first part and the files the parts after it, unless every attachment is shown by
// the HTML.
void AddBodies(mimepp::Message& mime, const MessageBodies& bodies, AttachmentParts attachments,
               bool hasAttachments);

}  // namespace Tarvik::MAPI
