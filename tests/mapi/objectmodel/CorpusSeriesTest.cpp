// Every recurring appointment of the corpus PST files: its PidLidAppointmentRecur reads (and pstgen's
// encoder writes the values read back to the same bytes), the occurrences its pattern implies hold
// every deleted and changed original date, and libical's expansion of the series in its zone gives
// the same occurrences.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <strings.h>

#include "convert/calendar/TzInfo.h"
#include "mapi/objectmodel/AppointmentRecurrencePattern.h"
#include "mapi/objectmodel/ExceptionList.h"
#include "mapi/objectmodel/RecurrenceInstances.h"
#include "pst/FolderWalk.h"
#include "pst/NameMap.h"
#include "pst/PropTags.h"
#include "pst/PstFile.h"
#include "tests/mapi/objectmodel/IcalWitness.h"
#include "tests/support/TestSupport.h"
#include "tools/RecurrenceBlobWriter.h"

namespace Tarvik::Mapi {
namespace {

// These are named-property IDs in the appointment property set, which the file's name map turns
// into that file's own property IDs.
constexpr uint32_t kAppointmentRecur = 0x8216;
constexpr uint32_t kTimeZoneStruct = 0x8233;
// Property type PT_BINARY, the low half of the tags built below.
constexpr uint16_t kBinary = 0x0102;

// The raw recurrence blob and the zone it is expanded in.
struct CorpusSeries {
    std::string blob;
    Mail::WindowsZone zone;  // UTC when the item has no PidLidTimeZoneStruct
};

// Subject -> blob and zone of every appointment that has a blob.
std::multimap<std::string, CorpusSeries> SeriesBlobs(const std::string& name) {
    pst::PstFile file((*TestSupport::CorpusDir() / name).string());
    std::multimap<std::string, CorpusSeries> blobs;
    const pst::Guid appointment = pst::Guid::Parse("{00062002-0000-0000-C000-000000000046}");
    // A file whose name map lacks the recurrence property can hold no recurrence blob, so an empty
    // map is returned.
    std::optional<uint16_t> id = file.Names().Find(appointment, kAppointmentRecur);
    std::optional<uint16_t> zoneId = file.Names().Find(appointment, kTimeZoneStruct);
    if (!id) {
        return blobs;
    }
    pst::WalkFolders(file, file.RootFolderNid(), [&](const pst::FolderVisit& visit) {
        std::optional<pst::TableContext> contents = visit.folder.ContentsTable();
        for (size_t i = 0; contents && i < contents->RowCount(); ++i) {
            pst::Message message = file.OpenMessage(contents->ReadRow(i).rowId);
            auto messageClass = message.Properties().Get(pst::Tag::MessageClass & 0xFFFF0000);  // ANSI files too
            if (!messageClass || strncasecmp(messageClass->AsText().c_str(), "IPM.Appointment", 15) != 0) {
                continue;
            }
            // The tag is the mapped ID in the high half and the binary type in the low half; for
            // example, ID 0x8010 gives 0x80100102.
            if (auto blob = message.Properties().Get(uint32_t{*id} << 16 | kBinary)) {
                auto subject = message.Properties().Get(pst::Tag::Subject & 0xFFFF0000);
                auto zone = zoneId ? message.Properties().Get(uint32_t{*zoneId} << 16 | kBinary) : std::nullopt;
                CorpusSeries series{std::string(blob->Raw().begin(), blob->Raw().end()), {}};
                if (zone) {
                    series.zone = Mail::ToWindowsZone(Mail::ReadTzInfo(std::string(zone->Raw().begin(), zone->Raw().end()), ""));
                }
                // A multimap, because two series may share a subject; a missing subject becomes
                // the empty key.
                blobs.emplace(subject ? subject->AsText() : "", series);
            }
        }
    });
    return blobs;
}

BlobMinutes Minutes(int y, unsigned m, unsigned d, int minutes = 0) {
    using namespace std::chrono;
    // This counts days since 1601-01-01, the epoch of the blob's minute values. For example,
    // Minutes(1601, 1, 2, 30) is 1440 + 30 = 1470.
    auto day = sys_days{year{y} / month{m} / d} - sys_days{year{1601} / January / 1};
    return static_cast<BlobMinutes>(day.count() * kMinutesPerDay + minutes);
}

TEST(CorpusSeries, EveryRecurringAppointmentReads) {
    TVK_REQUIRE_CORPUS();
    size_t series = 0;
    for (const char* name : {"10-gopst-32bit-enron-ansi.pst", "14-javalibpst-dist-list.pst", "17-aspose-SampleOstFile.ost",
                             "18-aspose-Test_part1.pst", "31-aspose-outlook-meeting-contact.pst"}) {
        for (const auto& [subject, corpusSeries] : SeriesBlobs(name)) {
            ++series;
            AppointmentRecurrencePattern a = ReadAppointmentRecurrencePattern(corpusSeries.blob);
            // Re-encoding what was read must give back the exact stored bytes, so no field is lost
            // or altered in reading.
            EXPECT_EQ(pstgen::EncodeAppointmentRecurrencePattern(a), corpusSeries.blob) << name << " " << subject;
            // Series with a non-Gregorian calendar or a Hijri pattern only get the round-trip
            // check above.
            if (!IsGregorianCalendar(a.pattern.calendarType) || IsHijriPattern(a.pattern.patternType)) {
                continue;
            }
            EXPECT_NO_THROW(ExceptionList(a)) << name << " " << subject;
            std::vector<BlobMinutes> dates = OccurrenceDates(a.pattern, 5000);
            // Every deleted date, moved occurrences included, must be one of the dates the pattern
            // itself generates.
            for (BlobMinutes deleted : a.pattern.deletedInstanceDates) {
                EXPECT_THAT(dates, testing::Contains(deleted)) << name << " " << subject;
            }
            // Both expansions use the same zone and the same bound of 500. On a mismatch, the
            // series is printed as iCalendar text.
            EXPECT_EQ(Testing::BlobOccurrences(a, corpusSeries.zone, 500),
                      Testing::LibicalOccurrences(a, corpusSeries.zone, 500))
                << name << " " << subject << "\n" << Testing::SeriesAsICalendar(a, corpusSeries.zone);
        }
    }
    // This fails if no corpus file yielded a series, so the loop cannot pass by checking nothing.
    EXPECT_GT(series, 0u);
}

// File 14: a weekly Tuesday meeting at 08:00 with one occurrence deleted and two moved.
TEST(CorpusSeries, WeeklySeriesWithTwoExceptions) {
    TVK_REQUIRE_CORPUS();
    auto blobs = SeriesBlobs("14-javalibpst-dist-list.pst");
    ASSERT_EQ(blobs.size(), 1u);
    AppointmentRecurrencePattern a = ReadAppointmentRecurrencePattern(blobs.begin()->second.blob);
    EXPECT_THAT(blobs.begin()->first, testing::EndsWith("Test appointment"));  // after the subject-prefix marks
    EXPECT_EQ(a.pattern.patternType, PatternType::Week);
    // The mask has bit 2 set, which stands for Tuesday.
    EXPECT_EQ(a.pattern.dayOfWeekMask, 0x04u);
    EXPECT_EQ(a.pattern.endType, EndType::Never);
    EXPECT_EQ(a.pattern.startDate, Minutes(2016, 8, 2));
    // The start time offset is in minutes after midnight: 480 is 08:00.
    EXPECT_EQ(a.startTimeOffset, 480u);
    // The deleted dates hold midnight of each day. The 23rd and 30th are here because moved
    // occurrences are also listed as deleted.
    EXPECT_THAT(a.pattern.deletedInstanceDates,
                testing::ElementsAre(Minutes(2016, 8, 9), Minutes(2016, 8, 23), Minutes(2016, 8, 30)));
    ASSERT_EQ(a.exceptions.size(), 2u);
    EXPECT_EQ(a.exceptions[0].originalStartDate, Minutes(2016, 8, 23, 480));
    // The original start is 480 (08:00) and the new one is 540 (09:00); on the 30th, 600 is 10:00.
    EXPECT_EQ(a.exceptions[0].startDateTime, Minutes(2016, 8, 23, 540));
    EXPECT_EQ(a.exceptions[1].originalStartDate, Minutes(2016, 8, 30, 480));
    EXPECT_EQ(a.exceptions[1].startDateTime, Minutes(2016, 8, 30, 600));
    // Only the second moved occurrence carries its own body.
    EXPECT_TRUE(a.exceptions[1].Has(kOverrideExceptionalBody));

    // The list holds three entries: the one plain deletion, then the two moves. Each move's change
    // field indexes a.exceptions, and originalStart includes the 08:00 offset.
    std::vector<OccurrenceException> list = ExceptionList(a);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].deleted);
    EXPECT_EQ(list[0].originalStart, Minutes(2016, 8, 9, 480));
    EXPECT_EQ(list[1].change, 0u);
    EXPECT_EQ(list[2].change, 1u);
}

}  // namespace
}  // namespace Tarvik::Mapi
