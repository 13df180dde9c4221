/*
 * Reads a MAPI message for the mail converter through the MailItem view. Where it can, it turns an
 * unreadable piece into a named entry of a shared LostParts record instead of a failure. Value
 * reuses what the item walk already read and otherwise asks the message. A value too large for
 * GetProps comes from its stream: whole for Bytes, and piece by piece through StreamSource for
 * attachment data. Recipients and Attachments read their tables whole, and attachments and
 * attached messages share the parent's record.
 */
#include "mapi/MapiMailItem.h"

#include <algorithm>

#include "base/Utf8.h"
#include "mapi/Message.h"
#include "mapi/SourceErrors.h"
#include "mapi/platform/PropTags.h"

namespace Tarvik::MAPI {

namespace {

// The one value of `tag`, error values included.
SPropValue OneValue(IMAPIProp& object, uint32_t tag) {
    std::vector<SPropValue> values;
    HRESULT hr = object.GetProps(SPropTagArray{tag}, MAPI_UNICODE, values);
    if (FAILED(hr)) {
        TVK_THROW_HR(hr);
    }
    // A failed call throws, and a successful call that returns no value becomes a not-found error
    // value, so callers see one kind of absence.
    return values.empty() ? SPropValue::Error(tag, MAPI_E_NOT_FOUND) : values.front();
}

// Error values and every non-integer type give nothing; booleans and times come out as the 64-bit
// value AsInt64 gives.
std::optional<int64_t> IntegerOf(const SPropValue& value) {
    switch (value.Type()) {
        case PT_SHORT:
        case PT_LONG:
        case PT_BOOLEAN:
        case PT_I8:
        case PT_SYSTIME:
            return value.AsInt64();
        default:
            return std::nullopt;
    }
}

// Binary values go through AsText too, so PR_ENTRYID or PR_ATTACH_TAG arrive as their bytes in a
// std::string; any other type, error values included, gives nothing.
std::optional<std::string> TextOf(const SPropValue& value) {
    switch (value.Type()) {
        case PT_UNICODE:
        case PT_STRING8:
        case PT_BINARY:
            return value.AsText();
        default:
            return std::nullopt;
    }
}

// A value too large for GetProps, read whole from its stream.
std::string ReadStream(IMAPIProp& object, uint32_t tag) {
    std::unique_ptr<IStream> stream;
    HRESULT hr = object.OpenProperty(tag, 0, stream);
    STATSTG stat;
    if (SUCCEEDED(hr)) {
        hr = stream->Stat(stat, STATFLAG_NONAME);
    }
    if (FAILED(hr)) {
        TVK_THROW_HR(hr);
    }
    // The buffer holds the stored byte count, so a PT_UNICODE value is UTF-16LE here, two bytes
    // per unit, until the conversion at the end.
    std::string bytes(stat.cbSize, '\0');
    uint32_t read = 0;
    for (size_t done = 0; done < bytes.size(); done += read) {
        // Each Read asks for at most 1 GiB so the count fits Read's uint32_t; a 3 GiB value takes
        // three reads, and read carries each call's count into the loop's step.
        uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(bytes.size() - done, 1u << 30));
        hr = stream->Read(bytes.data() + done, chunk, &read);
        // A zero-byte read before the buffer is full would never end the loop, so it throws as
        // corrupt data.
        if (FAILED(hr) || read == 0) {
            TVK_THROW_HR(FAILED(hr) ? hr : MAPI_E_CORRUPT_DATA);  // a short read
        }
    }
    return PROP_TYPE(tag) == PT_UNICODE ? Utf8::FromUtf16LE(bytes) : bytes;
}

std::optional<std::string> BytesOf(IMAPIProp& object, uint32_t tag, const SPropValue& value) {
    // GetProps puts MAPI_E_NOT_ENOUGH_MEMORY in place of a value too large to return; only that
    // error leads to the stream, and any other, not-found included, gives nothing.
    if (value.IsError()) {
        if (value.ErrorCode() == MAPI_E_NOT_ENOUGH_MEMORY) {
            return ReadStream(object, tag);
        }
        return std::nullopt;
    }
    return TextOf(value);
}

std::optional<std::string> CellText(const SRow& row, uint32_t tag) {
    const SPropValue* value = row.Find(tag);
    return value != nullptr ? TextOf(*value) : std::nullopt;
}

// A value too large to hold, read from its stream a piece at a time as the message is written out;
// a piece that cannot be read is noted as the lost part `name` before the read throws.
class StreamSource : public tvk::ByteSource {
  public:
    StreamSource(std::unique_ptr<IStream> stream, uint64_t size, std::shared_ptr<LostParts> lost, std::string name)
        : stream_(std::move(stream)), size_(size), lost_(std::move(lost)), name_(std::move(name)) {}

