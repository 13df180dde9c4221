// Appointment and task values read from a PST through the MAPI layer, each from the property
// Outlook reads (tests/mapi/fixtures/objectmodel-items.json).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/FileTime.h"
#include "mapi/objectmodel/AppointmentItem.h"
#include "mapi/objectmodel/TaskItem.h"
#include "tests/mapi/source/SourceFixture.h"

namespace Tarvik::Mapi {
namespace {

// Turns a Unix-seconds instant into the FileTime value that the item fields hold.
int64_t At(int64_t unixSeconds) { return FileTime::FromUnixSeconds(unixSeconds); }

class ItemValues : public testing::Test {
  protected:
    // Each test builds and opens a fresh PST from the objectmodel-items description.
    void SetUp() override {
        SourceFixture::PrepareSource();
        pst_ = SourceFixture::Open(SourceFixture::BuildPst("objectmodel-items"));
        ASSERT_TRUE(pst_);
    }
    std::unique_ptr<IMessage> Item(const char* folder, const char* subject) {
        return SourceFixture::OpenItemBySubject(*pst_, folder, subject);
    }
    std::unique_ptr<SourceFixture::OpenedPst> pst_;
};

// The recurring, private and reminded appointment is read through the object model, including its
// one exception's location override.
TEST_F(ItemValues, AppointmentFromItsProperties) {
    auto message = Item("Calendar", "Weekly review");
    ASSERT_TRUE(message);
    AppointmentItem a = ReadAppointmentItem(*message);
    EXPECT_EQ(a.subject, "Weekly review");
    EXPECT_EQ(a.location, "Room 7");
    EXPECT_EQ(a.start, At(1174896000));  // 2007-03-26 08:00 UTC
    EXPECT_EQ(a.end, At(1174897800));
    // 1800 seconds between start and end read as 30 minutes.
    EXPECT_EQ(a.durationMinutes, 30);
    EXPECT_FALSE(a.allDay);
    EXPECT_EQ(a.busyStatus, 1);
    EXPECT_EQ(a.responseStatus, 3);
    EXPECT_TRUE(a.reminderSet);
    EXPECT_EQ(a.reminderMinutes, 15);
    EXPECT_TRUE(a.isPrivate);
    EXPECT_TRUE(a.isRecurring);
    EXPECT_EQ(a.timeZoneDescription, "(UTC+01:00) Amsterdam, Berlin");
    EXPECT_FALSE(a.entryId.empty());
    auto recurrence = a.Recurrence();
    ASSERT_TRUE(recurrence);
    ASSERT_EQ(recurrence->exceptions.size(), 1u);
    EXPECT_EQ(recurrence->exceptions[0].location, "34/4141");
}

// An item with none of the properties reads as Outlook's defaults: duration -1, busy status 2, and
// no times, blob, zone or recurrence.
TEST_F(ItemValues, AppointmentWithoutPropertiesGetsOutlooksDefaults) {
    auto message = Item("Calendar", "Plain");
    ASSERT_TRUE(message);
    AppointmentItem a = ReadAppointmentItem(*message);
    EXPECT_EQ(a.durationMinutes, -1);
    EXPECT_EQ(a.busyStatus, 2);
    EXPECT_FALSE(a.start || a.recurrenceBlob || a.timeZoneStruct);
    EXPECT_FALSE(a.isRecurring || a.isPrivate || a.reminderSet);
    EXPECT_FALSE(a.Recurrence());
}

// A recurring task with work, billing, companies and owner values; dateCompleted is absent, so it
// reads as no value.
TEST_F(ItemValues, TaskFromItsProperties) {
    auto message = Item("Tasks", "Write it");
    ASSERT_TRUE(message);
    TaskItem t = ReadTaskItem(*message);
    EXPECT_EQ(t.status, 1);
    EXPECT_DOUBLE_EQ(t.percentComplete, 0.5);
    EXPECT_EQ(t.startDate, At(1709251200));
    EXPECT_EQ(t.dueDate, At(1709856000));
    EXPECT_FALSE(t.dateCompleted);
    EXPECT_EQ(t.totalWorkMinutes, 600);
    EXPECT_EQ(t.actualWorkMinutes, 240);
    EXPECT_THAT(t.companies, testing::ElementsAre("Contoso", "Fabrikam"));
    EXPECT_EQ(t.mileage, "12 km");
    EXPECT_EQ(t.billing, "Project X");
    EXPECT_EQ(t.importance, 2);
    EXPECT_EQ(t.owner, "Ann");
    EXPECT_TRUE(t.isRecurring);
    auto recurrence = t.Recurrence();
    ASSERT_TRUE(recurrence);
    // The day mask and the count of 12 come straight from the task's recurrence blob.
    EXPECT_EQ(recurrence->dayOfWeekMask, 0x32u);
    EXPECT_EQ(recurrence->occurrenceCount, 12u);
}

}  // namespace
}  // namespace Tarvik::Mapi
