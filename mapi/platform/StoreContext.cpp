/*
 * Converts values read from a PST file into MAPI property values, and answers store-level
 * questions through the open pst::PstFile that StoreContext owns. ReadProperty finds an entry in a
 * property context, checks its type and size, decodes it and passes it to ToPropValue. ToPropValue
 * converts it through SingleData or MultiData. Both functions check types through Compatible, and
 * ReportCorrupt turns read failures into MAPI_E_CORRUPT_DATA.
 */
#include "mapi/platform/StoreContext.h"

#include "mapi/platform/PropTags.h"
#include "pst/Bytes.h"
#include "pst/SubjectPrefix.h"
#include "runtime/Log.h"

namespace mapipst {

namespace {

bool IsTextType(uint16_t type) {
    return type == PT_UNICODE || type == PT_STRING8;
}

// Equal types always match. Otherwise both must be text types with the same multi-value flag:
// asking PT_UNICODE of a stored PT_STRING8 passes, but asking a multi-valued PT_UNICODE of a
// single stored PT_STRING8 fails.
bool Compatible(uint16_t asked, uint16_t stored) {
    if (asked == stored) {
        return true;
    }
    bool multi = (asked & MV_FLAG) != 0;
    return multi == ((stored & MV_FLAG) != 0) && IsTextType(asked & ~MV_FLAG) &&
           IsTextType(stored & ~MV_FLAG);
}

std::string RawString(const pst::Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Integers of 32 bits or less and error codes are widened to int64_t, booleans become 0 or 1,
// texts are decoded with `codepage`, and any other type is kept as its raw bytes in a string.
SPropValue::Data SingleData(const pst::Value& value, uint32_t codepage) {
    switch (value.Type()) {
        case PT_I2:
        case PT_LONG:
        case PT_ERROR:
            return int64_t{value.AsInt32()};
        case PT_BOOLEAN:
            return int64_t{value.AsBool() ? 1 : 0};
        case PT_I8:
        case PT_CURRENCY:
        case PT_SYSTIME:
            return value.AsInt64();
        case PT_R4:
        case PT_DOUBLE:
        case PT_APPTIME:
            return value.AsDouble();
        case PT_UNICODE:
        case PT_STRING8:
            return value.AsText(codepage);
        default:
            return RawString(value.Raw());
    }
}

// Text lists are decoded whole. Other elements are rebuilt one by one as single values of the base
// type and sorted by the alternative SingleData returns; the base type then picks which vector is
// returned.
SPropValue::Data MultiData(const pst::Value& value, uint32_t codepage) {
    uint16_t base = value.Type() & ~MV_FLAG;
    if (IsTextType(base)) {
        return value.AsTextList(codepage);
    }
    std::vector<int64_t> numbers;
    std::vector<double> doubles;
    std::vector<std::string> binaries;
    for (size_t i = 0; i < value.Count(); ++i) {
        pst::Value element(base, value.Element(i));
        auto data = SingleData(element, codepage);
        if (auto* n = std::get_if<int64_t>(&data)) {
            numbers.push_back(*n);
        } else if (auto* d = std::get_if<double>(&data)) {
            doubles.push_back(*d);
        } else {
            binaries.push_back(std::get<std::string>(data));
        }
    }
    if (base == PT_R4 || base == PT_DOUBLE || base == PT_APPTIME) {
        return doubles;
    }
    if (base == PT_I2 || base == PT_LONG || base == PT_I8 || base == PT_CURRENCY || base == PT_SYSTIME) {
        return numbers;
    }
    return binaries;
}

}  // namespace

// The fallback to file->Codepage() works because `file` is declared, and so initialized, before
// `codepage`.
StoreContext::StoreContext(std::unique_ptr<pst::PstFile> f, EntryId id, uint32_t forcedCodepage)
    : file(std::move(f)),
      storeEntryId(std::move(id)),
      codepage(forcedCodepage != 0 ? forcedCodepage : file->Codepage()) {}

EntryId StoreContext::EntryIdOf(uint32_t nid) const {
    return RawString(file->EntryIdOf(nid));
}

std::optional<uint32_t> StoreContext::NidOf(const EntryId& entryId) const {
    return file->NidOfEntryId(
        pst::ByteSpan(reinterpret_cast<const uint8_t*>(entryId.data()), entryId.size()));
}

// The store's record key followed by the node id as written by pst::Append32, so a 16-byte record
// key gives a 20-byte search key.
std::string StoreContext::DerivedSearchKey(uint32_t nid) const {
    std::string key(file->RecordKey().begin(), file->RecordKey().end());
    pst::Bytes node;
    pst::Append32(node, nid);
    return key + RawString(node);
}

int32_t StoreContext::SupportMask() const {
    int32_t mask = STORE_ENTRYID_UNIQUE | STORE_SEARCH_OK | STORE_ATTACH_OK | STORE_OLE_OK | STORE_RTF_OK |
                   STORE_HTML_OK;
    if (file->GetHeader().format != pst::Format::Ansi) {
        mask |= STORE_UNICODE_OK;
    }
    return mask;
}

SPropValue ToPropValue(uint32_t tag, const pst::Value& value, uint32_t codepage) {
    // A PT_UNSPECIFIED tag takes the stored type, which CHANGE_PROP_TYPE below then writes into
    // the returned tag.
    uint16_t asked = PROP_TYPE(tag) == PT_UNSPECIFIED ? value.Type() : PROP_TYPE(tag);
    // A stored error is returned with its own code before any type check, whatever type was asked
    // for.
    if (value.Type() == PT_ERROR) {
        return SPropValue::Error(tag, value.AsInt32());
    }
    if (!Compatible(asked, value.Type())) {
        return SPropValue::Error(tag, MAPI_E_NOT_FOUND);
    }
    if (value.Type() == PT_OBJECT) {
        return SPropValue::Error(tag, MAPI_E_NO_SUPPORT);
    }
    uint32_t typed = CHANGE_PROP_TYPE(tag, asked);
    // Only a single-valued subject has its prefix marker removed; a multi-valued one is converted
    // unchanged.
    if (PROP_ID(tag) == pst::kSubjectPropertyId && !value.IsMulti()) {
        SPropValue subject(typed, SingleData(value, codepage));
        if (subject.Type() == PT_UNICODE || subject.Type() == PT_STRING8) {
            return SPropValue::Text(typed, pst::WithoutSubjectPrefixMarker(subject.AsText()));
        }
        return subject;
    }
    return {typed, value.IsMulti() ? MultiData(value, codepage) : SingleData(value, codepage)};
}

SPropValue ReadProperty(const pst::PropertyContext& properties, uint32_t tag, uint64_t limit,
                        uint32_t codepage) {
    const auto* entry = properties.Find(PROP_ID(tag));
    if (entry == nullptr) {
        return SPropValue::Error(tag, MAPI_E_NOT_FOUND);
    }
    uint16_t asked = PROP_TYPE(tag) == PT_UNSPECIFIED ? entry->type : PROP_TYPE(tag);
    if (!Compatible(asked, entry->type)) {
        return SPropValue::Error(tag, MAPI_E_NOT_FOUND);
    }
    // The size is checked before decoding, so an oversized value is never decoded. A pst::Error
    // from either call fails only this property, as logged corrupt data.
    try {
        if (properties.Size(*entry) > limit) {
            return SPropValue::Error(tag, MAPI_E_NOT_ENOUGH_MEMORY);
        }
        return ToPropValue(tag, properties.Decode(*entry, limit), codepage);
    } catch (const pst::Error& error) {
        return SPropValue::Error(tag, ReportCorrupt(error, "reading a property"));
    }
}

HRESULT ReportCorrupt(const std::exception& error, const char* what) {
    LogLine("**Warning**: PST data could not be read while %s: %s", what, error.what());
    return MAPI_E_CORRUPT_DATA;
}

}  // namespace mapipst
