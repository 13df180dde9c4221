// File 14's weekly series in its own zone: the PidLidTimeZoneStruct and TZDEFINITION of the item
// agree, and the blob's local times convert to the UTC times the item and its exception messages
// store (PidLidAppointmentStartWhole: 2016-08-02 15:00Z; exceptions 2016-08-23 16:00Z, 2016-08-30 17:00Z).
#include <gtest/gtest.h>

#include <chrono>

#include "base/FileTime.h"
#include "convert/calendar/TzDefinition.h"
#include "convert/calendar/WindowsZone.h"
#include "mapi/objectmodel/AppointmentRecurrencePattern.h"
#include "pst/NameMap.h"
#include "pst/PropTags.h"
#include "pst/PstFile.h"
#include "tests/support/TestSupport.h"

namespace Tarvik::Mail {
namespace {

using namespace std::chrono;

// Node id of the recurring series inside corpus file 14.
constexpr uint32_t kFile14SeriesNid = 2097348;

// Resolves a named property of the appointment property set through the file's name map and
// returns its bytes, or empty when the message lacks the value. id.value() throws if the name is
// not mapped.
std::string Binary(pst::PstFile& file, const pst::Message& message, uint32_t lid) {
    static const pst::Guid kAppointment = pst::Guid::Parse("{00062002-0000-0000-C000-000000000046}");
    std::optional<uint16_t> id = file.Names().Find(kAppointment, lid);
    // Property tag: the mapped id in the high 16 bits and the binary property type in the low 16.
    auto value = message.Properties().Get(uint32_t{id.value()} << 16 | 0x0102);
    return value ? std::string(value->Raw().begin(), value->Raw().end()) : std::string();
}

// Blob minutes (local time since 1601) as local seconds since 1970.
LocalSeconds Local(Mapi::BlobMinutes minutes) {
    // Minutes times 60 are seconds since 1601; subtracting the 1601-1970 gap gives local seconds
    // since 1970.
    return static_cast<int64_t>(minutes) * 60 - FileTime::kUnixEpochSeconds;
}

// Midnight UTC of the day plus whole hours.
UtcSeconds Utc(year_month_day day, int hour) { return sys_days{day}.time_since_epoch().count() * 86400 + hour * 3600; }

TEST(CorpusZone, File14SeriesLandsOnItsStoredUtcTimes) {
    TVK_REQUIRE_CORPUS();
    pst::PstFile file((*TestSupport::CorpusDir() / "14-javalibpst-dist-list.pst").string());
    pst::Message series = file.OpenMessage(kFile14SeriesNid);
    TzInfo zone = ReadTzInfo(Binary(file, series, 0x8233), "(UTC-08:00) Pacific Time (US & Canada)");
    EXPECT_EQ(zone.stdOffset, -480);
    EXPECT_EQ(zone.dstOffset, -420);

    TzInfo fromDefinition = ReadTzDefinition(Binary(file, series, 0x825E)).ForYear(2016);
    EXPECT_EQ(fromDefinition.id, "Pacific Standard Time");
    // Only offsets and the month and week of both changes are compared, not weekday or hour.
    EXPECT_EQ(std::tie(fromDefinition.stdOffset, fromDefinition.dstOffset, fromDefinition.stdMonth,
                       fromDefinition.stdWeek, fromDefinition.dstMonth, fromDefinition.dstWeek),
              std::tie(zone.stdOffset, zone.dstOffset, zone.stdMonth, zone.stdWeek, zone.dstMonth, zone.dstWeek));

    auto blob = Mapi::ReadAppointmentRecurrencePattern(Binary(file, series, 0x8216));
    WindowsZone w = ToWindowsZone(zone);
    // The first occurrence's local start is its date (local midnight) plus the start-time offset
    // in minutes.
    EXPECT_EQ(ZoneLocalToUtc(w, Local(blob.pattern.startDate + blob.startTimeOffset)), Utc(2016y / August / 2, 15));
    // ASSERT stops the test before exceptions[0] and [1] could be read out of range.
    ASSERT_EQ(blob.exceptions.size(), 2u);
    EXPECT_EQ(ZoneLocalToUtc(w, Local(blob.exceptions[0].startDateTime)), Utc(2016y / August / 23, 16));
    EXPECT_EQ(ZoneLocalToUtc(w, Local(blob.exceptions[1].startDateTime)), Utc(2016y / August / 30, 17));
}

}  // namespace
}  // namespace Tarvik::Mail
