// Windows-style zone rules against glibc's tzdata: for real zones, every instant of two whole years
// (each half hour) to local time, and every local hour back to UTC, around both changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <tuple>
#include <ctime>
#include <vector>

#include "convert/calendar/MachineZone.h"
#include "convert/calendar/WindowsZone.h"
#include "tests/convert/calendar/ZoneEnvironment.h"

namespace Tarvik::Mail {
namespace {

using namespace std::chrono;

constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;

// Seconds east of UTC at that instant in the current TZ, from glibc's localtime_r.
int64_t GlibcOffset(int64_t utc) {
    time_t t = static_cast<time_t>(utc);
    tm fields{};
    localtime_r(&t, &fields);
    return fields.tm_gmtoff;
}

// Every instant whose local time in the current TZ is `local`, found by glibc alone.
std::vector<int64_t> GlibcInstants(int64_t local) {
    std::vector<int64_t> found;
    for (int64_t offset : {GlibcOffset(local - kDay), GlibcOffset(local + kDay)}) {
        int64_t utc = local - offset;
        if (utc + GlibcOffset(utc) == local && (found.empty() || found.front() != utc)) {
            found.push_back(utc);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

TzInfo Zone(int stdOffset, int dstOffset, std::array<int, 4> standard, std::array<int, 4> daylight) {
    TzInfo z;
    z.stdOffset = stdOffset;
    z.dstOffset = dstOffset;
    // Each array is {month, week, weekday, hour}; tuple_cat turns it into a tuple of four ints for
    // std::tie.
    std::tie(z.stdMonth, z.stdWeek, z.stdWeekday, z.stdHour) = std::tuple_cat(standard);
    std::tie(z.dstMonth, z.dstWeek, z.dstWeekday, z.dstHour) = std::tuple_cat(daylight);
    return z;
}

struct ZoneCase {
    const char* windowsName;
    const char* iana;
    TzInfo zone;  // rules as {month, week, weekday, hour}
    int firstYear;
    int changesPerYear;
};

const ZoneCase kZones[] = {
    {"W. Europe", "Europe/Berlin", Zone(60, 120, {10, 5, 0, 3}, {3, 5, 0, 2}), 2023, 2},
    {"Eastern", "America/New_York", Zone(-300, -240, {11, 1, 0, 2}, {3, 2, 0, 2}), 2023, 2},
    {"AUS Eastern", "Australia/Sydney", Zone(600, 660, {4, 1, 0, 3}, {10, 1, 0, 2}), 2023, 2},
    {"India", "Asia/Kolkata", Zone(330, 330, {0, 0, 0, 0}, {0, 0, 0, 0}), 2023, 0},
    // Summer time over the turn of the year, changes at midnight (rules stable 2016-2017).
    {"E. South America", "America/Sao_Paulo", Zone(-180, -120, {2, 3, 0, 0}, {10, 3, 0, 0}), 2016, 2},
    // Daylight offset 0: the rules must not be dropped.
    {"Azores", "Atlantic/Azores", Zone(-60, 0, {10, 5, 0, 1}, {3, 5, 0, 0}), 2023, 2},
};

int64_t YearStart(int y) { return sys_days{year{y} / January / 1}.time_since_epoch().count() * kDay; }

TEST(WindowsZone, UtcToLocalMatchesTzdata) {
    for (const ZoneCase& c : kZones) {
        Testing::ScopedTz tz(c.iana);
        WindowsZone w = ToWindowsZone(c.zone);
        ASSERT_TRUE(HasValidRules(w)) << c.windowsName;
        int mismatches = 0;
        // Runs every half hour from a day before the first year to a day after the second. After
        // six mismatches a zone stops reporting.
        for (int64_t utc = YearStart(c.firstYear) - kDay; utc < YearStart(c.firstYear + 2) + kDay; utc += kHour / 2) {
            ZoneLocalTime local = UtcToZoneLocal(w, utc);
            // Both directions must hold: local time equals glibc's, and converting back with the
            // reported fold returns the same instant.
            if (local.local != utc + GlibcOffset(utc) || ZoneLocalToUtc(w, local.local, local.fold) != utc) {
                ADD_FAILURE() << c.windowsName << " at UTC " << utc;
                if (++mismatches > 5) {
                    break;
                }
            }
        }
    }
}

TEST(WindowsZone, LocalToUtcMatchesTzdataAroundBothChanges) {
    for (const ZoneCase& c : kZones) {
        Testing::ScopedTz tz(c.iana);
        WindowsZone w = ToWindowsZone(c.zone);
        int repeated = 0;
        int skipped = 0;
        for (int64_t local = YearStart(c.firstYear); local < YearStart(c.firstYear + 2); local += kHour) {
            std::vector<int64_t> instants = GlibcInstants(local);
            if (instants.size() == 2) {
                ++repeated;
                EXPECT_EQ(ZoneLocalToUtc(w, local, Fold::Earlier), instants[0]) << c.windowsName << " " << local;
                EXPECT_EQ(ZoneLocalToUtc(w, local, Fold::Later), instants[1]) << c.windowsName << " " << local;
            } else if (instants.empty()) {
                ++skipped;
                // A local time that does not exist is expected to use the offset from before the
                // change. In Berlin on 2024-03-31, 02:00 local takes +1h and gives 01:00 UTC.
                EXPECT_EQ(ZoneLocalToUtc(w, local), local - GlibcOffset(local - kDay)) << c.windowsName << " " << local;
            } else {
                EXPECT_EQ(ZoneLocalToUtc(w, local, Fold::Later), instants[0]) << c.windowsName << " " << local;
            }
        }
        // Two years with one change each way per year give two repeated and two skipped hours;
        // India gives none.
        EXPECT_EQ(repeated, c.changesPerYear) << c.windowsName;
        EXPECT_EQ(skipped, c.changesPerYear) << c.windowsName;
    }
}

TEST(MachineZone, KeepsTheInstantInTheRepeatedHour) {
    Testing::ScopedTz tz("Europe/Berlin");
    // 2024-10-27 00:00 UTC to 02:00 UTC: local 02:00-02:59 comes twice.
    int64_t start = sys_days{2024y / October / 27}.time_since_epoch().count() * kDay;
    // Every quarter hour from 00:00 to 03:00 UTC on the change day must round-trip through local
    // time and fold.
    for (int64_t utc = start; utc < start + 3 * kHour; utc += 15 * 60) {
        ZoneLocalTime local = UtcToMachineLocal(utc);
        EXPECT_EQ(MachineLocalToUtc(local.local, local.fold), utc) << utc;
    }
    // Local 02:30 on 2024-10-27: Earlier uses +2h and gives 00:30 UTC, Later uses +1h and gives
    // 01:30 UTC.
    int64_t twoThirty = start + 2 * kHour + 30 * 60;
    EXPECT_EQ(MachineLocalToUtc(twoThirty, Fold::Earlier), start + 30 * 60);
    EXPECT_EQ(MachineLocalToUtc(twoThirty, Fold::Later), start + 90 * 60);
}

}  // namespace
}  // namespace Tarvik::Mail
