// Every appointment of the corpus files read through the MAPI layer: its values and recurrence read
// without error, and subject, start and end agree with readpst's iCalendar output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <strings.h>
#include <tuple>

#include "base/FileTime.h"
#include "mapi/objectmodel/AppointmentItem.h"
#include "mapi/objectmodel/ExceptionList.h"
#include "mapi/objectmodel/ExceptionMessages.h"
#include "pst/FolderWalk.h"
#include "pst/PropTags.h"
#include "pst/PstFile.h"
#include "tests/mapi/source/SourceFixture.h"
#include "tests/support/TestSupport.h"

namespace Tarvik::Mapi {
namespace {

using Event = std::tuple<std::string, std::string, std::string>;  // subject, start, end ("yyyymmddThhmmssZ")

// Returns an empty string for a missing time, so such an event compares as having no start or end.
// Otherwise it turns the FILETIME into Unix seconds and formats it in UTC. The 16 characters of
// "yyyymmddThhmmssZ" plus the terminator fit in the 20-byte buffer; for example, 2016-08-23 15:00
// UTC becomes "20160823T150000Z".
std::string IcalUtc(std::optional<int64_t> fileTime) {
    if (!fileTime) {
        return "";
    }
    time_t t = static_cast<time_t>(FileTime::ToUnixSeconds(*fileTime));
    tm fields{};
    gmtime_r(&t, &fields);
    char text[20];
    strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &fields);
    return text;
}

// A subject keeps its prefix length marks (0x01 and a length) in the PST; readpst drops them.
std::string WithoutPrefixMarks(const std::string& subject) {
    // Only a leading 0x01 triggers the cut, and the byte after it is dropped whatever its value; a
    // subject shorter than two bytes is returned unchanged.
    return subject.size() >= 2 && subject[0] == '\x01' ? subject.substr(2) : subject;
}

// Walks every folder from the root and collects the node IDs of rows in each contents table whose
// message class starts with IPM.Appointment. A folder without a contents table adds nothing.
std::vector<uint32_t> AppointmentNids(pst::PstFile& file) {
    std::vector<uint32_t> nids;
    pst::WalkFolders(file, file.RootFolderNid(), [&](const pst::FolderVisit& visit) {
        std::optional<pst::TableContext> contents = visit.folder.ContentsTable();
        for (size_t i = 0; contents && i < contents->RowCount(); ++i) {
            uint32_t nid = contents->ReadRow(i).rowId;
            // The mask clears the type half of the tag, so the lookup goes by property ID alone.
            auto messageClass = file.OpenMessage(nid).Properties().Get(pst::Tag::MessageClass & 0xFFFF0000);  // ANSI files too
            // The 15 is the length of "IPM.Appointment", so this is a case-insensitive prefix
            // test: "ipm.appointment" and "IPM.Appointment.Occurrence" both count.
            if (messageClass && strncasecmp(messageClass->AsText().c_str(), "IPM.Appointment", 15) == 0) {
                nids.push_back(nid);
            }
        }
    });
    return nids;
}

// Runs readpst into a fresh directory and parses every file it wrote, line by line, into
// subject/start/end triples.
std::vector<Event> ReadpstEvents(const std::filesystem::path& pst) {
    TestSupport::TempDir out;
    TestSupport::RunCommand({"readpst", "-q", "-t", "a", "-o", out.Path().string(), pst.string()});
    std::vector<Event> events;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out.Path())) {
        std::istringstream lines(TestSupport::ReadFile(entry.path()));
        Event event;
        for (std::string line; std::getline(lines, line);) {
            // For a matching key, it returns the text after the first colon. This strips
            // parameters such as "DTSTART;TZID=...:" down to the time itself.
            auto value = [&](const char* key) { return line.rfind(key, 0) == 0 ? line.substr(line.find(':') + 1) : ""; };
            if (line.rfind("SUMMARY:", 0) == 0) std::get<0>(event) = value("SUMMARY:");
            if (line.rfind("DTSTART", 0) == 0) std::get<1>(event) = value("DTSTART");
            if (line.rfind("DTEND", 0) == 0) std::get<2>(event) = value("DTEND");
            // Each END:VEVENT closes one event; exchange resets the triple, so a field that the
            // next event lacks stays empty instead of being carried over.
            if (line.rfind("END:VEVENT", 0) == 0) events.push_back(std::exchange(event, {}));
        }
    }
    return events;
}

