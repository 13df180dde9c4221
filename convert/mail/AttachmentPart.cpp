/*
 * Builds the MIME body parts that stand for attachments: bytes held in memory, bytes read from a
 * ByteSource, a converted embedded message, or a part with headers only. Each starts from
 * NewAttachmentPart, which sets Content-Id, Content-Location and the disposition; the data and
 * contentless builders set the content type last, from the extension table, the MIME tag or a
 * default, always with a charset. ShownByHtml tells whether the HTML body refers to an attachment.
 */
#include "convert/mail/AttachmentPart.h"

#include <algorithm>
#include <cctype>

#include "convert/mail/AttachmentContentTypes.h"
#include "convert/mail/AttachmentData.h"
#include "mapi/platform/PropTags.h"
#include "mime/AddBodyToPart.h"
#include "mime/Body.h"
#include "mime/BodyPart.h"
#include "mime/DispositionType.h"
#include "mime/HeaderText.h"
#include "mime/MediaType.h"
#include "mime/Message.h"
#include "mime/MsgId.h"
#include "mime/TransferEncodingType.h"

namespace Tarvik::MAPI {

namespace {

constexpr std::string_view DefaultContentType = "application/octet-stream";

// A MIME tag usable as a content type: one "type/subtype" token pair and nothing else.
bool IsPlainMediaType(std::string_view tag) {
    // Rejects a tag with no slash, or with nothing before or after it: "/pdf" and "text/" fail.
    size_t slash = tag.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == tag.size()) {
        return false;
    }
    // Parameters fail here, since ';', '=' and spaces are not allowed: "text/plain; charset=x" is
    // not plain. A second slash, as in "a/b/c", fails below.
    for (char c : tag) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("/.+-_").find(c) != std::string_view::npos;
        if (!allowed) {
            return false;
        }
    }
    return tag.find('/', slash + 1) == std::string_view::npos;
}

std::optional<std::string> ExtensionOf(const AttachmentProperties& properties) {
    // An extension property that is present but empty falls through to the file name.
    if (properties.extension && !properties.extension->empty()) {
        return properties.extension;
    }
    std::optional<std::string> name = properties.FileName();
    size_t dot = name ? name->rfind('.') : std::string::npos;
    if (dot == std::string::npos) {
        return std::nullopt;
    }
    // Keeps the dot and takes only the last suffix: "report.final.PDF" gives ".PDF"; a name
    // without a dot gives nothing.
    return name->substr(dot);
}

std::string MediaTypeOf(const AttachmentProperties& properties) {
    // The table wins over the MIME tag, so x.pdf is application/pdf whatever its tag says; the tag
    // is used only when the extension is unknown or missing and the tag is a bare type.
    if (std::optional<std::string> extension = ExtensionOf(properties)) {
        if (std::optional<std::string> type = ContentTypeFromRegistry(*extension)) {
            return *type;
        }
    }
    if (properties.mimeTag && IsPlainMediaType(*properties.mimeTag)) {
        return *properties.mimeTag;
    }
    return std::string(DefaultContentType);
}

void SetContentType(mimepp::BodyPart& part, const AttachmentProperties& properties,
                    std::string_view charset) {
    // An AppleDouble tag is used whole, parameters included, instead of a looked-up type.
    bool appleDouble =
        properties.mimeTag && properties.mimeTag->find("multipart/appledouble") != std::string::npos;
    std::string type = appleDouble ? *properties.mimeTag : MediaTypeOf(properties);
    // The charset is added to every type, binary ones included: a PDF with message charset UTF-8
    // gets "application/pdf; charset=UTF-8;".
    type += "; charset=";
    type += charset;
    type += ";";
    // Stored as built and parsed, so that it is written exactly so.
    mimepp::MediaType& contentType = part.Headers().ContentType();
    contentType.SetText(mimepp::String(std::move(type)));
    contentType.Parse();
}

void SetDisposition(mimepp::BodyPart& part, std::string_view type,
                    const std::optional<std::string>& fileName) {
    mimepp::DispositionType& disposition = part.Headers().ContentDisposition();
    disposition.SetType(mimepp::String(type));
    // An empty or missing file name leaves out the filename parameter; a given one is
    // header-encoded first.
    if (fileName && !fileName->empty()) {
        disposition.SetFilename(mimepp::String(mimepp::EncodeHeaderText(*fileName)));
    }
    disposition.Assemble();
}

