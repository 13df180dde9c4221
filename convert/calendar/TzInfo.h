#pragma once
// The time zone of a calendar item as the converters carry it, read from PidLidTimeZoneStruct (the
// 48-byte TZREG record of MS-OXOCAL) and PidLidTimeZoneDescription.

#include <cstdint>
#include <string>
#include <string_view>

namespace Tarvik::Mail {

inline constexpr int32_t kMinutesPerDay = 1440;

// Offsets are minutes east of UTC. A rule is week 1-4 (5: the last) of a weekday (0 Sunday) in a
// month (1-12) at a local time; a standard month of 0 means the zone has no daylight saving time.
struct TzInfo {
    std::string id;
    int32_t stdOffset = 0;
    int32_t dstOffset = 0;
    int32_t stdWeek = 0, stdWeekday = 0, stdMonth = 0, stdHour = 0, stdMinute = 0, stdSecond = 0;
    int32_t dstWeek = 0, dstWeekday = 0, dstMonth = 0, dstHour = 0, dstMinute = 0, dstSecond = 0;

    bool HasDaylightTime() const { return stdMonth != 0; }
};

// From the bytes of PidLidTimeZoneStruct and the text of PidLidTimeZoneDescription (the id). Throws
// tvk::Error (kind Source) when the record is shorter than 48 bytes or a bias is a day or more. The
// rules are not checked here:
// a zone whose rules make no sense is refused where it is used.
TzInfo ReadTzInfo(std::string_view timeZoneStruct, std::string description);

// The zone of a record that starts with lBias, lStandardBias, lDaylightBias and holds the two
// SYSTEMTIME rules at the given offsets (PidLidTimeZoneStruct, a TZRULE); no id. The caller has
// checked that the record is long enough; biases of a day or more throw tvk::Error.
TzInfo ReadZoneRecord(std::string_view record, size_t standardDateAt, size_t daylightDateAt);

}  // namespace Tarvik::Mail
