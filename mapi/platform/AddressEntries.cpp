/*
 * Builds and takes apart two kinds of address book entry ids, both laid out as four flag bytes, a
 * 16-byte provider UID and a provider-specific tail. One-off ids carry a display name, an address
 * type and an address as texts; wrapped ids point at a contact or distribution list in a store.
 * MakeMailUser serves a one-off address as an in-memory IMAPIProp that answers from a fixed list
 * of values. ContactEmailAddress reads one of a contact's three e-mail addresses through a
 * named-property lookup. The decoders return nothing for a foreign provider or truncated bytes,
 * without throwing.
 */
#include "mapi/platform/AddressEntries.h"

#include <algorithm>
#include <cctype>

#include "base/Utf8.h"
#include "mapi/platform/PropTags.h"
#include "mapi/platform/PstStream.h"

namespace mapipst {

namespace {

// flags (4 bytes), provider UID (16), then what the provider puts there.
constexpr size_t kProviderUidOffset = 4;
constexpr size_t kProviderUidSize = 16;
// Compared byte for byte with the 16 bytes at offset 4; the explicit length keeps the embedded
// zero bytes in the view.
constexpr std::string_view kOneOffProvider{"\x81\x2B\x1F\xA4\xBE\xA3\x10\x19\x9D\x6E\x00\xDD\x01\x0F\x54\x02",
                                           16};
constexpr std::string_view kContactProvider{
    "\xC0\x91\xAD\xD3\x51\x9D\xCF\x11\xA4\xA9\x00\xAA\x00\x47\xFA\xA4", 16};
// One-off: version (2 bytes, 0) and flags (2), then three zero-terminated texts.
constexpr size_t kOneOffTextOffset = kProviderUidOffset + kProviderUidSize + 4;
// EncodeOneOffEntryId always sets both flags, while DecodeOneOffEntryId reads only this bit to
// choose between single-byte and UTF-16LE texts.
constexpr uint16_t kOneOffUnicode = 0x8000;
constexpr uint16_t kOneOffNoRichText = 0x0100;
// Wrapped: one type byte, then the entry id of the item. The low nibble says what the item is (3 a
// contact, 4 a personal distribution list), the next three bits which of a contact's addresses is
// meant (0-2 the e-mail addresses, 3-5 the fax numbers), and the high bit that the item is a message
// of a store.
constexpr size_t kWrappedTypeOffset = kProviderUidOffset + kProviderUidSize;
constexpr uint8_t kWrappedStoreItem = 0x80;
constexpr uint8_t kWrappedContact = 0x03;
constexpr uint8_t kWrappedList = 0x04;
// Index values 0-2 select an e-mail address; higher ones leave emailIndex empty.
constexpr int kEmailAddresses = 3;

// The contact's e-mail properties (PSETID_Address): address, type and display name of each.
constexpr uint32_t kEmailAddressIds[] = {0x8083, 0x8093, 0x80A3};
// These three arrays run in parallel and are indexed by emailIndex 0-2.
constexpr uint32_t kEmailTypeIds[] = {0x8082, 0x8092, 0x80A2};
constexpr uint32_t kEmailNameIds[] = {0x8084, 0x8094, 0x80A4};

bool HasProvider(std::string_view entryId, std::string_view provider) {
    // False for ids too short to hold the UID, so it also guards the substr.
    return entryId.size() >= kProviderUidOffset + kProviderUidSize &&
           entryId.substr(kProviderUidOffset, kProviderUidSize) == provider;
}

// Reads one zero-terminated text at `pos` and moves past its terminator.
std::optional<std::string> NextText(std::string_view bytes, size_t& pos, bool unicode) {
    // Single-byte text ends at the first zero byte. With no terminator left, nothing is returned
    // and pos does not move.
    if (!unicode) {
        size_t end = bytes.find('\0', pos);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        std::string text(bytes.substr(pos, end - pos));
        pos = end + 1;
        return text;
    }
    // Terminators are searched only at even distances from pos, so a zero high byte followed by a
    // zero low byte of the next unit is not taken for the end: 41 00 00 00 ends at the second
    // pair.
    for (size_t end = pos; end + 1 < bytes.size(); end += 2) {
        if (bytes[end] == '\0' && bytes[end + 1] == '\0') {
            std::string text = Utf8::FromUtf16LE(bytes.substr(pos, end - pos));
            pos = end + 2;
            return text;
        }
    }
    return std::nullopt;
}

void KeepValidUtf8(std::string& text) {
    // Valid text is left as it is. Otherwise each code point is decoded and re-appended in turn.
    if (Utf8::IsValid(text)) {
        return;
    }
    std::string clean;
    for (size_t i = 0; i < text.size();) {
        Utf8::Append(clean, Utf8::Next(text, i));
    }
    text = clean;
}

std::string Utf16Terminated(std::string_view text) {
    // The two zero bytes are the UTF-16 terminator that NextText looks for.
    return Utf8::ToUtf16LE(text) + std::string(2, '\0');
}

std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

class MailUser : public IMAPIProp {
  public:
    MailUser(const OneOffAddress& person, const EntryId& entryId)
        : values_{SPropValue::Long(PR_OBJECT_TYPE, static_cast<int32_t>(MAPI_MAILUSER)),
                  SPropValue::Binary(PR_ENTRYID, entryId),
                  SPropValue::Text(PR_DISPLAY_NAME_W, person.displayName),
                  SPropValue::Text(PR_ADDRTYPE_W, person.addressType),
                  SPropValue::Text(PR_EMAIL_ADDRESS_W, person.address),
                  SPropValue::Binary(PR_SEARCH_KEY, UpperCase(person.addressType + ":" + person.address) +
                                                        std::string(1, '\0'))} {}

