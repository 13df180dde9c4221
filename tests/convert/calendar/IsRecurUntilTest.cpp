// The end test on raw recurrence blobs: EndType found behind each pattern type's specific part.
#include <gtest/gtest.h>

#include "convert/calendar/IsRecurUntil.h"
#include "mapi/objectmodel/AppointmentRecurrencePattern.h"
#include "tests/mapi/objectmodel/BlobBuilder.h"

namespace Tarvik::Mail {
namespace {

using Mapi::Testing::BlobBuilder;
using Mapi::Testing::PatternBlob;
using Mapi::Testing::PatternFields;

// Wraps PatternBlob so each case sets only frequency, pattern type, its type-specific bytes and
// the end type.
std::string Blob(uint16_t frequency, uint16_t patternType, std::string specific, uint32_t endType) {
    PatternFields f;
    f.frequency = frequency;
    f.patternType = patternType;
    f.specific = std::move(specific);
    f.endType = endType;
    return PatternBlob(f);
}

TEST(IsRecurUntil, ReadsTheEndTypeBehindEveryPatternType) {
    struct Case {
        const char* name;
        std::string blob;
        bool classified;
        bool endsOnDate;
    };
    // A four-byte day mask with a single bit, reused as the specific part of the weekly and
    // nth-week cases.
    const std::string mask = BlobBuilder().U32(0x04).Bytes();
    const Case cases[] = {
        {"daily until a date", Blob(0x200A, 0, "", 0x2021), true, true},
        {"weekly, a count", Blob(0x200B, 1, mask, 0x2022), true, false},
        {"monthly until a date", Blob(0x200C, 2, BlobBuilder().U32(15).Bytes(), 0x2021), true, true},
        {"second Tuesday, a count", Blob(0x200C, 3, mask + BlobBuilder().U32(2).Bytes(), 0x2022), true, false},
        {"never ends", Blob(0x200B, 1, mask, 0x2023), false, false},
        {"month end", Blob(0x200C, 4, BlobBuilder().U32(31).Bytes(), 0x2021), false, false},
        {"Hijri month", Blob(0x200C, 0xA, BlobBuilder().U32(1).Bytes(), 0x2021), false, false},
        {"unknown end type", Blob(0x200B, 1, mask, 0x2024), false, false},
        {"no pattern type", std::string("\x04\x30\x04\x30\x0B\x20", 6), false, false},
        {"cut before EndType", Blob(0x200B, 1, mask, 0x2021).substr(0, 26), false, false},
    };
    for (const Case& c : cases) {
        // Starts from the opposite of the expected answer, so a pass shows IsRecurUntil wrote the
        // output.
        bool endsOnDate = !c.endsOnDate;
        EXPECT_EQ(IsRecurUntil(c.blob, endsOnDate), c.classified) << c.name;
        // The output flag is checked only for classified blobs, since it is not expected to be set
        // otherwise.
        if (c.classified) {
            EXPECT_EQ(endsOnDate, c.endsOnDate) << c.name;
        }
    }
}

}  // namespace
}  // namespace Tarvik::Mail
