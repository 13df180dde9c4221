/*
 * Turns one mail item into an assembled MIME message. Convert works in a fixed order: AddHeaders
 * fills the header block, the code page and charset are chosen, ChooseBodies picks the text and
 * HTML bodies, ConvertAttachments builds the attachment parts, RTF pictures join the inline parts,
 * and AddBodies lays out the structure before Assemble makes the text complete. The sender, the
 * sent-representing identity, the recipients and the Reply-To entries are each read into a Person
 * and become mailboxes through the context's address resolver. An embedded message is converted by
 * a further call to Convert one level deeper. MimeSize and WriteMime read the assembled text, so
 * they must come after a conversion.
 */
#include "convert/mail/MailConverter.h"

#include <strings.h>

#include <ios>

#include "base/Hex.h"
#include "convert/address/AddressResolver.h"
#include "convert/address/EntryIds.h"
#include "convert/body/BodyRetrieval.h"
#include "convert/body/CodePages.h"
#include "convert/mail/AttachmentPart.h"
#include "convert/mail/MailHeaders.h"
#include "convert/mail/MimeBodies.h"
#include "mapi/MailItem.h"
#include "mapi/MapiMailItem.h"
#include "mapi/MessageState.h"
#include "mapi/platform/PropTags.h"
#include "mime/AddressList.h"
#include "mime/Body.h"
#include "mime/BodyPart.h"
#include "mime/HeaderText.h"
#include "mime/Mailbox.h"
#include "mime/MailboxList.h"
#include "mime/Message.h"
#include "mime/MsgId.h"
#include "pst/SubjectPrefix.h"
#include "runtime/Log.h"

namespace Tarvik::MAPI {

namespace {

// These are the values of a recipient row's type; a row with any other value is converted to a
// mailbox but then added to no field.
constexpr int32_t RecipientTo = 1;
constexpr int32_t RecipientCc = 2;
constexpr int32_t RecipientBcc = 3;

// Embedded messages nest; a damaged file could nest them without end.
constexpr int MaxEmbeddingDepth = 32;

// A person as a message names them: the sender, the sent-representing identity, a recipient.
struct Person {
    // Each field keeps an absent property apart from an empty one: SamePerson and the "known"
    // tests in AddIdentities look only at presence, not at content.
    std::optional<std::string> name;
    std::optional<std::string> addressType;
    std::optional<std::string> address;
    std::optional<std::string> entryId;
    std::optional<std::string> smtpAddress;  // what Exchange stored beside an EX address

