// The occurrences of every series pstgen writes from tests/mapi/fixtures/calendar-items.json, as the
// blob implies them, equal libical's expansion of the series as an RRULE with EXDATEs in its zone.
#include <gtest/gtest.h>

#include "convert/calendar/TzInfo.h"
#include "mapi/objectmodel/AppointmentItem.h"
#include "mapi/objectmodel/TaskItem.h"
#include "tests/mapi/objectmodel/IcalWitness.h"
#include "tests/mapi/source/SourceFixture.h"

namespace Tarvik::Mapi {
namespace {

constexpr size_t kLimit = 400;

Mail::WindowsZone ZoneOf(const AppointmentItem& item) {
    return item.timeZoneStruct
               ? Mail::ToWindowsZone(Mail::ReadTzInfo(*item.timeZoneStruct, item.timeZoneDescription))
               : Mail::WindowsZone{};
}

void ExpectWitnessAgrees(const AppointmentRecurrencePattern& r, const Mail::WindowsZone& zone) {
    std::vector<int64_t> ours = Testing::BlobOccurrences(r, zone, kLimit);
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(ours, Testing::LibicalOccurrences(r, zone, kLimit)) << Testing::SeriesAsICalendar(r, zone);
}

TEST(OccurrenceWitness, EverySeriesOfTheFixtureAgreesWithLibical) {
    SourceFixture::PrepareSource();
    auto pst = SourceFixture::Open(SourceFixture::BuildPst("calendar-items"));
    ASSERT_TRUE(pst);
    size_t series = 0;
    for (const char* subject : {"Project review", "Stand-up", "Backup check", "Rent", "Board meeting",
                                "Anniversary", "Tax return"}) {
        SCOPED_TRACE(subject);
        auto message = SourceFixture::OpenItemBySubject(*pst, "Calendar", subject);
        ASSERT_TRUE(message);
        AppointmentItem item = ReadAppointmentItem(*message);
        auto recurrence = item.Recurrence();
        ASSERT_TRUE(recurrence);
        ExpectWitnessAgrees(*recurrence, ZoneOf(item));
        ++series;
    }
    auto task = SourceFixture::OpenItemBySubject(*pst, "Tasks", "Water the plants");
    ASSERT_TRUE(task);
    AppointmentRecurrencePattern taskSeries;
    taskSeries.pattern = *ReadTaskItem(*task).Recurrence();
    ExpectWitnessAgrees(taskSeries, Mail::WindowsZone{});
}

}  // namespace
}  // namespace Tarvik::Mapi
