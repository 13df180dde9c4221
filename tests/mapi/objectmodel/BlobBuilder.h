#pragma once
// Recurrence blobs field by field for the tests: a valid series to start from, then whatever change
// a test needs (damaged ones included), written with pstgen's BlobWriter.

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/BlobWriter.h"

namespace Tarvik::Mapi::Testing {

using BlobBuilder = pstgen::BlobWriter;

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
