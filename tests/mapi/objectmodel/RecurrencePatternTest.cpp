// The recurrence blob reader on blobs written field by field: every pattern and end type, a series
// with changed and deleted occurrences, and damaged blobs rejected with an error naming the fault.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mapi/objectmodel/AppointmentRecurrencePattern.h"
#include "mapi/objectmodel/ExceptionList.h"
#include "mapi/objectmodel/RecurrenceBlobError.h"
#include "tests/mapi/objectmodel/BlobBuilder.h"

namespace Tarvik::Mapi {
namespace {

using Testing::BlobBuilder;
using Testing::PatternBlob;
using Testing::PatternFields;

constexpr uint32_t kApril16 = 0x0CBC96A0;   // 2007-04-16 00:00
// These are the Monday, Wednesday and Friday of one week of the weekly series below, two days
// apart.
constexpr uint32_t kApril18 = kApril16 + 2 * kMinutesPerDay;
constexpr uint32_t kApril20 = kApril16 + 4 * kMinutesPerDay;

// Builds a list with a 32-bit count followed by one 32-bit date per entry, the layout of the
// deleted and modified instance lists.
std::string Dates(std::initializer_list<uint32_t> dates) {
    BlobBuilder b;
    b.U32(dates.size());
    for (uint32_t d : dates) {
        b.U32(d);
    }
    return b.Bytes();
}

// Weekly Mon/Wed/Fri at 10:00-10:30; the 16th moved to 11:00 with every override, the 18th moved
// with a new subject only, the 20th deleted.
std::string SeriesWithExceptions(uint32_t writerVersion2 = 0x3009) {
    PatternFields f;
    // Both moved occurrences are also listed as deleted, next to the 20th, which really is
    // deleted; the reader keeps both lists as written, and ExceptionList tells them apart.
    f.deleted = Dates({kApril16, kApril18, kApril20});
    f.modified = Dates({kApril16, kApril18});
    BlobBuilder b;
    // After the pattern come ReaderVersion2, WriterVersion2, StartTimeOffset 600, EndTimeOffset
    // 630 and an ExceptionCount of 2, which must equal the number of modified dates.
    b.Raw(PatternBlob(f)).U32(0x3006).U32(writerVersion2).U32(600).U32(630).U16(2);
    // ExceptionInfo 1: all flags but the exceptional body.
    b.U32(kApril16 + 660).U32(kApril16 + 690).U32(kApril16 + 600).U16(0x01FF);
    // Each ExceptionInfo holds three dates and its override flags, then only the flagged fields,
    // in this order: subject, meeting type 1, reminder delta 15, reminder set 1, location, busy
    // status 3, attachment 1, sub type 0 and appointment colour 4, the values
    // ReadsChangedAndDeletedOccurrences checks.
    b.Ansi("Moved").U32(1).U32(15).U32(1).Ansi("Room 7").U32(3).U32(1).U32(0).U32(4);
    // ExceptionInfo 2: subject only.
    b.U32(kApril18 + 720).U32(kApril18 + 750).U32(kApril18 + 600).U16(0x0001).Ansi("Gr\xFC\xDF" "e");
    b.U32(0);  // ReservedBlock1
    for (int i = 0; i < 2; ++i) {
        // ChangeHighlight, written as a size then a value, appears only when WriterVersion2 is at
        // least 0x3009, so the same builder also serves OlderWritersHaveNoChangeHighlight.
        if (writerVersion2 >= 0x3009) {
            b.U32(4).U32(i == 0 ? 0x20 : 0x10);  // ChangeHighlight: required attendees / subject
        }
        b.U32(0);  // ReservedBlockEE1
        uint32_t day = i == 0 ? kApril16 : kApril18;
        // The extended dates repeat those of the matching ExceptionInfo; RejectsDamagedBlobs
        // changes one of them to check that the reader compares the two.
        b.U32(day + (i == 0 ? 660 : 720)).U32(day + (i == 0 ? 690 : 750)).U32(day + 600);
        b.Wide(i == 0 ? "Moved" : "Grüße");
        // Only the first exception has a location override, so only it gets a wide location.
        if (i == 0) {
            b.Wide("Raum 7 – Süd");
        }
        b.U32(0);  // ReservedBlockEE2
    }
    b.U32(0);  // ReservedBlock2
    return b.Bytes();
}

TEST(AppointmentRecurrencePattern, ReadsChangedAndDeletedOccurrences) {
    AppointmentRecurrencePattern a = ReadAppointmentRecurrencePattern(SeriesWithExceptions());
    EXPECT_EQ(a.pattern.frequency, RecurFrequency::Weekly);
    EXPECT_EQ(a.pattern.dayOfWeekMask, 0x2Au);
    EXPECT_EQ(a.pattern.endType, EndType::AfterOccurrences);
    EXPECT_THAT(a.pattern.deletedInstanceDates, testing::ElementsAre(kApril16, kApril18, kApril20));
    EXPECT_THAT(a.pattern.modifiedInstanceDates, testing::ElementsAre(kApril16, kApril18));
    EXPECT_EQ(a.startTimeOffset, 600u);
    EXPECT_EQ(a.endTimeOffset, 630u);
    ASSERT_EQ(a.exceptions.size(), 2u);

    const ExceptionChange& full = a.exceptions[0];
    EXPECT_EQ(full.startDateTime, kApril16 + 660);
    EXPECT_EQ(full.endDateTime, kApril16 + 690);
    EXPECT_EQ(full.originalStartDate, kApril16 + 600);
    EXPECT_EQ(full.subjectAnsi, "Moved");
    EXPECT_EQ(full.subject, "Moved");
    EXPECT_EQ(full.meetingType, 1u);
    EXPECT_EQ(full.reminderDelta, 15u);
    EXPECT_EQ(full.reminderSet, 1u);
    EXPECT_EQ(full.locationAnsi, "Room 7");
    EXPECT_EQ(full.location, "Raum 7 – Süd");
    EXPECT_EQ(full.busyStatus, 3u);
    EXPECT_EQ(full.attachment, 1u);
    EXPECT_EQ(full.subType, 0u);
    EXPECT_EQ(full.appointmentColor, 4u);
    EXPECT_EQ(full.changeHighlight, 0x20u);

    const ExceptionChange& subjectOnly = a.exceptions[1];
    // The literal is split after \xDF because a following e would otherwise be read as one more
    // hex digit of the same escape.
    EXPECT_EQ(subjectOnly.subjectAnsi, "Gr\xFC\xDF" "e");
    EXPECT_EQ(subjectOnly.subject, "Grüße");
    // Fields whose override bit is not set read as empty or zero.
    EXPECT_FALSE(subjectOnly.location || subjectOnly.locationAnsi || subjectOnly.busyStatus ||
                 subjectOnly.reminderDelta || subjectOnly.subType);
}

TEST(ExceptionList, ChangedAndDeletedOccurrencesInOriginalOrder) {
    AppointmentRecurrencePattern a = ReadAppointmentRecurrencePattern(SeriesWithExceptions());
    std::vector<OccurrenceException> list = ExceptionList(a);
    ASSERT_EQ(list.size(), 3u);
    // Entries follow the original dates. The 16th and 18th refer to changes 0 and 1, and the 20th
    // has no change, so it is a deletion whose original start is its date plus the 600-minute
    // start offset.
    EXPECT_EQ(list[0].originalDate, kApril16);
    EXPECT_EQ(list[0].originalStart, kApril16 + 600);
    EXPECT_FALSE(list[0].deleted);
    EXPECT_EQ(list[0].change, 0u);
    EXPECT_EQ(list[1].change, 1u);
    EXPECT_TRUE(list[2].deleted);
    EXPECT_EQ(list[2].originalStart, kApril20 + 600);
    EXPECT_FALSE(list[2].change);

    // A change whose original start matches no deleted date, here one day after the last one, is
    // refused.
    a.exceptions[1].originalStartDate = kApril20 + 600 + kMinutesPerDay;
    EXPECT_THROW(ExceptionList(a), RecurrenceBlobError);
    // Two changes that both claim the 16th are refused as well.
    a.exceptions[1].originalStartDate = kApril16 + 600;
    EXPECT_THROW(ExceptionList(a), RecurrenceBlobError);
}

TEST(AppointmentRecurrencePattern, OlderWritersHaveNoChangeHighlight) {
    AppointmentRecurrencePattern a = ReadAppointmentRecurrencePattern(SeriesWithExceptions(0x3008));
    ASSERT_EQ(a.exceptions.size(), 2u);
    EXPECT_FALSE(a.exceptions[0].changeHighlight);
    // No ChangeHighlight blocks were written, yet the second subject still reads correctly, so the
    // reader expects those blocks only from writer 0x3009 onward.
    EXPECT_EQ(a.exceptions[1].subject, "Grüße");
}

TEST(AppointmentRecurrencePattern, EveryTruncationIsAnError) {
    std::string blob = SeriesWithExceptions();
    // Every proper prefix, down to the empty blob, must throw instead of returning a partial
    // pattern.
    for (size_t length = 0; length < blob.size(); ++length) {
        EXPECT_THROW(ReadAppointmentRecurrencePattern(blob.substr(0, length)), RecurrenceBlobError)
            << "length " << length;
    }
}

struct PatternCase {
    const char* name;
    uint16_t frequency;
    uint16_t patternType;
    std::string specific;
    uint32_t endType;
    EndType expectedEnd;
    uint32_t expectedMask;
    uint32_t expectedDay;
    uint32_t expectedNth;
};

TEST(RecurrencePattern, ReadsEveryPatternAndEndType) {
    // The table sets out the end types: 0x2021 ends after a date, 0x2022 after a count, and 0x2023
    // and 0xFFFFFFFF never end. Hijri pattern types are 0xA and above.
    const PatternCase cases[] = {
        {"every 2 days", 0x200A, 0x0, "", 0x2021, EndType::AfterDate, 0, 0, 0},
        {"every weekday", 0x200A, 0x1, BlobBuilder().U32(0x3E).Bytes(), 0x2022, EndType::AfterOccurrences, 0x3E, 0, 0},
        {"weekly", 0x200B, 0x1, BlobBuilder().U32(0x41).Bytes(), 0x2023, EndType::Never, 0x41, 0, 0},
        {"monthly on the 31st", 0x200C, 0x2, BlobBuilder().U32(31).Bytes(), 0xFFFFFFFF, EndType::Never, 0, 31, 0},
        {"second Tuesday", 0x200C, 0x3, BlobBuilder().U32(0x04).U32(2).Bytes(), 0x2021, EndType::AfterDate, 0x04, 0, 2},
        {"month end", 0x200C, 0x4, BlobBuilder().U32(31).Bytes(), 0x2022, EndType::AfterOccurrences, 0, 31, 0},
        {"last Friday of November", 0x200D, 0x3, BlobBuilder().U32(0x20).U32(5).Bytes(), 0x2023, EndType::Never, 0x20, 0, 5},
        {"Hijri month", 0x200C, 0xA, BlobBuilder().U32(12).Bytes(), 0x2023, EndType::Never, 0, 12, 0},
        {"Hijri nth", 0x200D, 0xB, BlobBuilder().U32(0x01).U32(1).Bytes(), 0x2023, EndType::Never, 0x01, 0, 1},
        {"Hijri month end", 0x200C, 0xC, BlobBuilder().U32(30).Bytes(), 0x2023, EndType::Never, 0, 30, 0},
    };
    for (const PatternCase& c : cases) {
        PatternFields f;
        f.frequency = c.frequency;
        f.patternType = c.patternType;
        // Daily periods are in minutes and must be whole days; the other pattern types get a
        // period of 1.
        f.period = c.patternType == 0 ? 2 * kMinutesPerDay : 1;
        f.specific = c.specific;
        f.endType = c.endType;
        RecurrencePattern p = ReadRecurrencePattern(PatternBlob(f));
        EXPECT_EQ(static_cast<uint16_t>(p.patternType), c.patternType) << c.name;
        EXPECT_EQ(p.endType, c.expectedEnd) << c.name;
        EXPECT_EQ(p.dayOfWeekMask, c.expectedMask) << c.name;
        EXPECT_EQ(p.dayOfMonth, c.expectedDay) << c.name;
        EXPECT_EQ(p.nthWeek, c.expectedNth) << c.name;
        EXPECT_EQ(IsHijriPattern(p.patternType), c.patternType >= 0xA) << c.name;
    }
}

TEST(RecurrencePattern, RecognisesCalendarTypes) {
    PatternFields f;
    f.calendarType = 0x06;
    RecurrencePattern p = ReadRecurrencePattern(PatternBlob(f));
    EXPECT_STREQ(CalendarTypeName(p.calendarType), "Hijri");
    EXPECT_FALSE(IsGregorianCalendar(p.calendarType));
    EXPECT_TRUE(IsGregorianCalendar(0x00));
    EXPECT_TRUE(IsGregorianCalendar(0x03));  // Japanese era years, Gregorian days
    EXPECT_FALSE(IsGregorianCalendar(0x08));
}

struct DamageCase {
    const char* name;
    std::string blob;
    const char* message;
};

// Starts from the default fields and applies one change, so each damaged blob differs from a
// readable one in a single field.
PatternFields With(void (*change)(PatternFields&)) {
    PatternFields f;
    change(f);
    return f;
}

// Writes the appointment part after the pattern with the given exception count but no exception
// data; the two zero words are ReservedBlock1 and ReservedBlock2.
std::string AppointmentTail(const PatternFields& f, uint32_t reader2, uint32_t start, uint32_t end, uint16_t count) {
    return BlobBuilder().Raw(PatternBlob(f)).U32(reader2).U32(0x3009).U32(start).U32(end).U16(count).U32(0).U32(0).Bytes();
}

TEST(RecurrencePattern, RejectsDamagedBlobs) {
    std::string badVersion = PatternBlob({});
    // Overwrites one byte of the pattern's version field so that WriterVersion reads 0x3005, as
    // the expected message states.
    badVersion[2] = 0x05;
    std::string series = SeriesWithExceptions();
    std::string badSubjectLength = series;
    // The first ExceptionInfo's SubjectLength (with terminator) sits right after its flags.
    size_t subjectLength = PatternBlob(With([](PatternFields& f) {
                               f.deleted = Dates({kApril16, kApril18, kApril20});
                               f.modified = Dates({kApril16, kApril18});
                           })).size() + 18 + 14;
    badSubjectLength[subjectLength] = 9;
    std::string badExtendedDate = series;
    // Counting back from the end: ReservedBlock2 takes 4 bytes, ReservedBlockEE2 4, the wide
    // "Grüße" 5 two-byte units plus a 2-byte length, then three 4-byte dates. That lands on the
    // start of StartDateTime, and flipping one bit makes it differ from the ExceptionInfo's.
    badExtendedDate[series.size() - 4 - 4 - 2 * 5 - 2 - 12] ^= 1;  // second ExtendedException's StartDateTime

    // Each case is a blob with one defect. For example, 0x40000000 deleted entries of 4 bytes
    // would need 2^32 bytes, which is past the end of any blob, and repeated modified dates fail
    // because dates must be strictly ascending.
    const DamageCase cases[] = {
        {"writer version", badVersion, "WriterVersion is 0x3005"},
        {"frequency", PatternBlob(With([](PatternFields& f) { f.frequency = 0x2009; })), "RecurFrequency 0x2009"},
        {"pattern type", PatternBlob(With([](PatternFields& f) { f.patternType = 5; })), "PatternType 0x0005"},
        {"pattern against frequency",
         PatternBlob(With([](PatternFields& f) { f.patternType = 2; })), "does not go with RecurFrequency"},
        {"calendar type", PatternBlob(With([](PatternFields& f) { f.calendarType = 0x15; })), "CalendarType 0x0015"},
        {"period 0", PatternBlob(With([](PatternFields& f) { f.period = 0; })), "Period is 0"},
        {"daily period in part days", PatternBlob(With([](PatternFields& f) {
             // A daily period of 100 minutes is not a whole number of days.
             f.frequency = 0x200A; f.patternType = 0; f.specific = ""; f.period = 100; })), "not whole days"},
        {"empty day mask", PatternBlob(With([](PatternFields& f) { f.specific = BlobBuilder().U32(0).Bytes(); })),
         "day-of-week mask 0x0"},
        {"day of month 32", PatternBlob(With([](PatternFields& f) {
             f.frequency = 0x200C; f.patternType = 2; f.specific = BlobBuilder().U32(32).Bytes(); })), "day of month 32"},
        {"sixth week", PatternBlob(With([](PatternFields& f) {
             // N 6 is one past the fifth week, which already means the last.
             f.frequency = 0x200C; f.patternType = 3; f.specific = BlobBuilder().U32(2).U32(6).Bytes(); })), "N 6"},
        {"end type", PatternBlob(With([](PatternFields& f) { f.endType = 0x2024; })), "EndType 0x00002024"},
        {"deleted count past the end",
         PatternBlob(With([](PatternFields& f) { f.deleted = BlobBuilder().U32(0x40000000).Bytes(); })),
         "DeletedInstanceCount 1073741824 runs past the end"},
        {"deleted dates out of order",
         PatternBlob(With([](PatternFields& f) { f.deleted = Dates({kApril18, kApril16}); })),
         "DeletedInstanceDates are not in ascending order at entry 1"},
        {"modified dates repeated",
         PatternBlob(With([](PatternFields& f) { f.modified = Dates({kApril16, kApril16}); })),
         "ModifiedInstanceDates are not in ascending order"},
        {"start after end", PatternBlob(With([](PatternFields& f) { f.endDate = f.startDate - 1; })), "is after EndDate"},
        {"reader version 2", AppointmentTail({}, 0x3007, 600, 630, 0), "ReaderVersion2 is 0x3007"},
        {"end before start offset", AppointmentTail({}, 0x3006, 600, 599, 0), "EndTimeOffset 599 is before"},
        {"start offset past a day", AppointmentTail({}, 0x3006, 1440, 1470, 0), "StartTimeOffset 1440"},
        {"exceptions without modified dates", AppointmentTail({}, 0x3006, 600, 630, 1),
         "ExceptionCount 1 differs from ModifiedInstanceCount 0"},
        {"subject lengths", badSubjectLength, "ExceptionInfo Subject lengths 9 and 5 disagree"},
        {"extended date", badExtendedDate, "ExtendedException StartDateTime"},
    };
    // Every case must throw RecurrenceBlobError, with a message that names the fault and the kind
    // Source.
    for (const DamageCase& c : cases) {
        try {
            ReadAppointmentRecurrencePattern(c.blob);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const RecurrenceBlobError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.message)) << c.name;
            EXPECT_EQ(e.Kind(), tvk::ErrorKind::Source);
        }
    }
}

}  // namespace
}  // namespace Tarvik::Mapi
