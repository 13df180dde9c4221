/*
 * Every read goes through Bytes, which checks the length against what is left before moving the
 * offset. A short blob therefore throws an error naming the field instead of reading past the end.
 */
#include "mapi/objectmodel/BlobCursor.h"

#include <fmt/format.h>

#include "mapi/objectmodel/RecurrenceBlobError.h"

namespace Tarvik::Mapi {

std::string_view BlobCursor::Bytes(size_t count, const char* field) {
    if (count > Remaining()) {
        throw RecurrenceBlobError(fmt::format("{} ({} bytes at offset {}) runs past the end ({} bytes)",
                                              field, count, offset_, bytes_.size()));
    }
    // The view points into the bytes given to the constructor and is valid only while they are.
    std::string_view out = bytes_.substr(offset_, count);
    offset_ += count;
    return out;
}

uint16_t BlobCursor::U16(const char* field) {
    std::string_view b = Bytes(2, field);
    return static_cast<uint16_t>(static_cast<uint8_t>(b[0]) | static_cast<uint8_t>(b[1]) << 8);
}

uint32_t BlobCursor::U32(const char* field) {
    std::string_view b = Bytes(4, field);
    uint32_t value = 0;
    // Builds the value from the last byte down, little-endian, so the bytes 01 02 03 04 give
    // 0x04030201.
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<uint8_t>(b[i]);
    }
    return value;
}

void BlobCursor::SkipSizedBlock(const char* field) {
    uint32_t size = U32(field);
    Bytes(size, field);
}

void BlobCursor::RequireItems(uint64_t count, size_t itemSize, const char* field) const {
    // This only checks; the offset does not move.
    if (count * itemSize > Remaining()) {
        throw RecurrenceBlobError(fmt::format("{} {} runs past the end (offset {}, {} bytes left)", field,
                                              count, offset_, Remaining()));
    }
}

}  // namespace Tarvik::Mapi
