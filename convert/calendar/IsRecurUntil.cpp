/*
 * Reads two bytes of a recurrence blob, the pattern type at byte 6 and the EndType at an offset
 * fixed by that pattern type, to tell a series that ends on a date from one that ends after a
 * count. Each length check comes before the read it guards, so a blob that is too short is logged
 * and rejected rather than read past.
 */
#include "convert/calendar/IsRecurUntil.h"

#include <optional>

#include "runtime/Log.h"

namespace Tarvik::Mail {

namespace {

constexpr size_t kPatternTypeAt = 6;
constexpr uint8_t kEndsAfterDate = 0x21;
constexpr uint8_t kEndsAfterCount = 0x22;
constexpr uint8_t kEndsNever = 0x23;

// EndType follows the pattern-specific part, whose size depends on the pattern type.
std::optional<size_t> EndTypeOffset(uint8_t patternType) {
    switch (patternType) {
        case 0: return 22;
        case 1:
        case 2: return 26;
        case 3: return 30;
        default: return std::nullopt;
    }
}

}  // namespace

bool IsRecurUntil(std::string_view blob, bool& endsOnDate) {
    // Reading byte 6 needs at least 7 bytes, hence <= rather than <.
    if (blob.size() <= kPatternTypeAt) {
        LogLine("OOMToTarvikAppt::IsRecurUntil() - not enough bytes in the recurrence stream %d",
                static_cast<int>(blob.size()));
        return false;
    }
    // Read through uint8_t so that a byte above 0x7F is not taken as negative.
    uint8_t patternType = static_cast<uint8_t>(blob[kPatternTypeAt]);
    std::optional<size_t> endTypeAt = EndTypeOffset(patternType);
    if (!endTypeAt) {
        LogLine("OOMToTarvikAppt::IsRecurUntil() - unknown constant value %d", patternType);
        return false;
    }
    if (blob.size() <= *endTypeAt) {
        LogLine("OOMToTarvikAppt::IsRecurUntil() - not enough bytes in the recurrence stream (2) %d",
                static_cast<int>(blob.size()));
        return false;
    }
    uint8_t endType = static_cast<uint8_t>(blob[*endTypeAt]);
    // Only the two ending types give true; endsOnDate is left untouched on every false return.
    switch (endType) {
        case kEndsAfterDate:
            endsOnDate = true;
            return true;
        case kEndsAfterCount:
            endsOnDate = false;
            return true;
        case kEndsNever:
            LogLine("OOMToTarvikAppt::IsRecurUntil() - this recurrence never ends");
            return false;
        default:
            LogLine("OOMToTarvikAppt::IsRecurUntil() - invalid end of recurrence type %x", endType);
            return false;
    }
}

}  // namespace Tarvik::Mail