    uint64_t Size() const override { return size_; }

    // The stream is sought before every read, so calls may come at any offset and in any order; at
    // or past the end the call gives 0 without touching the stream.
    size_t ReadAt(uint64_t offset, char* buffer, size_t size) const override {
        if (offset >= size_) {
            return 0;
        }
        // With size_ 100 and offset 90, a 64-byte request asks for 10; the count returned may be
        // less than asked.
        auto want = static_cast<uint32_t>(std::min<uint64_t>({size, size_ - offset, 1u << 30}));
        uint32_t read = 0;
        HRESULT hr = stream_->Seek(static_cast<int64_t>(offset), STREAM_SEEK_SET, nullptr);
        if (SUCCEEDED(hr)) {
            hr = stream_->Read(buffer, want, &read);
        }
        if (FAILED(hr) || read == 0) {
            // The part is noted before the throw, so the warning names it whether or not the
            // caller catches the exception.
            lost_->Note(name_);
            TVK_THROW_HR(FAILED(hr) ? hr : MAPI_E_CORRUPT_DATA);  // a short read
        }
        return read;
    }

  private:
    std::unique_ptr<IStream> stream_;
    uint64_t size_;
    std::shared_ptr<LostParts> lost_;
    std::string name_;
};

// One attachment; what of it cannot be read is noted as `name` (its position and file name).
class MapiMailAttachment : public MailAttachment {
  public:
    MapiMailAttachment(std::unique_ptr<IAttach> attach, std::shared_ptr<LostParts> lost, std::string name)
        : attach_(std::move(attach)), lost_(std::move(lost)), name_(std::move(name)) {}

    AttachmentProperties Properties() override {
        static const SPropTagArray tags = {PR_ATTACH_METHOD,
                                           PR_ATTACH_CONTENT_ID_W,
                                           PR_ATTACH_LONG_FILENAME_W,
                                           PR_ATTACH_FILENAME_W,
                                           PR_ATTACH_MIME_TAG_W,
                                           PR_DISPLAY_NAME_W,
                                           PR_ATTACH_CONTENT_LOCATION_W,
                                           PR_ATTACH_CONTENT_DISPOSITION_W,
                                           PR_ATTACH_EXTENSION_W,
                                           PR_ATTACH_TAG,
                                           PR_ATTACH_FLAGS,
                                           PR_ATTACHMENT_HIDDEN};
        std::vector<SPropValue> values;
        HRESULT hr = attach_->GetProps(tags, MAPI_UNICODE, values);
        // Any count other than the twelve tags asked for would break the reads by position below,
        // so it is treated like a failed call.
        if (FAILED(hr) || values.size() != tags.size()) {
            lost_->Note(name_);
            TVK_THROW_HR(FAILED(hr) ? hr : MAPI_E_CALL_FAILED);
        }
        // Values come back in the order of tags and are read by index, so a tag added or moved in
        // that list must be matched here.
        std::optional<int64_t> method = IntegerOf(values[0]);
        AttachmentProperties p;
        p.method = method ? std::optional<int32_t>(static_cast<int32_t>(*method)) : std::nullopt;
        p.contentId = TextOf(values[1]);
        p.longFilename = TextOf(values[2]);
        p.filename = TextOf(values[3]);
        p.mimeTag = TextOf(values[4]);
        p.displayName = TextOf(values[5]);
        p.contentLocation = TextOf(values[6]);
        p.contentDisposition = TextOf(values[7]);
        p.extension = TextOf(values[8]);
        p.tag = TextOf(values[9]);
        std::optional<int64_t> flags = IntegerOf(values[10]);
        p.flags = flags ? std::optional<int32_t>(static_cast<int32_t>(*flags)) : std::nullopt;
        // An absent or non-integer PR_ATTACHMENT_HIDDEN reads as not hidden.
        p.hidden = IntegerOf(values[11]).value_or(0) != 0;
        return p;
    }

