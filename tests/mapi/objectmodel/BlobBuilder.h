#pragma once
// Writes recurrence blobs field by field for the tests: a valid series to start from, then whatever
// change a test needs.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Utf8.h"

namespace Tarvik::Mapi::Testing {

class BlobBuilder {
  public:
    BlobBuilder& U16(uint32_t v) {
        bytes_ += static_cast<char>(v & 0xFF);
        bytes_ += static_cast<char>(v >> 8 & 0xFF);
        return *this;
    }
    BlobBuilder& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    BlobBuilder& Raw(std::string_view b) {
        bytes_ += b;
        return *this;
    }
    BlobBuilder& Ansi(std::string_view text) { return U16(text.size() + 1).U16(text.size()).Raw(text); }
    BlobBuilder& Wide(std::string_view text) {
        return U16(Utf8::ToUtf16(text).size()).Raw(Utf8::ToUtf16LE(text));
    }
    const std::string& Bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

// The fields of a RecurrencePattern that the tests vary; the rest is fixed.
struct PatternFields {
    uint16_t frequency = 0x200B;
    uint16_t patternType = 1;
    uint16_t calendarType = 0;
    uint32_t period = 1;
    std::string specific = BlobBuilder().U32(0x2A).Bytes();  // Monday, Wednesday, Friday
    uint32_t endType = 0x2022;
    uint32_t occurrenceCount = 10;
    std::string deleted = BlobBuilder().U32(0).Bytes();      // count, then dates
    std::string modified = BlobBuilder().U32(0).Bytes();
    uint32_t startDate = 0x0CBC2080;  // 2007-03-26
    uint32_t endDate = 0x0CBCAD20;
};

inline std::string PatternBlob(const PatternFields& f) {
    return BlobBuilder()
        .U16(0x3004).U16(0x3004).U16(f.frequency).U16(f.patternType).U16(f.calendarType)
        .U32(0).U32(f.period).U32(0).Raw(f.specific)
        .U32(f.endType).U32(f.occurrenceCount).U32(0)
        .Raw(f.deleted).Raw(f.modified).U32(f.startDate).U32(f.endDate)
        .Bytes();
}

}  // namespace Tarvik::Mapi::Testing