TEST(CorpusItems, AppointmentsReadAndAgreeWithReadpst) {
    TVK_REQUIRE_CORPUS();
    SourceFixture::PrepareSource();
    // Each file is paired with the number of appointments the MAPI walk must find in it.
    const std::pair<const char*, size_t> files[] = {
        {"10-gopst-32bit-enron-ansi.pst", 1}, {"14-javalibpst-dist-list.pst", 1}, {"17-aspose-SampleOstFile.ost", 5},
        {"18-aspose-Test_part1.pst", 9}, {"31-aspose-outlook-meeting-contact.pst", 1}};
    for (const auto& [name, expectedCount] : files) {
        std::filesystem::path path = *TestSupport::CorpusDir() / name;
        pst::PstFile file(path.string());
        auto opened = SourceFixture::Open(path);
        ASSERT_TRUE(opened) << name;
        std::vector<Event> ours;
        for (uint32_t nid : AppointmentNids(file)) {
            pst::Bytes id = file.EntryIdOf(nid);
            uint32_t type = 0;
            std::unique_ptr<IMAPIProp> object;
            // The node found by the raw walk is reopened through its entry ID in the MAPI session,
            // so every value below comes from the MAPI layer.
            ASSERT_EQ(opened->session.Get()->OpenEntry(EntryId(id.begin(), id.end()), MAPI_BEST_ACCESS, type, object), S_OK);
            AppointmentItem a = ReadAppointmentItem(*object);
            std::optional<AppointmentRecurrencePattern> recurrence;
            // A recurrence that fails to parse stops this test.
            ASSERT_NO_THROW(recurrence = a.Recurrence()) << name << " " << a.subject;
            // Only recurring items have an exception list to build.
            if (recurrence) {
                EXPECT_NO_THROW(ExceptionList(*recurrence)) << name << " " << a.subject;
            }
            ours.emplace_back(WithoutPrefixMarks(a.subject), IcalUtc(a.start), IcalUtc(a.end));
        }
        EXPECT_EQ(ours.size(), expectedCount) << name;
        std::vector<Event> theirs = ReadpstEvents(path);
        // The check is one-way: every readpst event must appear among ours, but ours may hold
        // items readpst did not print.
        for (const Event& event : theirs) {
            EXPECT_THAT(ours, testing::Contains(event)) << name;
        }
    }
}

// File 14: the two moved occurrences have their embedded messages, keyed by their original starts
// (08:00 Pacific daylight time), each with its new start.
TEST(CorpusItems, ExceptionMessagesByReplaceTime) {
    TVK_REQUIRE_CORPUS();
    SourceFixture::PrepareSource();
    std::filesystem::path path = *TestSupport::CorpusDir() / "14-javalibpst-dist-list.pst";
    pst::PstFile file(path.string());
    auto opened = SourceFixture::Open(path);
    ASSERT_TRUE(opened);
    std::vector<uint32_t> nids = AppointmentNids(file);
    ASSERT_EQ(nids.size(), 1u);
    pst::Bytes id = file.EntryIdOf(nids[0]);
    uint32_t type = 0;
    std::unique_ptr<IMAPIProp> object;
    ASSERT_EQ(opened->session.Get()->OpenEntry(EntryId(id.begin(), id.end()), MAPI_BEST_ACCESS, type, object), S_OK);
    std::unique_ptr<IMessage> series = As<IMessage>(std::move(object));
    ASSERT_TRUE(series);

    auto messages = ReadExceptionMessages(*series);
    std::vector<std::pair<std::string, std::string>> seen;  // replace time, new start
    // The pairs are compared in the order ReadExceptionMessages yields them. 15:00Z is 08:00 at
    // UTC-7, and the new starts 16:00Z and 17:00Z are 09:00 and 10:00 local.
    for (const auto& [replaceTime, message] : messages) {
        seen.emplace_back(IcalUtc(replaceTime), IcalUtc(ReadAppointmentItem(*message).start));
    }
    EXPECT_THAT(seen, testing::ElementsAre(std::pair{"20160823T150000Z", "20160823T160000Z"},
                                           std::pair{"20160830T150000Z", "20160830T170000Z"}));
}

}  // namespace
}  // namespace Tarvik::Mapi
