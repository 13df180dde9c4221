#include "convert/calendar/TzInfo.h"

#include <fmt/format.h>

#include "base/Error.h"

namespace Tarvik::Mail {

namespace {

constexpr size_t kTimeZoneStructSize = 48;
// lBias, lStandardBias, lDaylightBias, wStandardYear, then stStandardDate; wDaylightYear, stDaylightDate.
constexpr size_t kStandardDateOffset = 14;
constexpr size_t kDaylightDateOffset = 32;

int32_t I32(std::string_view b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = v << 8 | static_cast<uint8_t>(b[at + i]);
    }
    return static_cast<int32_t>(v);
}

int32_t U16(std::string_view b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
}

// SYSTEMTIME: year, month, day of week, day (the week for a rule), hour, minute, second, milliseconds.
void ReadRule(std::string_view b, size_t at, int32_t& week, int32_t& weekday, int32_t& month, int32_t& hour,
              int32_t& minute, int32_t& second) {
    month = U16(b, at + 2);
    weekday = U16(b, at + 4);
    week = U16(b, at + 6);
    hour = U16(b, at + 8);
    minute = U16(b, at + 10);
    second = U16(b, at + 12);
}

}  // namespace

TzInfo ReadTzInfo(std::string_view timeZoneStruct, std::string description) {
    if (timeZoneStruct.size() < kTimeZoneStructSize) {
        throw tvk::Error(tvk::ErrorKind::Source,
                         fmt::format("PidLidTimeZoneStruct has {} bytes, not 48", timeZoneStruct.size()));
    }
    TzInfo z = ReadZoneRecord(timeZoneStruct, kStandardDateOffset, kDaylightDateOffset);
    z.id = std::move(description);
    return z;
}

TzInfo ReadZoneRecord(std::string_view b, size_t standardDateAt, size_t daylightDateAt) {
    TzInfo z;
    int32_t bias = I32(b, 0);
    int32_t daylightBias = I32(b, 8);
    // No zone is a day or more away from UTC, nor shifts its clocks by a day.
    if (bias <= -kMinutesPerDay || bias >= kMinutesPerDay || daylightBias <= -kMinutesPerDay ||
        daylightBias >= kMinutesPerDay) {
        throw tvk::Error(tvk::ErrorKind::Source,
                         fmt::format("time zone biases {} and {} are not offsets within a day", bias, daylightBias));
    }
    z.stdOffset = -bias;
    z.dstOffset = -bias - daylightBias;
    ReadRule(b, standardDateAt, z.stdWeek, z.stdWeekday, z.stdMonth, z.stdHour, z.stdMinute, z.stdSecond);
    ReadRule(b, daylightDateAt, z.dstWeek, z.dstWeekday, z.dstMonth, z.dstHour, z.dstMinute, z.dstSecond);
    return z;
}

}  // namespace Tarvik::Mail
