#pragma once
// Reads little-endian fields from a byte blob front to back. Every read names its field, so that a
// blob that ends too early gives an error saying which field was cut off and where.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Tarvik::Mapi {

class BlobCursor {
  public:
    explicit BlobCursor(std::string_view bytes) : bytes_(bytes) {}

    uint16_t U16(const char* field);
    uint32_t U32(const char* field);
    // `count` raw bytes.
    std::string_view Bytes(size_t count, const char* field);
    // A block whose size is the 32-bit value in front of it; only its bounds are checked.
    void SkipSizedBlock(const char* field);
    // Throws unless `count` items of `itemSize` bytes each fit in what is left: checked before a
    // count drives a loop or an allocation.
    void RequireItems(uint64_t count, size_t itemSize, const char* field) const;

    size_t Offset() const { return offset_; }
    size_t Remaining() const { return bytes_.size() - offset_; }

  private:
    std::string_view bytes_;
    size_t offset_ = 0;
};

}  // namespace Tarvik::Mapi