    // Answers each tag in order. A missing value becomes a MAPI_E_NOT_FOUND error entry and the
    // result becomes MAPI_W_ERRORS_RETURNED, so values always matches tags in length. A found
    // value takes the requested tag, or keeps its own when the request left the type unspecified.
    HRESULT GetProps(const SPropTagArray& tags, uint32_t, std::vector<SPropValue>& values) override {
        values.clear();
        HRESULT hr = S_OK;
        for (uint32_t tag : tags) {
            const SPropValue* found = Find(tag);
            if (found == nullptr) {
                values.push_back(SPropValue::Error(tag, MAPI_E_NOT_FOUND));
                hr = MAPI_W_ERRORS_RETURNED;
            } else {
                values.push_back(*found);
                values.back().ulPropTag = PROP_TYPE(tag) == PT_UNSPECIFIED ? found->ulPropTag : tag;
            }
        }
        return hr;
    }
    HRESULT GetPropList(uint32_t, SPropTagArray& tags) override {
        tags.clear();
        for (const SPropValue& value : values_) {
            tags.push_back(value.ulPropTag);
        }
        return S_OK;
    }
    HRESULT OpenProperty(uint32_t tag, uint32_t, std::unique_ptr<IStream>& stream) override {
        const SPropValue* found = Find(tag);
        // Only text and binary values open as streams; text is served as UTF-16LE bytes.
        if (found == nullptr || (found->Type() != PT_UNICODE && found->Type() != PT_BINARY)) {
            return MAPI_E_NOT_FOUND;
        }
        stream =
            MemoryIStream(found->Type() == PT_UNICODE ? Utf8::ToUtf16LE(found->AsText()) : found->AsBinary());
        return S_OK;
    }
    // An address book entry has no named properties.
    HRESULT GetIDsFromNames(const std::vector<MAPINAMEID>& names, uint32_t, SPropTagArray& tags) override {
        // Every name maps to an error tag, and an empty request is a plain success.
        tags.assign(names.size(), PROP_TAG(PT_ERROR, 0));
        return names.empty() ? S_OK : MAPI_W_ERRORS_RETURNED;
    }
    HRESULT GetNamesFromIDs(const SPropTagArray& tags,
                            std::vector<std::optional<MAPINAMEID>>& names) override {
        names.assign(tags.size(), std::nullopt);
        return S_OK;
    }

  private:
    // The value for `tag`: same id, and the same type unless the tag leaves it open. Texts answer to
    // PT_STRING8 as well, as everywhere in the layer.
    const SPropValue* Find(uint32_t tag) const {
        for (const SPropValue& value : values_) {
            if (PROP_ID(value.ulPropTag) != PROP_ID(tag)) {
                continue;
            }
            uint16_t type = PROP_TYPE(tag);
            bool text = value.Type() == PT_UNICODE && type == PT_STRING8;
            if (type == PT_UNSPECIFIED || type == value.Type() || text) {
                return &value;
            }
        }
        return nullptr;
    }

