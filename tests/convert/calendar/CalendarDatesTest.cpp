// The PidLidTimeZoneStruct record, the converters' doubles, and the dates of a calendar request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/Error.h"
#include "convert/calendar/CalendarDates.h"
#include "convert/calendar/MachineZone.h"
#include "convert/calendar/OleDate.h"
#include "tarvik/TarvikException.h"
#include "tests/convert/calendar/ZoneEnvironment.h"
#include "tests/support/TestSupport.h"

namespace Tarvik::Mail {
namespace {

using TestSupport::LittleEndian;

// lBias -60, lDaylightBias -60, to standard time on the last Sunday of October at 03:00, to daylight
// time on the last Sunday of March at 02:00 (W. Europe).
std::string WestEuropeStruct() {
    // The record is 48 bytes: three 32-bit biases, then for each transition date a 2-byte field
    // followed by eight 16-bit values. The truncation check cuts it to 47 bytes.
    return LittleEndian({-60, 0, -60}, 4) + LittleEndian({0}, 2) +
           LittleEndian({0, 10, 0, 5, 3, 0, 0, 0}, 2) + LittleEndian({0}, 2) +
           LittleEndian({0, 3, 0, 5, 2, 0, 0, 0}, 2);
}

// The second argument becomes the zone's id.
TzInfo WestEurope() { return ReadTzInfo(WestEuropeStruct(), "(UTC+01:00) Amsterdam, Berlin"); }

TEST(TzInfo, ReadsTheTimeZoneStruct) {
    TzInfo z = WestEurope();
    EXPECT_EQ(z.id, "(UTC+01:00) Amsterdam, Berlin");
    // Offsets are minutes east of UTC, the negated bias: a bias of -60 gives 60, and adding the
    // daylight bias gives -(-60 - 60) = 120.
    EXPECT_EQ(z.stdOffset, 60);
    EXPECT_EQ(z.dstOffset, 120);
    // Week 5 stands for the last such weekday of the month, and weekday 0 is Sunday.
    EXPECT_EQ(std::tie(z.stdWeek, z.stdWeekday, z.stdMonth, z.stdHour, z.stdMinute), std::tuple(5, 0, 10, 3, 0));
    EXPECT_EQ(std::tie(z.dstWeek, z.dstWeekday, z.dstMonth, z.dstHour, z.dstMinute), std::tuple(5, 0, 3, 2, 0));
    WindowsZone w = ToWindowsZone(z);
    EXPECT_EQ(w.bias, -60);
    EXPECT_EQ(w.daylightBias, -60);
    // A record one byte short, or a bias of -1440 minutes (a whole day), is refused with
    // tvk::Error.
    EXPECT_THROW(ReadTzInfo(WestEuropeStruct().substr(0, 47), ""), tvk::Error);
    std::string dayAway = WestEuropeStruct();
    dayAway.replace(0, 4, LittleEndian({-1440}, 4));
    EXPECT_THROW(ReadTzInfo(dayAway, ""), tvk::Error);
}

TEST(OleDate, CountsDaysFrom1899) {
    // OLE dates count days since 1899-12-30, with the fraction as the time of day, and 25569 days
    // separate that day from the Unix epoch. For negative dates the fraction still runs forward,
    // so -1.25 is 06:00 on the 29th, not 18:00 on the 28th.
    const std::pair<double, int64_t> cases[] = {
        {0.0, -25569 * 86400LL},                    // 1899-12-30 00:00
        {25569.0, 0},                               // 1970-01-01
        {45383.375, 1711929600LL + 9 * 3600},       // 2024-04-01 09:00
        {-1.25, (-25569 - 1) * 86400LL + 6 * 3600}, // 1899-12-29 06:00
    };
    for (const auto& [date, seconds] : cases) {
        EXPECT_EQ(FromOleDate(date), seconds) << date;
        // Each case must also convert back to the same double.
        EXPECT_DOUBLE_EQ(ToOleDate(seconds), date) << date;
    }
}

TEST(CalendarDates, ConvertsAZoneTimeToTheMachineZone) {
    // Sets the machine zone for the duration of the test.
    Testing::ScopedTz tz("America/New_York");
    double out = 0;
    // 2024-01-15 09:00 in W. Europe is 03:00 in New York; 2024-07-15 09:00 also (both in summer time).
    ASSERT_TRUE(ConvertTzDoubleToLocalDouble(WestEurope(), out, 45306.375));
    EXPECT_EQ(FromOleDate(out), FromOleDate(45306.125));
    ASSERT_TRUE(ConvertTzDoubleToLocalDouble(WestEurope(), out, 45488.375));
    EXPECT_EQ(FromOleDate(out), FromOleDate(45488.125));
    // kNoDate and dates before the supported range give false rather than a converted value.
    EXPECT_FALSE(ConvertTzDoubleToLocalDouble(WestEurope(), out, kNoDate));
    EXPECT_FALSE(ConvertTzDoubleToLocalDouble(WestEurope(), out, -200000.0));  // year 1352
}

TEST(CalendarDates, RefusesZonesWhoseRulesMakeNoSense) {
    TzInfo broken = WestEurope();
    // Month 13 lies outside 1 to 12, so no transition date exists, and the conversion throws a
    // TarvikException with this fixed message and code.
    broken.dstMonth = 13;
    double out = 0;
    try {
        ConvertTzDoubleToLocalDouble(broken, out, 45306.375);
        ADD_FAILURE() << "no exception";
    } catch (const Tarvik::TarvikException& e) {
        EXPECT_EQ(e.Message(), "Invalid timezone");
        EXPECT_EQ(e.Code(), "Timezone Exception");
    }
}

TEST(CalendarDates, FormatsInTheItemsZoneOrInUtc) {
    Testing::ScopedTz tz("Europe/Berlin");
    double nineInWinter = 45306.375;  // 2024-01-15 09:00 machine time (UTC+1)
    // Without a zone, the machine time is written in UTC with a trailing Z, so 09:00 Berlin winter
    // time becomes 08:00Z. With the item's zone, it is written as that zone's wall-clock time
    // without Z.
    EXPECT_EQ(FormatCalendarDate(nineInWinter, std::nullopt, true), "20240115T080000Z");
    EXPECT_EQ(FormatCalendarDate(nineInWinter, WestEurope(), true), "20240115T090000");
    // Bias 300 and daylight bias -60; standard time starts on the first Sunday of November at
    // 02:00 and daylight time on the second Sunday of March.
    TzInfo eastern = ReadTzInfo(LittleEndian({300, 0, -60}, 4) + LittleEndian({0}, 2) +
                                    LittleEndian({0, 11, 0, 1, 2, 0, 0, 0}, 2) + LittleEndian({0}, 2) +
                                    LittleEndian({0, 3, 0, 2, 2, 0, 0, 0}, 2),
                                "Eastern");
    // A weekly meeting at 09:00 New York time, held on a machine in Berlin: written with its own time.
    double machineTime = 0;
    // Converting to machine time and formatting back in the same zone must give the original
    // 09:00; with false only the date is written.
    ASSERT_TRUE(ConvertTzDoubleToLocalDouble(eastern, machineTime, 45306.375));
    EXPECT_EQ(FormatCalendarDate(machineTime, eastern, true), "20240115T090000");
    EXPECT_EQ(FormatCalendarDate(machineTime, eastern, false), "20240115");
}

TEST(CalendarDates, KeepTheInstantInTheRepeatedHour) {
    Testing::ScopedTz tz("Europe/Berlin");
    // 2024-10-27 00:30Z and 01:30Z are both 02:30 in Berlin.
    for (auto [utc, text] : {std::pair{1729989000LL, "20241027T003000Z"}, std::pair{1729992600LL, "20241027T013000Z"}}) {
        MachineDate date = MachineDateFromUtc(utc);
        // 1729989000 plus 7200 is 02:30 read as if it were UTC, which shows that the OLE date
        // holds Berlin wall-clock time.
        EXPECT_EQ(FromOleDate(date.date), 1729989000LL + 2 * 3600) << text;  // the same wall-clock time
        EXPECT_EQ(UtcFromMachineDate(date), utc) << text;
        EXPECT_EQ(FormatCalendarDate(date.date, std::nullopt, true, date.fold), text);
        // In the zone's own time both instants print the same 02:30 text.
        EXPECT_EQ(FormatCalendarDate(date.date, WestEurope(), true, date.fold), "20241027T023000") << text;
    }
}

}  // namespace
}  // namespace Tarvik::Mail
