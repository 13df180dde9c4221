// The worked examples of MS-OXOCAL 4.1.1 (corpus/recurrence) read with the values the document
// gives for them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mapi/objectmodel/AppointmentRecurrencePattern.h"
#include "mapi/objectmodel/RecurrenceInstances.h"
#include "tests/mapi/objectmodel/IcalWitness.h"
#include "tests/support/TestSupport.h"
#include "tools/RecurrenceBlobWriter.h"
#include "tools/RecurrenceDescription.h"

namespace Tarvik::Mapi {
namespace {

// Reads one blob from the corpus's recurrence directory and parses it as a full appointment
// pattern.
AppointmentRecurrencePattern ReadExample(const std::string& name) {
    return ReadAppointmentRecurrencePattern(TestSupport::ReadFile(*TestSupport::CorpusDir() / "recurrence" / name));
}

constexpr uint32_t kMarch26th2007 = 0x0CBC2080;
constexpr uint32_t kApril16th2007 = 0x0CBC96A0;
constexpr uint32_t kApril20th2007 = 0x0CBCAD20;
constexpr uint32_t kApril7th2011 = 0x0CDC7E20;

// Both weekly examples share this pattern: 12 occurrences on the days of mask 0x32, from 26 March
// to 20 April 2007.
void ExpectWeeklyMondayThursdayFriday(const RecurrencePattern& p) {
    EXPECT_EQ(p.frequency, RecurFrequency::Weekly);
    EXPECT_EQ(p.patternType, PatternType::Week);
    EXPECT_EQ(p.period, 1u);
    EXPECT_EQ(p.dayOfWeekMask, 0x32u);
    EXPECT_EQ(p.endType, EndType::AfterOccurrences);
    EXPECT_EQ(p.occurrenceCount, 12u);
    EXPECT_EQ(p.startDate, kMarch26th2007);
    EXPECT_EQ(p.endDate, kApril20th2007);
}

TEST(WorkedExamples, WeeklyWithoutExceptions) {
    TVK_REQUIRE_CORPUS();
    AppointmentRecurrencePattern a = ReadExample("90-ms-oxocal-4.1.1.1-weekly-no-exceptions.bin");
    ExpectWeeklyMondayThursdayFriday(a.pattern);
    EXPECT_TRUE(a.pattern.deletedInstanceDates.empty());
    EXPECT_EQ(a.startTimeOffset, 600u);  // 10:00
    EXPECT_EQ(a.endTimeOffset, 630u);
    EXPECT_TRUE(a.exceptions.empty());
}

TEST(WorkedExamples, WeeklyWithAChangedOccurrence) {
    TVK_REQUIRE_CORPUS();
    AppointmentRecurrencePattern a = ReadExample("91-ms-oxocal-4.1.1.2-weekly-with-exceptions.bin");
    ExpectWeeklyMondayThursdayFriday(a.pattern);
    // The moved occurrence is in both the deleted and the modified list, and its single
    // ExceptionChange carries the new times.
    EXPECT_THAT(a.pattern.deletedInstanceDates, testing::ElementsAre(kApril16th2007));
    EXPECT_THAT(a.pattern.modifiedInstanceDates, testing::ElementsAre(kApril16th2007));
    ASSERT_EQ(a.exceptions.size(), 1u);
    const ExceptionChange& e = a.exceptions[0];
    EXPECT_EQ(e.startDateTime, kApril16th2007 + 660);  // moved from 10:00 to 11:00
    EXPECT_EQ(e.endDateTime, kApril16th2007 + 690);
    EXPECT_EQ(e.originalStartDate, kApril16th2007 + 600);
    // Only subject and location are overridden, each stored in both an 8-bit and a wide form,
    // which read the same here.
    EXPECT_EQ(e.overrideFlags, kOverrideSubject | kOverrideLocation);
    EXPECT_EQ(e.subjectAnsi, "Simple Recurrence with exceptions");
    EXPECT_EQ(e.subject, "Simple Recurrence with exceptions");
    EXPECT_EQ(e.locationAnsi, "34/4141");
    EXPECT_EQ(e.location, "34/4141");
    EXPECT_EQ(e.changeHighlight, 0u);
}

TEST(WorkedExamples, EveryThirdDayWithDeletions) {
    TVK_REQUIRE_CORPUS();
    AppointmentRecurrencePattern a = ReadExample("92-ms-oxocal-4.1.1.3-daily-with-deletions.bin");
    const RecurrencePattern& p = a.pattern;
    EXPECT_EQ(p.frequency, RecurFrequency::Daily);
    EXPECT_EQ(p.patternType, PatternType::Day);
    // Daily periods are in minutes. Every third day over the 27 days from 7 April gives offsets 0,
    // 3, …, 27, the ten occurrences of occurrenceCount.
    EXPECT_EQ(p.period, 3 * kMinutesPerDay);
    EXPECT_EQ(p.endType, EndType::AfterDate);
    EXPECT_EQ(p.occurrenceCount, 10u);
    EXPECT_EQ(p.startDate, kApril7th2011);
    EXPECT_EQ(p.endDate, kApril7th2011 + 27 * kMinutesPerDay);  // 2011-05-04
    EXPECT_THAT(p.deletedInstanceDates,
                testing::ElementsAre(kApril7th2011 + 12 * kMinutesPerDay, kApril7th2011 + 15 * kMinutesPerDay));
    EXPECT_TRUE(p.modifiedInstanceDates.empty());
    EXPECT_EQ(a.startTimeOffset, 480u);  // 08:00-08:30
    EXPECT_EQ(a.endTimeOffset, 510u);
}

TEST(WorkedExamples, YearlyHebrewLunarWithAnException) {
    TVK_REQUIRE_CORPUS();
    AppointmentRecurrencePattern a = ReadExample("93-ms-oxocal-4.1.1.6-yearly-hebrew-lunar-with-exception.bin");
    const RecurrencePattern& p = a.pattern;
    EXPECT_EQ(p.frequency, RecurFrequency::Yearly);
    EXPECT_EQ(p.patternType, PatternType::Month);
    EXPECT_STREQ(CalendarTypeName(p.calendarType), "Hebrew lunar");
    EXPECT_FALSE(IsGregorianCalendar(p.calendarType));
    // A period of 12 months makes the series yearly, and its never-ending end type goes with
    // kNoEndDate.
    EXPECT_EQ(p.period, 12u);
    EXPECT_EQ(p.dayOfMonth, 3u);
    EXPECT_EQ(p.endType, EndType::Never);
    EXPECT_EQ(p.endDate, kNoEndDate);
    EXPECT_THAT(p.modifiedInstanceDates, testing::ElementsAre(kApril7th2011));
    ASSERT_EQ(a.exceptions.size(), 1u);
    const ExceptionChange& e = a.exceptions[0];
    EXPECT_EQ(e.overrideFlags, kOverrideReminderDelta | kOverrideBusyStatus | kOverrideExceptionalBody);
    EXPECT_EQ(e.reminderDelta, 60u);
    EXPECT_EQ(e.busyStatus, 1u);
    // With no subject override, the exception carries no subject.
    EXPECT_FALSE(e.subject);
    EXPECT_EQ(e.startDateTime, kApril7th2011 + 480);
}

// The occurrences the patterns imply end where the blobs say, and hold every deleted date.
TEST(WorkedExamples, OccurrencesAgreeWithTheBlobs) {
    TVK_REQUIRE_CORPUS();
    // The Hebrew lunar example is left out, since OccurrenceDates refuses non-Gregorian calendars.
    for (const char* name : {"90-ms-oxocal-4.1.1.1-weekly-no-exceptions.bin", "91-ms-oxocal-4.1.1.2-weekly-with-exceptions.bin",
                             "92-ms-oxocal-4.1.1.3-daily-with-deletions.bin"}) {
        RecurrencePattern p = ReadExample(name).pattern;
        std::vector<BlobMinutes> dates = OccurrenceDates(p, 1000);
        // OccurrenceDates keeps deleted dates, so the count equals occurrenceCount and every
        // deleted date is among the results.
        ASSERT_EQ(dates.size(), p.occurrenceCount) << name;
        EXPECT_EQ(dates.front(), p.startDate) << name;
        EXPECT_EQ(dates.back(), p.endDate) << name;
        for (BlobMinutes deleted : p.deletedInstanceDates) {
            EXPECT_THAT(dates, testing::Contains(deleted)) << name;
        }
    }
}

// pstgen's encoder writes what Outlook wrote: encoding the values read gives the example's bytes.
TEST(WorkedExamples, EncodingTheValuesReadGivesTheSameBytes) {
    TVK_REQUIRE_CORPUS();
    for (const char* name : {"90-ms-oxocal-4.1.1.1-weekly-no-exceptions.bin", "91-ms-oxocal-4.1.1.2-weekly-with-exceptions.bin",
                             "92-ms-oxocal-4.1.1.3-daily-with-deletions.bin",
                             "93-ms-oxocal-4.1.1.6-yearly-hebrew-lunar-with-exception.bin"}) {
        std::string bytes = TestSupport::ReadFile(*TestSupport::CorpusDir() / "recurrence" / name);
        // The values read, encoded again, must give back every byte, including those of the Hebrew
        // lunar example.
        EXPECT_EQ(pstgen::EncodeAppointmentRecurrencePattern(ReadAppointmentRecurrencePattern(bytes)), bytes) << name;
    }
}

// pstgen describes the examples' series as Outlook wrote them: first date-time, end date and count included.
TEST(WorkedExamples, PstgenDescribesTheSameSeries) {
    TVK_REQUIRE_CORPUS();
    struct Case {
        const char* file;
        const char* recurrence;
        BlobMinutes start;
    };
    for (const Case& c : {Case{"90-ms-oxocal-4.1.1.1-weekly-no-exceptions.bin",
                               R"({"pattern": "weekly", "days": ["MO", "TH", "FR"], "count": 12})", kMarch26th2007},
                          Case{"92-ms-oxocal-4.1.1.3-daily-with-deletions.bin",
                               R"({"pattern": "daily", "interval": 3, "until": "2011-05-04"})", kApril7th2011}}) {
        RecurrencePattern example = ReadExample(c.file).pattern;
        example.deletedInstanceDates.clear();  // the occurrences a description deletes are added by the appointment
        // The description is parsed with the example's first date. Comparing the encoded patterns
        // checks every field at once, including the end date and the count.
        RecurrencePattern described = pstgen::ParseRecurrence(nlohmann::json::parse(c.recurrence), c.start);
        EXPECT_EQ(pstgen::EncodeRecurrencePattern(described), pstgen::EncodeRecurrencePattern(example)) << c.file;
    }
}

// libical's expansion of the Gregorian examples (their zone is not part of the blob: UTC here) gives
// the occurrences the blobs imply.
TEST(WorkedExamples, LibicalAgreesOnTheOccurrences) {
    TVK_REQUIRE_CORPUS();
    for (const char* name : {"90-ms-oxocal-4.1.1.1-weekly-no-exceptions.bin",
                             "91-ms-oxocal-4.1.1.2-weekly-with-exceptions.bin",
                             "92-ms-oxocal-4.1.1.3-daily-with-deletions.bin"}) {
        AppointmentRecurrencePattern a = ReadExample(name);
        // The limit of 100 is above each example's occurrence count, so both sides expand the
        // whole series.
        EXPECT_EQ(Testing::BlobOccurrences(a, {}, 100), Testing::LibicalOccurrences(a, {}, 100)) << name;
    }
}

}  // namespace
}  // namespace Tarvik::Mapi
