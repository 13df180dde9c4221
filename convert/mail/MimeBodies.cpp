/*
 * Builds the MIME body tree of a converted message from its text and HTML bodies and its
 * attachment parts. AddBodies first picks a holder entity: the message itself, or a new first part
 * under a multipart/mixed root when there are file attachments. It then fills the holder with one
 * text part, or with a multipart/alternative whose HTML branch may itself be a multipart/related,
 * and appends the file parts to the root after the holder. MakeMultipart gives an entity a
 * multipart type and a boundary; SetTextContent gives a leaf its type and its encoded body.
 */
#include "convert/mail/MimeBodies.h"

#include <memory>

#include "mime/AddBodyToPart.h"
#include "mime/Body.h"
#include "mime/BodyPart.h"
#include "mime/MediaType.h"
#include "mime/Message.h"

namespace Tarvik::MAPI {

namespace {

void MakeMultipart(mimepp::Entity& entity, const char* type) {
    mimepp::MediaType& contentType = entity.Headers().ContentType();
    contentType.SetText(type);
    // The new type text is parsed before the boundary is created on it.
    contentType.Parse();
    contentType.CreateBoundary(0);
}

mimepp::BodyPart& AddTextPart(mimepp::Entity& parent, const char* subtype, const TextPartContent& content) {
    auto part = std::make_unique<mimepp::BodyPart>();
    SetTextContent(*part, subtype, content);
    return parent.Body().AddBodyPart(std::move(part));
}

// The HTML in `entity`, with the parts it shows beside it in a multipart/related.
void AddHtml(mimepp::Entity& entity, const TextPartContent& html,
             std::vector<std::unique_ptr<mimepp::BodyPart>>& shown) {
    if (shown.empty()) {
        SetTextContent(entity, "html", html);
        return;
    }
    MakeMultipart(entity, "multipart/related; type=\"text/html\"");
    AddTextPart(entity, "html", html);
    // The parts are moved out, so the caller's vector keeps only empty pointers afterwards.
    for (std::unique_ptr<mimepp::BodyPart>& part : shown) {
        entity.Body().AddBodyPart(std::move(part));
    }
}

}  // namespace

void SetTextContent(mimepp::Entity& entity, const char* subtype, const TextPartContent& content) {
    std::string type = std::string("text/") + subtype + "; charset=" + content.charset + ";";
    entity.Headers().ContentType().FromString(mimepp::String(std::move(type)));
    Util::AddBodyToPart(entity, content.bytes.data(), content.bytes.size(), true);
}

void AddBodies(mimepp::Message& mime, const MessageBodies& bodies, AttachmentParts attachments,
               bool hasAttachments) {
    mimepp::Entity* holder = &mime;
    // When every attachment is shown by the HTML there are no files to put after the bodies, so no
    // multipart/mixed is made; e.g. one inline picture and no files leaves the multipart/related
    // at the top.
    bool onlyShownByHtml = attachments.files.empty() && !attachments.shownByHtml.empty();
    if (hasAttachments && !onlyShownByHtml) {
        MakeMultipart(mime, "multipart/mixed");
        holder = &mime.Body().AddBodyPart(std::make_unique<mimepp::BodyPart>());
    }
    if (bodies.text && bodies.html) {
        MakeMultipart(*holder, "multipart/alternative");
        AddTextPart(*holder, "plain", *bodies.text);
        // The HTML goes into a new second part, so the plain text stays first in the
        // multipart/alternative.
        AddHtml(holder->Body().AddBodyPart(std::make_unique<mimepp::BodyPart>()), *bodies.html,
                attachments.shownByHtml);
    } else if (bodies.text) {
        SetTextContent(*holder, "plain", *bodies.text);
    } else if (bodies.html) {
        AddHtml(*holder, *bodies.html, attachments.shownByHtml);
    }
    for (std::unique_ptr<mimepp::BodyPart>& file : attachments.files) {
        mime.Body().AddBodyPart(std::move(file));
    }
}

}  // namespace Tarvik::MAPI
