/*
 * Adapts messages read directly from a PST file to the converter's MailItem and MailAttachment
 * interfaces. PstMailItem answers integer and byte property requests from the message's property
 * context. It builds recipient rows from the recipient table and wraps each attachment in a
 * PstMailAttachment, which opens an embedded message as a new, owning PstMailItem. The code page
 * for 8-bit strings is fixed once, at construction, from the message's own properties, and is
 * passed down to its attachments. Property values and attachment data are read through the PST's
 * streams. PR_STORE_SUPPORT_MASK is answered from the unicodeStore flag rather than from the file.
 */
#include "tools/pstitem/PstMailItem.h"

#include "mapi/platform/PropTags.h"
#include "pst/Codepage.h"
#include "pst/Error.h"
#include "pst/PropTags.h"
#include "pst/TableContext.h"

namespace Tarvik::MAPI {

namespace {

// Used when neither code page property holds a positive value.
constexpr uint32_t DefaultCodePage = 1252;

// What the PST store provider supports: entry ids, RTF, HTML, ... and, in Unicode files, Unicode.
constexpr int64_t AnsiStoreSupport = 0x00001 | 0x00002 | 0x00004 | 0x00008 | 0x00010 | 0x00020 | 0x00080 |
                                     0x00100 | 0x00200 | 0x00800 | 0x01000 | 0x10000;
// The Unicode mask differs from the ANSI one only by STORE_UNICODE_OK.
constexpr int64_t UnicodeStoreSupport = AnsiStoreSupport | STORE_UNICODE_OK;

// A tag keeps the type in its low 16 bits and the id in its high 16: 0x0037001F gives type 0x001F
// and id 0x0037.
uint16_t TypeOf(uint32_t tag) {
    return static_cast<uint16_t>(tag & 0xFFFF);
}
uint16_t IdOf(uint32_t tag) {
    return static_cast<uint16_t>(tag >> 16);
}

bool IsStringType(uint16_t type) {
    return type == pst::PropType::Unicode || type == pst::PropType::String8;
}

// 16-bit, 32-bit and boolean values are widened through AsInt32. A SysTime comes back as its raw
// 64-bit count. Every other type has no integer.
std::optional<int64_t> IntegerOf(const pst::Value& value) {
    switch (value.Type()) {
        case pst::PropType::Short:
        case pst::PropType::Long:
        case pst::PropType::Boolean:
            return value.AsInt32();
        case pst::PropType::Int64:
        case pst::PropType::SysTime:
            return value.AsInt64();
        default:
            return std::nullopt;
    }
}

std::string BytesOf(const pst::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// String properties are asked for as either string type; binaries only as binaries.
bool TypesMatch(uint16_t asked, uint16_t stored) {
    // A tag asked for with the Unicode type still finds a value stored as String8, and the other
    // way round.
    return asked == stored || (IsStringType(asked) && IsStringType(stored));
}

// Looks the value up by id with the Unspecified type, so it matches whatever type is stored;
// IntegerOf then rejects non-integers. A string stored under the id gives nullopt.
std::optional<int64_t> ReadInteger(const pst::PropertyContext& properties, uint32_t tag) {
    std::optional<pst::Value> value = properties.Get(pst::MakeTag(IdOf(tag), pst::PropType::Unspecified));
    return value ? IntegerOf(*value) : std::nullopt;
}

std::optional<std::string> ReadBytes(const pst::PropertyContext& properties, uint32_t tag,
                                     uint32_t codePage) {
    // Matches on the id alone, then checks the stored type against the type asked for.
    const pst::PropertyContext::Entry* entry = properties.Find(IdOf(tag));
    if (entry == nullptr || !TypesMatch(TypeOf(tag), entry->type)) {
        return std::nullopt;
    }
    // Bodies and attachment data may be far larger than what is read in one piece.
    std::string raw = BytesOf(properties.OpenStream(*entry)->ReadRest());
    // The stored type decides the decoding: Unicode is decoded by AsText, String8 is converted to
    // UTF-8 from the message's code page, and binaries are returned unchanged.
    if (entry->type == pst::PropType::Unicode) {
        return pst::Value(entry->type, pst::Bytes(raw.begin(), raw.end())).AsText();
    }
    if (entry->type == pst::PropType::String8) {
        return pst::CodepageToUtf8(raw, codePage);
    }
    return raw;
}

// Takes the first cell with the id that holds a string or a binary. Cells of other types with that
// id are passed over and the search goes on.
std::optional<std::string> CellText(const pst::TableRow& row, uint16_t id, uint32_t codePage) {
    for (const auto& [tag, value] : row.values) {
        if (IdOf(tag) == id && IsStringType(value.Type())) {
            return value.AsText(codePage);
        }
        if (IdOf(tag) == id && value.Type() == pst::PropType::Binary) {
            return BytesOf(value.Raw());
        }
    }
    return std::nullopt;
}

// The first cell with the id decides. A non-integer there gives nullopt without looking further,
// and 64-bit values are truncated to 32 bits.
std::optional<int32_t> CellInteger(const pst::TableRow& row, uint16_t id) {
    for (const auto& [tag, value] : row.values) {
        if (IdOf(tag) == id) {
            std::optional<int64_t> number = IntegerOf(value);
            return number ? std::optional<int32_t>(static_cast<int32_t>(*number)) : std::nullopt;
        }
    }
    return std::nullopt;
}

// A value of the PST read a piece at a time as it is asked for.
class StreamSource : public tvk::ByteSource {
  public:
    explicit StreamSource(std::unique_ptr<pst::ByteStream> stream) : stream_(std::move(stream)) {}
    uint64_t Size() const override { return stream_->Size(); }
    size_t ReadAt(uint64_t offset, char* buffer, size_t size) const override {
        stream_->Seek(offset);
        return stream_->Read(reinterpret_cast<uint8_t*>(buffer), size);
    }

  private:
    std::unique_ptr<pst::ByteStream> stream_;
};

class PstMailAttachment : public MailAttachment {
  public:
    PstMailAttachment(pst::Attachment attachment, bool unicodeStore, uint32_t codePage)
        : attachment_(std::move(attachment)), unicodeStore_(unicodeStore), codePage_(codePage) {}

    // The text properties are asked for with their Unicode tags, but TypesMatch also accepts
    // String8 values, decoded with the item's code page. PR_ATTACH_TAG comes back as raw bytes.
    AttachmentProperties Properties() override {
        const pst::PropertyContext& p = attachment_.Properties();
        auto text = [&](uint32_t tag) { return ReadBytes(p, tag, codePage_); };
        AttachmentProperties properties;
        std::optional<int64_t> method = ReadInteger(p, PR_ATTACH_METHOD);
        properties.method = method ? std::optional<int32_t>(static_cast<int32_t>(*method)) : std::nullopt;
        properties.contentId = text(PR_ATTACH_CONTENT_ID_W);
        properties.longFilename = text(PR_ATTACH_LONG_FILENAME_W);
        properties.filename = text(PR_ATTACH_FILENAME_W);
        properties.mimeTag = text(PR_ATTACH_MIME_TAG_W);
        properties.displayName = text(PR_DISPLAY_NAME_W);
        properties.contentLocation = text(PR_ATTACH_CONTENT_LOCATION_W);
        properties.contentDisposition = text(PR_ATTACH_CONTENT_DISPOSITION_W);
        properties.extension = text(PR_ATTACH_EXTENSION_W);
        properties.tag = ReadBytes(p, PR_ATTACH_TAG, codePage_);
        std::optional<int64_t> flags = ReadInteger(p, PR_ATTACH_FLAGS);
        properties.flags = flags ? std::optional<int32_t>(static_cast<int32_t>(*flags)) : std::nullopt;
        // hidden is false when the property is absent.
        properties.hidden = ReadInteger(p, PR_ATTACHMENT_HIDDEN).value_or(0) != 0;
        return properties;
    }

    // Returns null when the data property is absent or is not a binary; otherwise the data is read
    // lazily through the stream.
    std::shared_ptr<const tvk::ByteSource> OpenData() override {
        const pst::PropertyContext& properties = attachment_.Properties();
        const pst::PropertyContext::Entry* entry = properties.Find(IdOf(pst::Tag::AttachDataBinary));
        if (entry == nullptr || entry->type != pst::PropType::Binary) {
            return nullptr;
        }
        return std::make_shared<StreamSource>(properties.OpenStream(*entry));
    }

    // The new item owns the embedded message and keeps the store's Unicode flag. Its code page
    // comes from the embedded message's own properties, not from the parent's.
    std::unique_ptr<MailItem> EmbeddedMessage() override {
        if (!attachment_.HasEmbeddedMessage()) {
            return nullptr;
        }
        return std::make_unique<PstMailItem>(
            std::make_unique<pst::Message>(attachment_.OpenEmbeddedMessage()), unicodeStore_);
    }

  private:
    pst::Attachment attachment_;
    bool unicodeStore_;
    uint32_t codePage_;
};

// PR_MESSAGE_CODEPAGE is tried before PR_INTERNET_CPID; a zero or negative value moves on to the
// next.
uint32_t StringCodePage(const pst::PropertyContext& properties) {
    for (uint32_t tag : {pst::Tag::MessageCodepage, pst::Tag::InternetCodepage}) {
        std::optional<int64_t> codePage = ReadInteger(properties, tag);
        if (codePage && *codePage > 0) {
            return static_cast<uint32_t>(*codePage);
        }
    }
    return DefaultCodePage;
}

}  // namespace

PstMailItem::PstMailItem(const pst::Message& message, bool unicodeStore)
    : message_(message), unicodeStore_(unicodeStore), codePage_(StringCodePage(message.Properties())) {}

// owned_ is declared before message_, so it is initialised first and *owned_ already points to the
// message when message_ binds to it.
PstMailItem::PstMailItem(std::unique_ptr<pst::Message> owned, bool unicodeStore)
    : owned_(std::move(owned)),
      message_(*owned_),
      unicodeStore_(unicodeStore),
      codePage_(StringCodePage(message_.Properties())) {}

std::optional<int64_t> PstMailItem::Integer(uint32_t tag) {
    // This tag is never read from the file: the file's format decides it.
    if (tag == PR_STORE_SUPPORT_MASK) {
        return unicodeStore_ ? UnicodeStoreSupport : AnsiStoreSupport;
    }
    return ReadInteger(message_.Properties(), tag);
}

std::optional<std::string> PstMailItem::Bytes(uint32_t tag) {
    return ReadBytes(message_.Properties(), tag, codePage_);
}

// A message without a recipient table gives no rows. Each row carries six cells in RecipientRow's
// field order, and a missing cell stays nullopt.
std::vector<RecipientRow> PstMailItem::Recipients() {
    std::vector<RecipientRow> rows;
    std::optional<pst::TableContext> table = message_.RecipientTable();
    for (size_t i = 0; table && i < table->RowCount(); ++i) {
        pst::TableRow row = table->ReadRow(i);
        rows.push_back({CellText(row, PROP_ID(PR_DISPLAY_NAME_W), codePage_),
                        CellText(row, PROP_ID(PR_ENTRYID), codePage_),
                        CellText(row, PROP_ID(PR_ADDRTYPE_W), codePage_),
                        CellText(row, PROP_ID(PR_EMAIL_ADDRESS_W), codePage_),
                        CellInteger(row, PROP_ID(PR_RECIPIENT_TYPE)),
                        CellText(row, PROP_ID(PR_SMTP_ADDRESS_W), codePage_)});
    }
    return rows;
}

std::vector<std::unique_ptr<MailAttachment>> PstMailItem::Attachments() {
    std::vector<std::unique_ptr<MailAttachment>> attachments;
    std::optional<pst::TableContext> table = message_.AttachmentTable();
    for (size_t i = 0; table && i < table->RowCount(); ++i) {
        // A row or attachment that cannot be read becomes a null entry, so positions stay aligned
        // with the table rows and callers must check for null.
        try {
            pst::TableRow row = table->ReadRow(i);
            attachments.push_back(std::make_unique<PstMailAttachment>(message_.OpenAttachment(row.rowId),
                                                                      unicodeStore_, codePage_));
        } catch (const pst::Error&) {
            attachments.push_back(nullptr);
        }
    }
    return attachments;
}

}  // namespace Tarvik::MAPI
