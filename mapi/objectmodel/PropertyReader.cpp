/*
 * Named lookups map the set and number to a tag through GetIDsFromNames, give that tag the
 * requested type, and then go through Tagged like tag lookups. The typed accessors only convert
 * the resulting SPropValue. Tagged answers MAPI_E_NOT_ENOUGH_MEMORY by reading the property as a
 * stream.
 */
#include "mapi/objectmodel/PropertyReader.h"

#include "base/Utf8.h"

namespace Tarvik::Mapi {

std::optional<SPropValue> PropertyReader::Tagged(uint32_t tag) const {
    SPropValue value;
    HRESULT hr = HrGetOneProp(item_, tag, value);
    // This result sends the property to the stream read instead of counting it as absent.
    if (hr == MAPI_E_NOT_ENOUGH_MEMORY) {
        return Streamed(tag);
    }
    if (FAILED(hr) || value.IsError()) {
        return std::nullopt;
    }
    return value;
}

std::optional<SPropValue> PropertyReader::Streamed(uint32_t tag) const {
    std::unique_ptr<IStream> stream;
    if (FAILED(item_.OpenProperty(tag, 0, stream))) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[16384];
    uint32_t read = 0;
    // Reads 16 KiB at a time until Read returns no bytes. A 40000-byte value takes reads of 16384,
    // 16384 and 7232 bytes, then a final empty read.
    do {
        if (FAILED(stream->Read(buffer, sizeof buffer, &read))) {
            return std::nullopt;
        }
        bytes.append(buffer, read);
    } while (read > 0);
    // Only Unicode text is converted, from UTF-16LE to UTF-8; every other type comes back as
    // binary bytes.
    if (PROP_TYPE(tag) == PT_UNICODE) {
        return SPropValue::Text(tag, Utf8::FromUtf16LE(bytes));
    }
    return SPropValue::Binary(tag, std::move(bytes));
}

std::optional<SPropValue> PropertyReader::Named(const GUID& set, uint32_t id, uint16_t type) const {
    SPropTagArray tags;
    // One name goes in, so exactly one tag must come back. A PT_ERROR type or PR_NULL means the
    // store has no ID for the name.
    if (FAILED(item_.GetIDsFromNames({MAPINAMEID::Id(set, id)}, 0, tags)) || tags.size() != 1 ||
        PROP_TYPE(tags[0]) == PT_ERROR || tags[0] == PR_NULL) {
        return std::nullopt;
    }
    return Tagged(CHANGE_PROP_TYPE(tags[0], type));
}

std::optional<int32_t> PropertyReader::Long(const GUID& set, uint32_t id) const {
    auto v = Named(set, id, PT_LONG);
    return v ? std::optional(v->AsLong()) : std::nullopt;
}

std::optional<bool> PropertyReader::Bool(const GUID& set, uint32_t id) const {
    auto v = Named(set, id, PT_BOOLEAN);
    return v ? std::optional(v->AsBool()) : std::nullopt;
}

std::optional<double> PropertyReader::Double(const GUID& set, uint32_t id) const {
    auto v = Named(set, id, PT_DOUBLE);
    return v ? std::optional(v->AsDouble()) : std::nullopt;
}

std::optional<int64_t> PropertyReader::Time(const GUID& set, uint32_t id) const {
    auto v = Named(set, id, PT_SYSTIME);
    return v ? std::optional(v->AsInt64()) : std::nullopt;
}

std::optional<std::string> PropertyReader::Text(const GUID& set, uint32_t id) const {
    auto v = Named(set, id, PT_UNICODE);
    return v ? std::optional(v->AsText()) : std::nullopt;
}

std::optional<std::string> PropertyReader::Binary(const GUID& set, uint32_t id) const {
    auto v = Named(set, id, PT_BINARY);
    return v ? std::optional(v->AsBinary()) : std::nullopt;
}

std::vector<std::string> PropertyReader::TextList(const GUID& set, uint32_t id) const {
    auto v = Named(set, id, PT_MV_UNICODE);
    // An absent property gives an empty list rather than nothing.
    return v ? v->AsTextList() : std::vector<std::string>{};
}

}  // namespace Tarvik::Mapi