// The headers every attachment part starts with.
std::unique_ptr<mimepp::BodyPart> NewAttachmentPart(const AttachmentProperties& properties) {
    auto part = std::make_unique<mimepp::BodyPart>();
    if (properties.contentId) {
        part->Headers().ContentId().SetText(mimepp::String("<" + *properties.contentId + ">"));
    }
    if (properties.contentLocation) {
        part->Headers()
            .FieldBodyByName("Content-Location")
            .FromString(mimepp::String(*properties.contentLocation));
    }
    // Uses the item's own disposition when it has one, else attachment.
    SetDisposition(*part, properties.contentDisposition.value_or("attachment"), properties.FileName());
    return part;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view what) {
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    return std::search(text.begin(), text.end(), what.begin(), what.end(), same) != text.end();
}

}  // namespace

bool ShownByHtml(const AttachmentProperties& properties, std::string_view html) {
    // Without a content id the HTML cannot refer to the attachment, so it never counts as shown.
    if (!properties.contentId || properties.contentId->empty()) {
        return false;
    }
    // A hidden attachment or one flagged ATT_MHTML_REF counts as shown without searching the HTML.
    bool markedInline = properties.hidden || (properties.flags.value_or(0) & ATT_MHTML_REF) != 0;
    return markedInline || ContainsIgnoringCase(html, "cid:" + *properties.contentId);
}

std::unique_ptr<mimepp::BodyPart> DataAttachmentPart(const AttachmentProperties& properties,
                                                     std::string_view data, std::string_view messageCharset) {
    auto part = NewAttachmentPart(properties);
    // The mark is looked for in the data as received, before any MacBinary header is removed.
    std::optional<ByteOrderMark> mark = FindByteOrderMark(data);
    if (properties.tag == MacBinaryAttachTag) {
        // The resource fork and the Finder data mean nothing off a Mac.
        data = MacBinaryDataFork(data).value_or(data);
    }
    // The mark stays in the data: it is part of the file, and the file must come back unchanged.
    Util::AddBodyToPart(*part, data.data(), data.size(), false);
    // A byte-order mark's charset overrides the message's charset.
    SetContentType(*part, properties, mark ? mark->charset : messageCharset);
    return part;
}

std::unique_ptr<mimepp::BodyPart> DataAttachmentPart(const AttachmentProperties& properties,
                                                     std::shared_ptr<const tvk::ByteSource> data,
                                                     std::string_view messageCharset) {
    const uint64_t size = data->Size();
    // Attachments up to kHeldWholeAttachment bytes are read whole and handled by the in-memory
    // builder; larger ones stay in the source.
    if (size <= kHeldWholeAttachment) {
        return DataAttachmentPart(properties, tvk::ReadAll(*data), messageCharset);
    }
    // Only the first 128 bytes are read: enough for both the byte-order mark test and the
    // MacBinary header check.
    std::string head(kMacBinaryHeaderSize, '\0');
    tvk::ReadExactly(*data, 0, head.data(), head.size());
    auto part = NewAttachmentPart(properties);
    std::optional<ByteOrderMark> mark = FindByteOrderMark(head);
    if (properties.tag == MacBinaryAttachTag) {
        if (std::optional<uint32_t> fork = MacBinaryDataForkLength(head, size)) {
            // Replaces the source with the range of fork bytes starting at byte 128, leaving the
            // header and resource fork out.
            data = std::make_shared<tvk::ByteRange>(std::move(data), kMacBinaryHeaderSize, *fork);
        }
    }
    Util::AddFileSourceToPart(*part, std::move(data));
    SetContentType(*part, properties, mark ? mark->charset : messageCharset);
    return part;
}

std::unique_ptr<mimepp::BodyPart> EmbeddedMessagePart(const AttachmentProperties& properties,
                                                      const mimepp::Message& converted) {
    auto part = NewAttachmentPart(properties);
    mimepp::MediaType& contentType = part->Headers().ContentType();
    contentType.SetText("message/rfc822; charset=utf-7;");
    contentType.Parse();
    mimepp::TransferEncodingType& encoding = part->Headers().ContentTransferEncoding();
    encoding.SetText("7bit");
    encoding.Assemble();
    // The disposition is set again with the display name, replacing the one NewAttachmentPart set
    // from the file name and the item's disposition, and always as attachment.
    std::optional<std::string> name = properties.displayName;
    SetDisposition(*part, "attachment", name);
    part->Body().SetText(converted.AsString());
    return part;
}

std::unique_ptr<mimepp::BodyPart> ContentlessAttachmentPart(const AttachmentProperties& properties,
                                                            std::string_view messageCharset) {
    auto part = NewAttachmentPart(properties);
    SetContentType(*part, properties, messageCharset);
    return part;
}

}  // namespace Tarvik::MAPI
