/*
 * Reads an appointment or task from MAPI into the sources the calendar converters take.
 * ReadMessage gathers what both kinds share: the recipient table, the sender properties, the plain
 * and HTML bodies and the upload tokens of the attachments. ReadAppointmentSource adds the
 * appointment properties, recurrence, zone and clean global object id, and for a recurring series
 * reads each embedded exception message the same way. ReadTaskSource adds the task properties and
 * the entry id. Attachments are uploaded through the caller's uploader while the item is read, so
 * reading an item already uploads its attachments.
 */
#include "import/CalendarItemReader.h"

#include <fmt/format.h>
#include <map>
#include <sstream>

#include "convert/body/BodyRetrieval.h"
#include "convert/calendar/CalendarWords.h"
#include "convert/calendar/TzInfo.h"
#include "convert/mail/MailConverter.h"
#include "mapi/MapiMailItem.h"
#include "mapi/objectmodel/ExceptionMessages.h"
#include "mapi/objectmodel/PropertyReader.h"
#include "mapi/platform/PropTags.h"
#include "mapi/platform/PropValue.h"
#include "mime/Message.h"

namespace Tarvik::Import {

namespace {

using Tarvik::Mail::CalendarMessage;
using Tarvik::Mail::RecipientRow;

constexpr uint32_t kRecipientTrackStatus = 0x5FFF0003;
constexpr uint32_t kRecipientFlags = 0x5FFD0003;
constexpr uint32_t kCleanGlobalObjectId = 0x0023;
// Compared case-insensitively with the start of an embedded message's class in IsExceptionMessage.
constexpr std::string_view kExceptionClassPrefix = "IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}";

// Error and PT_NULL values both count as absent, so a missing column and an unreadable one look
// the same to the converters.
std::optional<std::string> TextOf(const SPropValue& value) {
    return value.IsError() || value.Type() == PT_NULL ? std::nullopt : std::optional<std::string>(value.AsText());
}

std::optional<int32_t> LongOf(const SPropValue& value) {
    return value.IsError() || value.Type() == PT_NULL ? std::nullopt : std::optional<int32_t>(value.AsLong());
}

// The recipient table with every column the organizer and attendee rules read. A table that cannot
// be read gives no rows (the organizer then falls back to the sender).
std::vector<RecipientRow> RecipientRows(IMessage& message) {
    std::unique_ptr<IMAPITable> table;
    SRowSet rows;
    // Each field is found below by its tag, so a column the table does not return becomes an empty
    // optional.
    const SPropTagArray columns = {PR_ADDRTYPE_W,      PR_ENTRYID,     PR_DISPLAY_NAME_W,
                                   PR_EMAIL_ADDRESS_W, PR_SMTP_ADDRESS_W, kRecipientTrackStatus,
                                   kRecipientFlags,    PR_RECIPIENT_TYPE};
    // Either failure gives an empty list rather than an error, so the item is still converted.
    if (FAILED(message.GetRecipientTable(0, table)) || FAILED(HrQueryAllRows(*table, &columns, nullptr, nullptr, 0, rows))) {
        return {};
    }
    std::vector<RecipientRow> out;
    for (const SRow& row : rows) {
        auto text = [&row](uint32_t tag) {
            const SPropValue* value = row.Find(tag);
            return value != nullptr ? TextOf(*value) : std::nullopt;
        };
        auto number = [&row](uint32_t tag) {
            const SPropValue* value = row.Find(tag);
            return value != nullptr ? LongOf(*value) : std::nullopt;
        };
        // The values are given by position, so their order must match the members of RecipientRow.
        out.push_back(RecipientRow{text(PR_ADDRTYPE_W), text(PR_ENTRYID), text(PR_DISPLAY_NAME_W),
                                   text(PR_EMAIL_ADDRESS_W), text(PR_SMTP_ADDRESS_W), number(kRecipientTrackStatus),
                                   number(kRecipientFlags), number(PR_RECIPIENT_TYPE)});
    }
    return out;
}

Tarvik::Mail::SenderProperties SenderOf(IMessage& message) {
    Tarvik::Mapi::PropertyReader reader(message);
    auto text = [&reader](uint32_t tag) {
        // No value from the reader and an error value both become an absent field.
        std::optional<SPropValue> value = reader.Tagged(tag);
        return value ? TextOf(*value) : std::nullopt;
    };
    // Also by position: the order must follow the fields of SenderProperties.
    return {text(PR_SENDER_NAME_W),
            text(PR_SENDER_EMAIL_ADDRESS_W),
            text(PR_SENDER_ENTRYID),
            text(PR_SENDER_ADDRTYPE_W),
            text(PR_SENT_REPRESENTING_EMAIL_ADDRESS_W),
            text(PR_SENT_REPRESENTING_NAME_W),
            text(PR_SENT_REPRESENTING_ENTRYID),
            text(PR_SENT_REPRESENTING_ADDRTYPE_W)};
}

bool IsExceptionMessage(Tarvik::MAPI::MailItem& embedded) {
    std::optional<std::string> messageClass = embedded.Bytes(PR_MESSAGE_CLASS_W);
    // substr clamps at the end of a shorter class, so such a class compares unequal instead of
    // reading past its end; e.g. "IPM.Note" is not an exception.
    return messageClass &&
           Tarvik::Mail::EqualsNoCase(std::string_view(*messageClass).substr(0, kExceptionClassPrefix.size()),
                                      kExceptionClassPrefix);
}

// Uploads the item's attachments: files as they are, attached messages as MIME messages; the
// embedded exception messages of a series are not attachments.
std::vector<std::string> UploadAttachments(Tarvik::MAPI::MailItem& item, const AttachmentUploader& upload,
                                           Tarvik::MAPI::AddressResolver& addresses) {
    std::vector<std::string> tokens;
    // Counted before the null check, so a made-up name keeps the attachment's position even when
    // earlier entries are skipped; e.g. the third attachment without a file name is
    // "attachment-3".
    int index = 0;
    for (std::unique_ptr<Tarvik::MAPI::MailAttachment>& attachment : item.Attachments()) {
        ++index;
        if (!attachment) {
            continue;
        }
        Tarvik::MAPI::AttachmentProperties properties = attachment->Properties();
        std::string name = properties.FileName().value_or(fmt::format("attachment-{}", index));
        if (properties.method == Tarvik::MAPI::AttachEmbeddedMessage) {
            std::unique_ptr<Tarvik::MAPI::MailItem> embedded = attachment->EmbeddedMessage();
            // An embedded message that cannot be opened is left out, and so are exception
            // messages, which ExceptionMessages reads separately.
            if (!embedded || IsExceptionMessage(*embedded)) {
                continue;
            }
            // Each embedded message is converted to a full MIME message with the shared address
            // resolver and uploaded as "<name>.eml".
            Tarvik::MAPI::ConversionContext context{addresses};
            std::ostringstream text;
            Tarvik::MAPI::WriteMime(*Tarvik::MAPI::ConvertMailToMime(*embedded, context), text);
            std::string bytes = text.str();
            tokens.push_back(upload(name + ".eml", "message/rfc822", tvk::MemorySource(bytes)));
        } else if (std::shared_ptr<const tvk::ByteSource> data = attachment->OpenData()) {
            // Without a MIME tag the type falls back to application/octet-stream.
            tokens.push_back(upload(name, properties.mimeTag.value_or("application/octet-stream"), *data));
        }
    }
    return tokens;
}

CalendarMessage ReadMessage(IMessage& message, Tarvik::MAPI::MailItem& item, const AttachmentUploader& upload,
                            Tarvik::MAPI::AddressResolver& addresses) {
    CalendarMessage m;
    m.recipients = RecipientRows(message);
    m.sender = SenderOf(message);
    // A missing plain body becomes empty text.
    m.plainText = Tarvik::MAPI::GetTextBody(item).value_or("");
    // HTML in another encoding than UTF-8 would not survive the request; the plain text carries it.
    if (std::optional<Tarvik::MAPI::HtmlBody> html = Tarvik::MAPI::GetHtmlBody(item, true); html && html->utf8) {
        m.html = html->bytes;
    }
    // Uploaded last, after both bodies are read.
    m.uploadTokens = UploadAttachments(item, upload, addresses);
    return m;
}

// Private when the common boolean property is set or the sensitivity equals 2; a boolean that
// cannot be read counts as false, and an error sensitivity is ignored.
bool IsPrivate(IMessage& message) {
    Tarvik::Mapi::PropertyReader reader(message);
    std::optional<SPropValue> sensitivity = reader.Tagged(PR_SENSITIVITY);
    return reader.Bool(PSETID_Common, 0x8506).value_or(false) ||
           (sensitivity && !sensitivity->IsError() && sensitivity->AsLong() == 2);
}

// The embedded exception messages by replace time, each read as a message of its own.
std::map<int64_t, CalendarMessage> ExceptionMessages(IMessage& series, const AttachmentUploader& upload,
                                                     Tarvik::MAPI::AddressResolver& addresses) {
    std::map<int64_t, CalendarMessage> out;
    for (auto& [replaceTime, owned] : Tarvik::Mapi::ReadExceptionMessages(series)) {
        IMessage& message = *owned;
        // Read from `message` before `owned` is moved into the item below.
        bool isPrivate = IsPrivate(message);
        Tarvik::MAPI::MapiMailItem item(std::move(owned));
        CalendarMessage m = ReadMessage(message, item, upload, addresses);
        m.isPrivate = isPrivate;
        // For a replace time met twice, emplace keeps the first message.
        out.emplace(replaceTime, std::move(m));
    }
    return out;
}

std::optional<Tarvik::Mail::TzInfo> ZoneOf(const Tarvik::Mapi::AppointmentItem& item) {
    // Without the zone structure there is no zone; the description alone is not used.
    if (!item.timeZoneStruct) {
        return std::nullopt;
    }
    return Tarvik::Mail::ReadTzInfo(*item.timeZoneStruct, item.timeZoneDescription);
}

}  // namespace

bool IsPrivateItem(const Tarvik::MAPI::Message& message) {
    return IsPrivate(*message.Get());
}

Tarvik::Mail::AppointmentSource ReadAppointmentSource(const Tarvik::MAPI::Message& message,
                                                      const AttachmentUploader& upload,
                                                      Tarvik::MAPI::AddressResolver& addresses) {
    IMessage& raw = *message.Get();
    Tarvik::Mail::AppointmentSource source;
    source.item = Tarvik::Mapi::ReadAppointmentItem(raw);
    source.recurrence = source.item.Recurrence();
    source.zone = ZoneOf(source.item);
    // A missing clean global object id becomes an empty string.
    source.cleanGlobalObjectId =
        Tarvik::Mapi::PropertyReader(raw).Binary(PSETID_Meeting, kCleanGlobalObjectId).value_or("");
    Tarvik::MAPI::MapiMailItem item(message);
    source.message = ReadMessage(raw, item, upload, addresses);
    // For an appointment, privacy comes from the appointment properties instead of IsPrivate,
    // unlike tasks and exception messages.
    source.message.isPrivate = source.item.isPrivate;
    // Only a recurring series has exception messages to read.
    if (source.recurrence) {
        source.exceptionMessages = ExceptionMessages(raw, upload, addresses);
    }
    return source;
}

Tarvik::Mail::TaskSource ReadTaskSource(const Tarvik::MAPI::Message& message, const AttachmentUploader& upload,
                                        Tarvik::MAPI::AddressResolver& addresses) {
    IMessage& raw = *message.Get();
    Tarvik::Mail::TaskSource source;
    source.item = Tarvik::Mapi::ReadTaskItem(raw);
    // Only the task source carries the entry id.
    source.entryId = message.GetEntryId();
    source.recurrence = source.item.Recurrence();
    Tarvik::MAPI::MapiMailItem item(message);
    source.message = ReadMessage(raw, item, upload, addresses);
    source.message.isPrivate = IsPrivate(raw);
    return source;
}

Tarvik::Mail::AddressLookup LookupOf(Tarvik::MAPI::AddressResolver& addresses) {
    Tarvik::Mail::AddressLookup lookup;
    // Captures the resolver by reference, so the lookup must not outlive `addresses`; an address
    // that does not resolve gives an empty string.
    lookup.resolve = [&addresses](const std::string& type, const std::string& address, const std::string& entryId) {
        return addresses.Resolve({type, address, entryId}).value_or("");
    };
    return lookup;
}

}  // namespace Tarvik::Import
