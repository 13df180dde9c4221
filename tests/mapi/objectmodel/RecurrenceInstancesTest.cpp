// The occurrence dates a pattern implies, for every Gregorian pattern type and end type.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "mapi/objectmodel/RecurrenceBlobError.h"
#include "mapi/objectmodel/RecurrenceInstances.h"

namespace Tarvik::Mapi {
namespace {

using namespace std::chrono;

// Turns a calendar day into blob minutes: the whole days since 1601-01-01 times kMinutesPerDay, so
// 1601-01-02 gives one kMinutesPerDay.
BlobMinutes Date(year_month_day ymd) {
    return static_cast<BlobMinutes>((sys_days{ymd} - sys_days{year{1601} / January / 1}).count() * kMinutesPerDay);
}

// Reverses Date so expectations can be written as text. Integer division drops any minutes within
// the day, and each date prints as YYYY-MM-DD, ten characters that fit the 16-byte buffer.
std::vector<std::string> Texts(const std::vector<BlobMinutes>& dates) {
    std::vector<std::string> out;
    for (BlobMinutes d : dates) {
        year_month_day ymd{sys_days{year{1601} / January / 1} + days{d / kMinutesPerDay}};
        char text[16];
        snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                 static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
        out.emplace_back(text);
    }
    return out;
}

// Every pattern built here ends after 4 occurrences, which is why each expected list below has
// four dates. Period is in minutes for Day patterns and in weeks or months for the others, so a
// period of 12 months makes a yearly series.
RecurrencePattern Pattern(PatternType type, uint32_t period, year_month_day start) {
    RecurrencePattern p;
    p.patternType = type;
    p.period = period;
    p.startDate = Date(start);
    p.endType = EndType::AfterOccurrences;
    p.occurrenceCount = 4;
    return p;
}

struct ExpansionCase {
    const char* name;
    RecurrencePattern pattern;
    std::vector<std::string> expected;
};

TEST(OccurrenceDates, FollowEveryPatternType) {
    auto every2Days = Pattern(PatternType::Day, 2 * kMinutesPerDay, 2024y / February / 27);
    auto weekdays = Pattern(PatternType::Week, 1, 2024y / March / 1);  // a Friday
    weekdays.dayOfWeekMask = 0x3E;
    // 2024-03-06 is a Wednesday, so the first week gives only that day. The next week is skipped,
    // the week of the 18th gives Monday 18 and Wednesday 20, and after another skipped week comes
    // Monday 1 April.
    auto biweeklyMonWed = Pattern(PatternType::Week, 2, 2024y / March / 6);  // a Wednesday
    biweeklyMonWed.dayOfWeekMask = 0x0A;
    biweeklyMonWed.firstDayOfWeek = 1;
    auto on31st = Pattern(PatternType::Month, 1, 2024y / January / 31);
    on31st.dayOfMonth = 31;
    auto monthEnd = Pattern(PatternType::MonthEnd, 1, 2023y / November / 30);
    monthEnd.dayOfMonth = 31;
    auto secondTuesday = Pattern(PatternType::MonthNth, 2, 2024y / January / 9);
    secondTuesday.dayOfWeekMask = 0x04;
    secondTuesday.nthWeek = 2;
    // nthWeek 5 picks the last matching weekday: November 2023 has four Fridays and gives the
    // 24th, while November 2024 has five and gives the 29th.
    auto lastFridayOfNovember = Pattern(PatternType::MonthNth, 12, 2023y / November / 24);
    lastFridayOfNovember.dayOfWeekMask = 0x20;
    lastFridayOfNovember.nthWeek = 5;
    auto lastWeekday = Pattern(PatternType::MonthNth, 1, 2024y / March / 29);
    lastWeekday.dayOfWeekMask = 0x3E;
    lastWeekday.nthWeek = 5;
    auto feb29th = Pattern(PatternType::Month, 12, 2024y / February / 29);
    feb29th.dayOfMonth = 29;

    const ExpansionCase cases[] = {
        {"every 2 days over a leap day", every2Days, {"2024-02-27", "2024-02-29", "2024-03-02", "2024-03-04"}},
        {"every weekday", weekdays, {"2024-03-01", "2024-03-04", "2024-03-05", "2024-03-06"}},
        {"Monday and Wednesday every 2 weeks", biweeklyMonWed, {"2024-03-06", "2024-03-18", "2024-03-20", "2024-04-01"}},
        {"the 31st, clamped to short months", on31st, {"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30"}},
        {"month end", monthEnd, {"2023-11-30", "2023-12-31", "2024-01-31", "2024-02-29"}},
        {"second Tuesday every 2 months", secondTuesday, {"2024-01-09", "2024-03-12", "2024-05-14", "2024-07-09"}},
        {"last Friday of November", lastFridayOfNovember, {"2023-11-24", "2024-11-29", "2025-11-28", "2026-11-27"}},
        {"last weekday of the month", lastWeekday, {"2024-03-29", "2024-04-30", "2024-05-31", "2024-06-28"}},
        {"29 February yearly", feb29th, {"2024-02-29", "2025-02-28", "2026-02-28", "2027-02-28"}},
    };
    for (const ExpansionCase& c : cases) {
        // The limit of 100 is well above four, so in these cases only the occurrence count ends
        // the series.
        EXPECT_THAT(Texts(OccurrenceDates(c.pattern, 100)), testing::ElementsAreArray(c.expected)) << c.name;
    }
}

TEST(OccurrenceDates, StopAtTheEndDateOrTheLimit) {
    auto daily = Pattern(PatternType::Day, kMinutesPerDay, 2024y / March / 30);
    // The end date is inclusive: 2 April is itself an occurrence.
    daily.endType = EndType::AfterDate;
    daily.endDate = Date(2024y / April / 2);
    EXPECT_THAT(Texts(OccurrenceDates(daily, 100)),
                testing::ElementsAre("2024-03-30", "2024-03-31", "2024-04-01", "2024-04-02"));
    daily.endType = EndType::Never;
    daily.endDate = kNoEndDate;
    // With no end, only the limit stops the expansion, at exactly 1000 dates.
    EXPECT_EQ(OccurrenceDates(daily, 1000).size(), 1000u);

    // Periods far beyond the last date a blob can hold end the series after its first date.
    for (PatternType type : {PatternType::Day, PatternType::Week, PatternType::Month}) {
        // This is the largest multiple of kMinutesPerDay that fits in 32 bits, read as days in
        // minutes, weeks or months, and it puts the second occurrence past any date a blob can
        // hold. The Friday mask and day 1 both match 1 March 2024, so the first date is an
        // occurrence for each type.
        auto huge = Pattern(type, 0xFFFFFFFF / kMinutesPerDay * kMinutesPerDay, 2024y / March / 1);
        huge.dayOfWeekMask = 0x20;
        huge.dayOfMonth = 1;
        huge.endType = EndType::Never;
        EXPECT_EQ(OccurrenceDates(huge, 1000).size(), 1u) << PatternTypeName(type);
    }
}

TEST(OccurrenceDates, RefuseOtherCalendars) {
    auto hijri = Pattern(PatternType::HjMonth, 1, 2024y / March / 1);
    hijri.dayOfMonth = 1;
    EXPECT_THROW(OccurrenceDates(hijri, 10), RecurrenceBlobError);
    // A Gregorian pattern type is still refused when the calendar type is not Gregorian, and the
    // error names that calendar.
    auto hebrew = Pattern(PatternType::Month, 12, 2024y / March / 1);
    hebrew.dayOfMonth = 1;
    hebrew.calendarType = 0x08;
    try {
        OccurrenceDates(hebrew, 10);
        ADD_FAILURE() << "no error";
    } catch (const RecurrenceBlobError& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("Hebrew lunar"));
    }
}

}  // namespace
}  // namespace Tarvik::Mapi