    std::shared_ptr<const tvk::ByteSource> OpenData() override {
        try {
            SPropValue value = OneValue(*attach_, PR_ATTACH_DATA_BIN);
            if (!value.IsError()) {
                return std::make_shared<tvk::StringSource>(TextOf(value).value_or(""));
            }
            if (value.ErrorCode() == MAPI_E_NOT_ENOUGH_MEMORY) {
                return OpenDataStream();
            }
            // MAPI_E_NOT_FOUND is an attachment with no data and gives nullptr without a note.
            if (value.ErrorCode() != MAPI_E_NOT_FOUND) {
                lost_->Note(name_);  // data that is there but cannot be read
            }
            return nullptr;
        } catch (...) {
            lost_->Note(name_);
            throw;
        }
    }

    std::unique_ptr<MailItem> EmbeddedMessage() override {
        std::unique_ptr<IMessage> message;
        // A failed open and a success that yields no message are both one lost part.
        if (FAILED(attach_->OpenEmbeddedMessage(0, message)) || !message) {
            lost_->Note(name_ + ": the attached message");
            return nullptr;
        }
        // The child shares this record and names its parts with this attachment's name and ": "
        // before them.
        return std::make_unique<MapiMailItem>(std::move(message), lost_, name_ + ": ");
    }

  private:
    // Only the size is read here; the data stays in the stream for StreamSource, and a failure to
    // open or stat it throws into OpenData's catch.
    std::shared_ptr<const tvk::ByteSource> OpenDataStream() {
        std::unique_ptr<IStream> stream;
        HRESULT hr = attach_->OpenProperty(PR_ATTACH_DATA_BIN, 0, stream);
        STATSTG stat;
        if (SUCCEEDED(hr)) {
            hr = stream->Stat(stat, STATFLAG_NONAME);
        }
        if (FAILED(hr)) {
            TVK_THROW_HR(hr);
        }
        return std::make_shared<StreamSource>(std::move(stream), stat.cbSize, lost_, name_);
    }

    std::unique_ptr<IAttach> attach_;
    std::shared_ptr<LostParts> lost_;
    std::string name_;
};

// The number of rows of `table`, or nothing when it cannot be had.
std::optional<uint32_t> RowCount(IMAPITable& table) {
    uint32_t count = 0;
    // A failure gives nothing, which the callers treat as an unreadable table.
    return SUCCEEDED(table.GetRowCount(0, count)) ? std::optional<uint32_t>(count) : std::nullopt;
}

}  // namespace

// Borrows the walked Message's IMessage and its values already read, so that Message must outlive
// this view.
MapiMailItem::MapiMailItem(const Message& message)
    : message_(*message.Get()), read_(&message), lost_(message.SharedLost()) {}

// message_ binds to *owned_, so owned_ must be declared before message_ in the class to be
// initialised first.
MapiMailItem::MapiMailItem(std::unique_ptr<IMessage> owned, std::shared_ptr<LostParts> lost,
                           std::string where)
    : owned_(std::move(owned)), message_(*owned_), lost_(std::move(lost)), where_(std::move(where)) {}

SPropValue MapiMailItem::Value(uint32_t tag) {
    // The item walk has read the common properties already.
    const SPropTagArray& common = MessagePropertyTags();
    // Only a view built from a Message has values read ahead; a tag in the common list is served
    // from it at the same index, sparing a GetProps call.
    auto it = read_ != nullptr ? std::find(common.begin(), common.end(), tag) : common.end();
    return it != common.end() ? read_->RawProperty(static_cast<size_t>(it - common.begin()))
                              : OneValue(message_, tag);
}

std::optional<int64_t> MapiMailItem::Integer(uint32_t tag) {
    return IntegerOf(Value(tag));
}