    std::vector<SPropValue> values_;
};

std::optional<std::string> TextOf(const SPropValue& value) {
    // Error values and non-text types give nothing, so a missing property reads the same as an
    // absent one.
    if (value.IsError() || (value.Type() != PT_UNICODE && value.Type() != PT_STRING8)) {
        return std::nullopt;
    }
    return value.AsText();
}

}  // namespace

std::optional<OneOffAddress> DecodeOneOffEntryId(std::string_view entryId) {
    // The texts start after the version and flags, so an id shorter than that cannot be a one-off.
    if (!HasProvider(entryId, kOneOffProvider) || entryId.size() < kOneOffTextOffset) {
        return std::nullopt;
    }
    // The flags are the two bytes just before the texts, read little-endian.
    auto flags = static_cast<uint16_t>(static_cast<uint8_t>(entryId[kOneOffTextOffset - 2]) |
                                       static_cast<uint8_t>(entryId[kOneOffTextOffset - 1]) << 8);
    bool unicode = (flags & kOneOffUnicode) != 0;
    size_t pos = kOneOffTextOffset;
    std::optional<std::string> name = NextText(entryId, pos, unicode);
    // Each text is read only if the one before it was found, so one missing terminator fails the
    // whole decode.
    std::optional<std::string> type = name ? NextText(entryId, pos, unicode) : std::nullopt;
    std::optional<std::string> address = type ? NextText(entryId, pos, unicode) : std::nullopt;
    if (!address) {
        return std::nullopt;
    }
    // Invalid UTF-8 is cleaned here instead of being rejected.
    KeepValidUtf8(*name);
    KeepValidUtf8(*type);
    KeepValidUtf8(*address);
    return OneOffAddress{*name, *type, *address};
}

EntryId EncodeOneOffEntryId(const OneOffAddress& person) {
    uint16_t flags = kOneOffUnicode | kOneOffNoRichText;
    // The texts are always written as terminated UTF-16LE, after four zero flag bytes, the UID, a
    // zero version and the flags.
    return std::string(4, '\0') + std::string(kOneOffProvider) + std::string(2, '\0') +
           static_cast<char>(flags & 0xFF) + static_cast<char>(flags >> 8) +
           Utf16Terminated(person.displayName) + Utf16Terminated(person.addressType) +
           Utf16Terminated(person.address);
}

std::optional<WrappedContactId> DecodeWrappedContactId(std::string_view entryId) {
    // At least one byte of the item's entry id must follow the type byte, so an id that ends at
    // the type byte is rejected.
    if (!HasProvider(entryId, kContactProvider) || entryId.size() <= kWrappedTypeOffset + 1) {
        return std::nullopt;
    }
    auto type = static_cast<uint8_t>(entryId[kWrappedTypeOffset]);
    uint8_t kind = type & 0x0F;
    if ((type & kWrappedStoreItem) == 0 || (kind != kWrappedContact && kind != kWrappedList)) {
        return std::nullopt;
    }
    WrappedContactId wrapped{std::string(entryId.substr(kWrappedTypeOffset + 1)), kind == kWrappedList, {}};
    // Bits 4-6 of the type byte: 0x93 is a store contact with address 1, while 0xB3 gives index 3,
    // so the contact is kept but no e-mail index is set.
    int address = (type >> 4) & 0x7;
    if (!wrapped.isList && address < kEmailAddresses) {
        wrapped.emailIndex = address;
    }
    return wrapped;
}

EntryId EncodeWrappedContactId(const WrappedContactId& wrapped) {
    // A list never carries an index. A contact without one is written with index 0, so decoding it
    // gives emailIndex 0, not empty.
    auto type = static_cast<uint8_t>(kWrappedStoreItem | (wrapped.isList ? kWrappedList : kWrappedContact) |
                                     (wrapped.isList ? 0 : wrapped.emailIndex.value_or(0) << 4));
    return std::string(4, '\0') + std::string(kContactProvider) + static_cast<char>(type) +
           wrapped.contactEntryId;
}

std::unique_ptr<IMAPIProp> MakeMailUser(const OneOffAddress& person, const EntryId& entryId) {
    return std::make_unique<MailUser>(person, entryId);
}

std::optional<OneOffAddress> ContactEmailAddress(IMAPIProp& contact, int emailIndex) {
    // Indexes outside 0-2 would run past the three id arrays.
    if (emailIndex < 0 || emailIndex > 2) {
        return std::nullopt;
    }
    std::vector<MAPINAMEID> names = {MAPINAMEID::Id(PSETID_Address, kEmailAddressIds[emailIndex]),
                                     MAPINAMEID::Id(PSETID_Address, kEmailTypeIds[emailIndex]),
                                     MAPINAMEID::Id(PSETID_Address, kEmailNameIds[emailIndex])};
    SPropTagArray ids;
    if (FAILED(contact.GetIDsFromNames(names, 0, ids)) || ids.size() != names.size()) {
        return std::nullopt;
    }
    // PR_DISPLAY_NAME_W comes first, so values 1 to 3 line up with the address, the type and the
    // name.
    SPropTagArray tags = {PR_DISPLAY_NAME_W};
    for (uint32_t id : ids) {
        // An unresolved name becomes PR_NULL, which keeps the positions that are read below.
        tags.push_back(PROP_TYPE(id) == PT_ERROR ? PR_NULL : CHANGE_PROP_TYPE(id, PT_UNICODE));
    }
    std::vector<SPropValue> values;
    // A size mismatch counts as failure, because the values are read by position.
    if (FAILED(contact.GetProps(tags, MAPI_UNICODE, values)) || values.size() != tags.size()) {
        return std::nullopt;
    }
    std::optional<std::string> address = TextOf(values[1]);
    // Without a non-empty address there is no entry to return.
    if (!address || address->empty()) {
        return std::nullopt;
    }
    std::optional<std::string> name = TextOf(values[3]);
    // The name falls back to the contact's display name and then to empty; the type falls back to
    // SMTP.
    return OneOffAddress{name ? *name : TextOf(values[0]).value_or(""), TextOf(values[2]).value_or("SMTP"),
                         *address};
}

}  // namespace mapipst
