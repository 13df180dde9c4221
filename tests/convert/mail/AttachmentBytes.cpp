/*
 * Gathers attachment bytes from two sides, the by-value attachments a MailItem stores and the
 * decoded file parts of its converted MIME, each as a multiset. DeliveredFileBytes makes the line
 * ends CR LF and parses the text, then CollectFiles walks the entity tree depth first, decoding
 * each part that has both a Content-Disposition and a Content-Transfer-Encoding header and never
 * descending into message/rfc822 parts. FilesArriveUnchanged passes when the stored multiset is
 * contained in the delivered one, so extra delivered parts are allowed.
 */
#include "tests/convert/mail/AttachmentBytes.h"

#include <algorithm>

#include "convert/mail/AttachmentData.h"
#include "mime/Mime.h"

namespace MailTests {
namespace {

// Turns every lone CR, lone LF and CR LF pair into one CR LF, so "a\rb\nc\r\n" becomes
// "a\r\nb\r\nc\r\n"; the reserve allows one extra byte per 16.
std::string WithCrLfLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            // A CR followed by LF also skips the LF, so the pair gives one CR LF and not two.
            i += text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 1 : 0;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Only base64 and quoted-printable bodies are decoded; any other encoding, or none, returns the
// body text as it stands.
std::string Decoded(mimepp::Entity& part) {
    std::string_view body = part.Body().AsString().View();
    switch (part.Headers().ContentTransferEncoding().TypeCode()) {
        case mimepp::TransferEncodingCode::Base64:
            return mimepp::Base64Decode(body).Str();
        case mimepp::TransferEncodingCode::QuotedPrintable:
            return mimepp::QuotedPrintableDecode(body).Str();
        default:
            return std::string(body);
    }
}

void CollectFiles(mimepp::Entity& entity, std::multiset<std::string>& files) {
    mimepp::Headers& headers = entity.Headers();
    mimepp::Field* type = headers.HasField("Content-Type");
    auto* mediaType = type ? dynamic_cast<mimepp::MediaType*>(&type->FieldBody()) : nullptr;
    // An attached message is no file. Other message types are: the report a delivery or read
    // report carries (message/delivery-status, message/disposition-notification) is stored as
    // a file attachment and must arrive with its bytes.
    if (mediaType && mediaType->TypeCode() == mimepp::TypeCode::Message &&
        mediaType->Subtype().View() == "rfc822") {
        return;
    }
    // A part counts as a file only when it has both headers, and the multiset holds its decoded
    // bytes.
    if (headers.HasField("Content-Disposition") && headers.HasField("Content-Transfer-Encoding")) {
        files.insert(Decoded(entity));
    }
    // The walk goes into every child part, so files under multipart/alternative or
    // multipart/related parts are found too.
    for (size_t i = 0; i < entity.Body().NumBodyParts(); ++i) {
        CollectFiles(entity.Body().BodyPartAt(i), files);
    }
}

}  // namespace

std::multiset<std::string> StoredFileBytes(Tarvik::MAPI::MailItem& item) {
    std::multiset<std::string> files;
    // Null attachments, attachments not stored by value and attachments whose data does not open
    // are skipped.
    for (auto& attachment : item.Attachments()) {
        if (!attachment) {
            continue;
        }
        Tarvik::MAPI::AttachmentProperties properties = attachment->Properties();
        std::shared_ptr<const tvk::ByteSource> source =
            properties.method == Tarvik::MAPI::AttachByValue ? attachment->OpenData() : nullptr;
        if (!source) {
            continue;
        }
        std::optional<std::string> data = tvk::ReadAll(*source);
        // MacBinary attachments are compared by their data fork, and the whole data stands when no
        // fork can be taken out.
        if (properties.tag == Tarvik::MAPI::MacBinaryAttachTag) {
            data = std::string(Tarvik::MAPI::MacBinaryDataFork(*data).value_or(*data));
        }
        files.insert(*data);
    }
    return files;
}

std::multiset<std::string> DeliveredFileBytes(const std::string& mime) {
    mimepp::Message message;
    message.FromString(WithCrLfLineEnds(mime));
    message.Parse();
    std::multiset<std::string> files;
    CollectFiles(message, files);
    return files;
}

bool FilesArriveUnchanged(Tarvik::MAPI::MailItem& item, const std::string& mime) {
    std::multiset<std::string> stored = StoredFileBytes(item);
    std::multiset<std::string> delivered = DeliveredFileBytes(mime);
    // std::includes works on sorted ranges and counts duplicates, so stored {a, a} against
    // delivered {a, b} is false because a arrives only once.
    return std::includes(delivered.begin(), delivered.end(), stored.begin(), stored.end());
}

}  // namespace MailTests