std::optional<std::string> MapiMailItem::Bytes(uint32_t tag) {
    // The message is passed along so a value too large for GetProps can still be read from its
    // stream.
    return BytesOf(message_, tag, Value(tag));
}

std::vector<RecipientRow> MapiMailItem::Recipients() {
    static const SPropTagArray columns = {PR_DISPLAY_NAME_W,  PR_ENTRYID,        PR_ADDRTYPE_W,
                                          PR_EMAIL_ADDRESS_W, PR_RECIPIENT_TYPE, PR_SMTP_ADDRESS_W};
    std::unique_ptr<IMAPITable> table;
    SRowSet rows;
    HRESULT hr = message_.GetRecipientTable(MAPI_UNICODE, table);
    // The query runs only once a count was had, and hr then holds its result. A failure at any of
    // the three steps notes the whole table and drops every recipient.
    std::optional<uint32_t> count = SUCCEEDED(hr) ? RowCount(*table) : std::nullopt;
    if (count) {
        hr = HrQueryAllRows(*table, &columns, nullptr, nullptr, 0, rows);
    }
    if (!count || FAILED(hr)) {
        NoteLost(kLostRecipientTable);
        return {};
    }
    // 197 rows of 200 note "3 of 200 recipients", and the 197 are still returned.
    if (rows.size() < *count) {
        NoteLost(LostRows(*count - rows.size(), *count, "recipients"));
    }
    std::vector<RecipientRow> recipients;
    for (const SRow& row : rows) {
        const SPropValue* type = row.Find(PR_RECIPIENT_TYPE);
        recipients.push_back(
            {CellText(row, PR_DISPLAY_NAME_W), CellText(row, PR_ENTRYID), CellText(row, PR_ADDRTYPE_W),
             CellText(row, PR_EMAIL_ADDRESS_W),
             type != nullptr && !type->IsError() ? std::optional<int32_t>(type->AsLong()) : std::nullopt,
             CellText(row, PR_SMTP_ADDRESS_W)});
    }
    return recipients;
}

std::vector<std::unique_ptr<MailAttachment>> MapiMailItem::Attachments() {
    // The short file name is a column of the stored table: it names an attachment that cannot be opened.
    static const SPropTagArray columns = {PR_ATTACH_NUM, PR_ATTACH_SIZE, PR_ATTACH_FILENAME_W};
    std::unique_ptr<IMAPITable> table;
    SRowSet rows;
    HRESULT hr = message_.GetAttachmentTable(MAPI_UNICODE, table);
    std::optional<uint32_t> count = SUCCEEDED(hr) ? RowCount(*table) : std::nullopt;
    if (count) {
        hr = HrQueryAllRows(*table, &columns, nullptr, nullptr, 0, rows);
    }
    if (!count || FAILED(hr)) {
        NoteLost(kLostAttachmentTable);
        return {};
    }
    if (rows.size() < *count) {
        NoteLost(LostRows(*count - rows.size(), *count, "attachments"));
    }
    std::vector<std::unique_ptr<MailAttachment>> attachments;
    for (const SRow& row : rows) {
        const SPropValue* number = row.Find(PR_ATTACH_NUM);
        // Without PR_ATTACH_NUM, the row's position in the result is used, so a third row with no
        // number is named "attachment 3".
        size_t index = number != nullptr && !number->IsError() ? static_cast<size_t>(number->AsLong())
                                                               : attachments.size();
        // With where_ "attachment 1 (mail.msg): ", number 0 and short name plan.pdf, this gives
        // "attachment 1 (mail.msg): attachment 1 (plan.pdf)".
        std::string name = where_ + AttachmentName(index, CellText(row, PR_ATTACH_FILENAME_W));
        std::unique_ptr<IAttach> attach;
        // An attachment with no usable number cannot be opened; it is noted, and a null entry
        // keeps the rest in table order.
        if (number == nullptr || number->IsError() ||
            FAILED(message_.OpenAttach(static_cast<uint32_t>(number->AsLong()), 0, attach)) || !attach) {
            lost_->Note(name);
            attachments.push_back(nullptr);
            continue;
        }
        attachments.push_back(std::make_unique<MapiMailAttachment>(std::move(attach), lost_, name));
    }
    return attachments;
}

}  // namespace Tarvik::MAPI