    // An address that is present but empty counts as none, so AddIdentities writes a Sender with
    // the name alone.
    bool HasAddress() const { return address && !address->empty(); }
};

// An absent property stays absent; a present one has its control bytes turned into spaces.
std::optional<std::string> Cleaned(std::optional<std::string> text) {
    return text ? std::optional<std::string>(ReplaceControls(*text)) : std::nullopt;
}

// Some writers leave the address type empty beside an Internet address; it is still one.
void TypeInternetAddress(Person& person) {
    // For example, an absent or empty type beside an address containing '@' becomes "SMTP"; an
    // address without '@' stays untyped.
    bool untyped = !person.addressType || person.addressType->empty();
    if (untyped && person.address && person.address->find('@') != std::string::npos) {
        person.addressType = "SMTP";
    }
}

Person ReadPerson(MailItem& item, uint32_t nameTag, uint32_t typeTag, uint32_t addressTag,
                  uint32_t entryIdTag, uint32_t smtpTag) {
    // The entry id is kept as raw bytes, because it is compared byte for byte in SamePerson and
    // decoded by ExchangeDnOfEntryId.
    Person person{Cleaned(item.Bytes(nameTag)), Cleaned(item.Bytes(typeTag)), Cleaned(item.Bytes(addressTag)),
                  item.Bytes(entryIdTag), Cleaned(item.Bytes(smtpTag))};
    TypeInternetAddress(person);
    // The entry id is decoded only when the address property is absent; an empty address does not
    // trigger it.
    if (!person.address && person.entryId) {
        // Exchange mail often names its sender only by an address-book entry id.
        if (std::optional<std::string> dn = ExchangeDnOfEntryId(*person.entryId)) {
            person.address = ReplaceControls(*dn);
            person.addressType = "EX";
        }
    }
    return person;
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
    // The size check comes first, so that one string being a prefix of the other is not taken as a
    // match.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Whether the sender and the sent-representing identity are one person. Entry ids that are equal
// say so; without both entry ids, equal addresses of the same type do.
bool SamePerson(const Person& sender, const Person& represented) {
    bool bothTypes = sender.addressType && represented.addressType;
    bool bothEntryIds = sender.entryId && represented.entryId;
    // When neither pair is complete, for example the sender has only a type and the represented
    // identity only an entry id, nothing tells them apart and they count as one person, so no
    // Sender header is written.
    if (!bothTypes && !bothEntryIds) {
        return true;
    }
    if (bothEntryIds && *sender.entryId == *represented.entryId) {
        return true;
    }
    // If both entry ids are present but differ, the answer still falls back to comparing the types
    // and addresses without regard to case.
    return bothTypes && sender.address && represented.address &&
           EqualsIgnoreCase(*sender.addressType, *represented.addressType) &&
           EqualsIgnoreCase(*sender.address, *represented.address);
}

// The SMTP address of a person; empty when it cannot be found.
std::string SmtpAddressOf(const Person& person, const ConversionContext& context) {
    // An EX address whose stored SMTP address is non-empty skips the resolver; every other case
    // hands the resolver the type, address and entry id, with empty strings for absent ones.
    if (person.addressType == "EX" && person.smtpAddress && !person.smtpAddress->empty()) {
        return *person.smtpAddress;
    }
    SenderAddress sender{person.addressType.value_or(""), person.address.value_or(""),
                         person.entryId.value_or("")};
    return context.addresses.Resolve(sender).value_or("");
}

std::unique_ptr<mimepp::Mailbox> MailboxOf(const Person& person, const ConversionContext& context) {
    // The display name may be empty; MakeMailbox then sets none.
    return MakeMailbox(person.name.value_or(""), SmtpAddressOf(person, context));
}

mimepp::AddressList& AddressField(mimepp::Message& mime, const char* name) {
    return static_cast<mimepp::AddressList&>(mime.Headers().FieldBodyByName(name));
}

// An absent time or the never-time value leaves the header unset rather than writing a placeholder
// date.
void SetDateField(mimepp::Message& mime, std::optional<int64_t> time, const char* field) {
    if (time && !IsNeverTime(*time)) {
        mime.Headers().FieldBodyByName(field).FromString(mimepp::String(MailDateText(time)));
    }
}

void AddIdentities(MailItem& item, mimepp::Message& mime, const ConversionContext& context) {
    Person sender = ReadPerson(item, PR_SENDER_NAME_W, PR_SENDER_ADDRTYPE_W, PR_SENDER_EMAIL_ADDRESS_W,
                               PR_SENDER_ENTRYID, PR_SENDER_SMTP_ADDRESS_W);
    Person represented = ReadPerson(item, PR_SENT_REPRESENTING_NAME_W, PR_SENT_REPRESENTING_ADDRTYPE_W,
                                    PR_SENT_REPRESENTING_EMAIL_ADDRESS_W, PR_SENT_REPRESENTING_ENTRYID,
                                    PR_SENT_REPRESENTING_SMTP_ADDRESS_W);
    bool representedKnown = represented.addressType || represented.entryId;
    bool senderKnown = sender.addressType || sender.entryId;
    // Sender is written only when both identities are known and differ. Otherwise, a sender that
    // has a name but no usable address is still recorded as a Sender with an empty address, and
    // this is logged.
    if (representedKnown && senderKnown && !SamePerson(sender, represented)) {
        mime.Headers().Sender() = *MailboxOf(sender, context);
    } else if (sender.name && !sender.HasAddress()) {
        LogLine("Sender(%s) email address not found.", sender.name->c_str());
        mime.Headers().Sender() = *MakeMailbox(*sender.name, "");
    }
    // A message that names only its sender is from the sender.
    const Person* from = representedKnown ? &represented : senderKnown ? &sender : nullptr;
    // From is the sent-representing identity when it is known, else the sender; when neither is
    // known, From stays empty.
    if (from != nullptr) {
        mime.Headers().From().AddMailbox(MailboxOf(*from, context));
    }
}

void AddRecipients(MailItem& item, mimepp::Message& mime, const ConversionContext& context) {
    for (RecipientRow& row : item.Recipients()) {
        Person person{Cleaned(row.displayName), Cleaned(row.addressType), Cleaned(row.address), row.entryId,
                      Cleaned(row.smtpAddress)};
        TypeInternetAddress(person);
        std::unique_ptr<mimepp::Mailbox> mailbox;
        // A row with a type and an address is resolved, even if the address is empty. A row with
        // only a display name has "Name <address>" split out of it. A row with neither is dropped.
        if (person.addressType && person.address) {
            mailbox = MailboxOf(person, context);
        } else if (person.name && !person.name->empty()) {
            auto [name, address] = SplitRecipientName(*person.name);
            mailbox = MakeMailbox(name, address);
        } else {
            continue;
        }
        const char* field = row.recipientType == RecipientTo    ? "To"
                            : row.recipientType == RecipientCc  ? "Cc"
                            : row.recipientType == RecipientBcc ? "Bcc"
                                                                : nullptr;
        if (field != nullptr) {
            AddressField(mime, field).AddAddress(std::move(mailbox));
        }
    }
}

// The i-th name of a "; "-separated list of display names.
std::string NthName(const std::string& names, size_t index) {
    size_t start = 0;
    // Each step moves past the next ';'. For names "Ann; Bob" and index 1, start becomes 4, the
    // slice is " Bob", and the leading space is trimmed to give "Bob". If the index is past the
    // last name, the result is empty.
    for (size_t i = 0; i < index && start != std::string::npos; ++i) {
        start = names.find(';', start);
        start = start == std::string::npos ? start : start + 1;
    }
    if (start == std::string::npos) {
        return {};
    }
    std::string name = names.substr(start, names.find(';', start) - start);
    size_t first = name.find_first_not_of(' ');
    // Only leading spaces are trimmed; trailing spaces stay.
    return first == std::string::npos ? std::string() : name.substr(first);
}

void AddReplyTo(MailItem& item, mimepp::Message& mime, const ConversionContext& context) {
    std::optional<std::string> names = item.Bytes(PR_REPLY_RECIPIENT_NAMES_W);
    std::optional<std::string> entries = item.Bytes(PR_REPLY_RECIPIENT_ENTRIES);
    // Both properties are needed: the entry ids give the addresses, and the names are read by
    // position.
    if (!names || !entries) {
        return;
    }
    std::vector<std::string> entryIds = ParseFlatEntryList(*entries);
    // The index counts every entry, including skipped ones, so the i-th display name stays paired
    // with the i-th entry id.
    for (size_t i = 0; i < entryIds.size(); ++i) {
        Person person;
        if (std::optional<OneOffAddress> oneOff = DecodeOneOffEntryId(entryIds[i])) {
            // A one-off entry id carries its own display name, type and address.
            person = {oneOff->displayName, oneOff->addressType, oneOff->address, entryIds[i], std::nullopt};
        } else if (std::optional<std::string> dn = ExchangeDnOfEntryId(entryIds[i])) {
            // An Exchange entry id carries only the DN, so the name is taken from the same
            // position in the names list.
            person = {NthName(*names, i), std::string("EX"), *dn, entryIds[i], std::nullopt};
        } else {
            continue;
        }
        // The fields are cleaned here because the decoded entry id gives them uncleaned.
        person.name = Cleaned(person.name);
        person.addressType = Cleaned(person.addressType);
        person.address = Cleaned(person.address);
        TypeInternetAddress(person);
        AddressField(mime, "Reply-To").AddAddress(MailboxOf(person, context));
    }
}

// The Message-ID of an item that has none: the same for the same source item in every run, since
// an interrupted import finds what an earlier run stored by it.
std::optional<std::string> MessageIdFromSearchKey(MailItem& item) {
    // An absent or empty search key yields no Message-ID at all. Otherwise the key's bytes become
    // hex digits under a fixed domain.
    std::optional<std::string> key = item.Bytes(PR_SEARCH_KEY);
    if (!key || key->empty()) {
        return std::nullopt;
    }
    return "<" + Hex::Encode(*key) + "@tvkimport.invalid>";
}

void AddHeaders(MailItem& item, mimepp::Message& mime, const ConversionContext& context) {
    mimepp::Headers& headers = mime.Headers();
    // Original headers are copied before the converter's own headers. The copy skips every name
    // the converter writes itself, so the two never clash.
    headers.FieldBodyByName("MIME-Version").FromString("1.0");
    std::optional<std::string> original = item.Bytes(PR_TRANSPORT_MESSAGE_HEADERS_A);
    if (original) {
        CopyOriginalHeaders(*original, headers);
    }
    // The Date is chosen as follows: the submit time when present; with no submit time and no
    // original headers, nothing, so there is no Date; with no submit time but original headers,
    // the Date parsed from those headers.
    std::optional<int64_t> submitted = item.Integer(PR_CLIENT_SUBMIT_TIME);
    // A message that was never submitted from this store keeps the date its original headers carry.
    SetDateField(mime, submitted || !original ? submitted : OriginalHeaderDate(*original), "Date");
    // The delivery time goes into a private header, under the same rules that apply to Date.
    SetDateField(mime, item.Integer(PR_MESSAGE_DELIVERY_TIME), "X-Tarvik-Received");
    AddIdentities(item, mime, context);
    AddRecipients(item, mime, context);
    AddReplyTo(item, mime, context);
    std::optional<std::string> subject = item.Bytes(PR_SUBJECT_W);
    if (subject) {
        // The subject-prefix marker is removed first; a subject that is empty afterwards writes no
        // Subject header.
        subject = pst::WithoutSubjectPrefixMarker(*subject);
    }
    if (subject && !subject->empty()) {
        headers.Subject().FromString(mimepp::String(mimepp::EncodeHeaderText(*subject)));
    }
    // Only importance values 0, 1 and 2 produce X-Priority; any other value, or an absent one,
    // writes none.
    std::optional<int64_t> importance = item.Integer(PR_IMPORTANCE);
    if (std::optional<std::string> priority =
            importance ? PriorityOfImportance(static_cast<int32_t>(*importance)) : std::nullopt) {
        headers.FieldBodyByName("X-Priority").FromString(mimepp::String(*priority));
    }
    if (std::optional<std::string> messageId = item.Bytes(PR_INTERNET_MESSAGE_ID_A)) {
        // Control bytes and every byte of 0x80 or above become spaces, so the Message-ID stays
        // 7-bit.
        std::string id = ReplaceControls(*messageId);
        for (char& c : id) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                c = ' ';
            }
        }
        headers.MessageId().SetText(mimepp::String(std::move(id)));
    } else if (std::optional<std::string> generated = MessageIdFromSearchKey(item)) {
        headers.MessageId().SetText(mimepp::String(std::move(*generated)));
    }
    // The unsent state comes from the message flags and is marked with X-Unsent: 1.
    if (DecodeMessageState(item.Integer(PR_MESSAGE_FLAGS)).unsent) {
        headers.FieldBodyByName("X-Unsent").FromString("1");
    }
}

uint32_t MessageCodePage(MailItem& item) {
    // PR_INTERNET_CPID takes precedence over PR_MESSAGE_CODEPAGE; the value is narrowed to 32 bits
    // without a range check.
    for (uint32_t tag : {PR_INTERNET_CPID, PR_MESSAGE_CODEPAGE}) {
        if (std::optional<int64_t> codePage = item.Integer(tag)) {
            return static_cast<uint32_t>(*codePage);
        }
    }
    // The system's own code page: UTF-8 on this platform.
    return CodePageUtf8;
}

// The bodies of the item; `pictures` gets the pictures of an RTF body that its HTML shows.
MessageBodies ChooseBodies(MailItem& item, uint32_t codePage, const std::string& charset,
                           std::vector<RtfPicture>& pictures) {
    MessageBodies bodies;
    std::optional<std::string> text;
    // The HTML body comes first, since the plain text may be derived from it below.
    std::optional<HtmlBody> html = GetHtmlBody(item, true);
    // A non-Unicode store cannot keep a UTF-8 message's text in PR_BODY; its HTML has it intact.
    std::optional<NativeBody> native = charset == "utf-8" ? NativeBodyType(item) : std::nullopt;
    // The text is taken from the HTML only for a UTF-8 message whose native body is HTML or plain
    // text. When the native body is plain text and that text was obtained, the HTML is dropped, so
    // the message carries text alone.
    if (native == NativeBody::Html || native == NativeBody::PlainText) {
        text = GetTextFromHtml(item);
        if (text && native == NativeBody::PlainText) {
            html.reset();
        }
    }
    if (!text) {
        text = GetTextBody(item);
    }
    if (text) {
        // The text is encoded in the message's code page, and the charset label comes from the
        // encoder, not from the message charset.
        EncodedText encoded = EncodeTextBody(*text, codePage);
        bodies.text = TextPartContent{std::move(encoded.bytes), std::move(encoded.charset)};
    }
    if (html) {
        // HTML is labelled utf-8 when the body was retrieved as UTF-8, and otherwise with the
        // message charset.
        bodies.html = TextPartContent{std::move(html->bytes), html->utf8 ? std::string("utf-8") : charset};
        pictures = std::move(html->pictures);
    }
    return bodies;
}

// Declared ahead because AddAttachmentPart converts embedded messages by calling Convert
// recursively.
void Convert(MailItem& item, mimepp::Message& mime, int depth, const ConversionContext& context);

// Adds the part of one attachment to `parts`: a file the HTML shows goes among the inline parts.
void AddAttachmentPart(MailAttachment& attachment, const std::string& charset,
                       const std::optional<TextPartContent>& html, int depth, AttachmentParts& parts,
                       const ConversionContext& context) {
    AttachmentProperties properties = attachment.Properties();
    // An attachment with no method property is left out without a part.
    if (!properties.method) {
        return;
    }
    if (*properties.method == AttachByValue) {
        std::shared_ptr<const tvk::ByteSource> data = attachment.OpenData();
        if (!data) {
            return;
        }
        // An attachment the HTML shows has its disposition forced to inline and goes among the
        // inline parts; any other goes among the files.
        bool shown = html && ShownByHtml(properties, html->bytes);
        if (shown) {
            properties.contentDisposition = "inline";
        }
        (shown ? parts.shownByHtml : parts.files)
            .push_back(DataAttachmentPart(properties, std::move(data), charset));
        return;
    }
    if (*properties.method == AttachEmbeddedMessage) {
        // The top-level item converts at depth 0. An embedded message is opened only below depth
        // 32, so a message at depth 32 drops its embedded messages without a log entry.
        std::unique_ptr<MailItem> embedded =
            depth < MaxEmbeddingDepth ? attachment.EmbeddedMessage() : nullptr;
        if (!embedded) {
            return;
        }
        mimepp::Message converted;
        // Convert assembles the nested message before EmbeddedMessagePart reads it.
        Convert(*embedded, converted, depth + 1, context);
        parts.files.push_back(EmbeddedMessagePart(properties, converted));
        return;
    }
    // Every remaining method (reference, OLE and so on) gets a headers-only part.
    parts.files.push_back(ContentlessAttachmentPart(properties, charset));
}

// The pictures of an RTF body, as the inline parts mail programs write for them.
void AddRtfPictures(std::vector<RtfPicture>& pictures, const std::string& charset, AttachmentParts& parts) {
    // Each picture becomes an inline by-value part with its content id and file name. The
    // picture's id and name are moved out, so `pictures` must not be used for them afterwards.
    for (RtfPicture& picture : pictures) {
        AttachmentProperties properties;
        properties.method = AttachByValue;
        properties.contentId = std::move(picture.contentId);
        properties.longFilename = std::move(picture.fileName);
        properties.contentDisposition = "inline";
        parts.shownByHtml.push_back(DataAttachmentPart(properties, picture.bytes, charset));
    }
}

AttachmentParts ConvertAttachments(MailItem& item, const std::string& charset,
                                   const std::optional<TextPartContent>& html, int depth,
                                   const ConversionContext& context) {
    AttachmentParts parts;
    // Null entries are skipped. A std::exception thrown for one attachment is logged and the loop
    // goes on; other exception types propagate to the caller.
    for (std::unique_ptr<MailAttachment>& attachment : item.Attachments()) {
        if (!attachment) {
            continue;
        }
        try {
            AddAttachmentPart(*attachment, charset, html, depth, parts, context);
        } catch (const std::exception& error) {
            LogLine("**Error** Exception in AttachPartFromIAttach occurred: %s", error.what());
        }
    }
    return parts;
}

void Convert(MailItem& item, mimepp::Message& mime, int depth, const ConversionContext& context) {
    AddHeaders(item, mime, context);
    uint32_t codePage = MessageCodePage(item);
    std::string charset = CharsetName(codePage);
    // Attachments are read only when the message flags say there are any; when the flag is clear,
    // attachment rows are not looked at.
    bool hasAttachments = DecodeMessageState(item.Integer(PR_MESSAGE_FLAGS)).hasAttachments;
    std::vector<RtfPicture> pictures;
    MessageBodies bodies = ChooseBodies(item, codePage, charset, pictures);
    AttachmentParts attachments =
        hasAttachments ? ConvertAttachments(item, charset, bodies.html, depth, context) : AttachmentParts{};
    // RTF pictures are added even when there are no attachments, because they belong to the body.
    AddRtfPictures(pictures, charset, attachments);
    AddBodies(mime, bodies, std::move(attachments), hasAttachments);
    // Assemble must run last, so that MimeSize and WriteMime see the complete text.
    mime.Assemble();
}

}  // namespace

void storeUtils::Init(Message& message, mimepp::Message& mime, const ConversionContext& context) {
    // The MAPI message is wrapped as a MailItem, so the same depth-0 conversion serves both entry
    // points.
    MapiMailItem item(message);
    Convert(item, mime, 0, context);
}

std::unique_ptr<mimepp::Message> ConvertMailToMime(Message& message, const ConversionContext& context) {
    auto mime = std::make_unique<mimepp::Message>();
    storeUtils::Init(message, *mime, context);
    return mime;
}

void ConvertMailItem(MailItem& item, mimepp::Message& mime, const ConversionContext& context) {
    Convert(item, mime, 0, context);
}

std::unique_ptr<mimepp::Message> ConvertMailToMime(MailItem& item, const ConversionContext& context) {
    auto mime = std::make_unique<mimepp::Message>();
    ConvertMailItem(item, *mime, context);
    return mime;
}

uint64_t MimeSize(const mimepp::Message& mime) {
    // The size is that of the assembled text, so it is accurate only after Assemble.
    return mime.AsString().size();
}

uint64_t WriteMime(const mimepp::Message& mime, std::ostream& out) {
    uint64_t written = 0;
    // The text is written piece by piece without being joined first. After the stream fails, the
    // remaining pieces are skipped, and a piece counts as written only if the stream is still good
    // after writing it.
    mime.AsString().ForEachPiece([&](std::string_view piece) {
        if (out) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            written += out ? piece.size() : 0;
        }
    });
    out.flush();
    // The check comes after the flush, so that errors raised while flushing also throw. On
    // failure, the count is never returned.
    if (!out) {
        throw std::ios_base::failure("the MIME text could not be written in full");
    }
    return written;
}

}  // namespace Tarvik::MAPI
