// The calendar item pass against the reference server: the private, deleted-items and junk options,
// an item with an invalid zone skipped with its warning while the rest arrives, the exception
// threshold (64 by default, the engine setting otherwise) with the cancelled occurrences always sent,
// attachments uploaded beside the request, and a resumed pass that sends nothing again. Items are
// described as in the calendar goldens (tests/convert/calendar/CalendarFixture.h).

#include "import/CalendarAdder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>
#include <map>
#include <string>

#include "convert/calendar/AppointmentConverter.h"
#include "convert/calendar/TaskConverter.h"
#include "import/EngineSettings.h"
#include "import/ServerOptions.h"
#include "runtime/Text.h"
#include "tests/convert/calendar/CalendarFixture.h"
#include "tests/import/EngineTestSupport.h"
#include "tests/support/ReferenceServer.h"

namespace Tarvik::Import {

namespace {

using nlohmann::json;
using TestSupport::ReferenceServer;
using TestSupport::TempDir;

// The one account the fixture authenticates as, passes to both adders and reads back from the
// server dump, so Stored sees only items filed under it.
constexpr const char* kAccount = "user@example.com";

// Accepts every failed-item copy request and does nothing, so in these tests a skipped or failed
// item shows only through the progress warnings, errors and log.
class NoCopies : public IFailedItemCopier {
  public:
    void CopyFailedItem(const PendingItem&, int32_t) override {}
};

// Answers no parent for every folder it is asked about.
class NoParents : public IFolderParents {
  public:
    std::optional<std::string> ParentOf(const std::string&) override { return std::nullopt; }
};

// A daily series from 2026-03-02 with `changed` changed and `deleted` cancelled occurrences.
json SeriesWithExceptions(const std::string& uid, int changed, int deleted) {
    // The deleted and changes lists start as empty arrays, so a series with no exceptions still
    // carries both keys; the loop below fills them.
    json recurrence = {{"frequency", "daily"}, {"pattern", "day"},         {"period", 1440},
                       {"end", "never"},       {"startDate", "2026-03-02"}, {"startTime", 540},
                       {"endTime", 600},       {"deleted", json::array()},  {"changes", json::array()}};
    // One occurrence per day from 3 March, the day after the series starts: the first `changed`
    // days become moved occurrences, the rest cancelled ones. Example: changed 4 and deleted 60
    // give changes on 3 to 6 March and cancellations from 7 March to 5 May.
    for (int day = 0; day < changed + deleted; ++day) {
        // Day arithmetic on sys_days rolls over month ends, so day 29 lands on 1 April rather than
        // on an invalid 32 March.
        std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::year{2026} / 3 / 3} +
                                        std::chrono::days{day}};
        std::string date = fmt::format("2026-{:02}-{:02}", static_cast<unsigned>(ymd.month()),
                                       static_cast<unsigned>(ymd.day()));
        if (day < changed) {
            // A changed occurrence keeps its original date as the key but runs 11:00 to 12:00
            // instead of the series' 09:00 to 10:00.
            recurrence["changes"].push_back({{"original", date}, {"start", date + "T11:00"}, {"end", date + "T12:00"}});
        } else {
            recurrence["deleted"].push_back(date);
        }
    }
    return {{"appointment",
             {{"subject", "Series " + uid},
              {"start", "2026-03-02T09:00:00Z"},
              {"end", "2026-03-02T10:00:00Z"},
              {"uid", uid},
              {"zone", {{"id", "UTC"}, {"bias", 0}}},
              {"recurrence", recurrence}}}};
}

// A one-off appointment with no zone or recurrence; its subject is the name Stored keys the server
// items by.
json Single(const std::string& uid, const std::string& subject) {
    return {{"appointment",
             {{"subject", subject}, {"start", "2026-02-10T08:00:00Z"}, {"end", "2026-02-10T09:00:00Z"}, {"uid", uid}}}};
}

class CalendarAdderTest : public ::testing::Test {
  protected:
    CalendarAdderTest()
        : params(GetImportParams()), mailbox(ImportConnectionOptions(GetImportParams(), server.Host(), server.Port())) {
        LoadTextTable(TextLanguage::Default);
        // params is the shared global ImportParams, so it is reset here to drop whatever an
        // earlier test left in it.
        ResetImportParams(params);
        params.workDirectory = work.Path();
        params.progress = &progress;
        mailbox.Authenticate(kAccount, "secret");
        calendarFolder = mailbox.CreateFolder("Calendar 2", 1, 1, std::nullopt);
        // Add looks its folder argument up by these names, so "trash" and "junk" items carry the
        // ids 3 and 4 rather than the created calendar folder.
        folderIdMap = {{"calendar", calendarFolder}, {"trash", 3}, {"junk", 4}};
        StartPass();
    }
    // calendar was built on *adder, so it is destroyed first; the progress pointer and threshold
    // are restored because both live in global state that outlives the test.
    ~CalendarAdderTest() override {
        calendar.reset();
        adder.reset();
        params.progress = nullptr;
        params.statistics.reset();
        GetEngineSettings().apptExceptionThreshold = 64;
    }

    // A second call models a resumed run: the old pass is torn down, and the progress log is
    // reopened under the same salt and name, so keys the first pass recorded are then refused by
    // ShouldImport.
    void StartPass() {
        calendar.reset();
        adder.reset();
        adder.emplace(folderIdMap, mailbox, params, kAccount, "cal", copies, parents, clock, false);
        adder->OpenProgressLog(kProgressLogSalt, "cal");
        adder->BeginBatch();
        calendar.emplace(*adder, mailbox, params, kAccount);
    }

    // Adds an item as the item walk does: unless the progress log has it.
    void Add(const json& description, const std::string& folder = "calendar", bool isPrivate = false,
             const std::string& attachment = {}) {
        bool isTask = description.contains("task");
        // The key is the whole description, so an identical description in a later pass yields the
        // same key and is recognised in the progress log.
        std::string key = "key-" + description.dump();
        if (!adder->ShouldImport(key)) {
            return;
        }
        CalendarItemFacts facts{"entry-" + key, key, folder, "02/10/2026 08:00", !isTask, isPrivate};
        // The callback runs only when the item is actually converted; converted counts those calls
        // so tests can tell items dropped beforehand by folder or privacy options.
        calendar->OnNewAppointmentOrTask(facts, [&](const AttachmentUploader& upload) {
            ++converted;
            // Options come from the calendar adder, so the engine's exception threshold applies to
            // the conversion.
            Tarvik::Mail::CalendarOptions options = calendar->Options();
            Tarvik::Mail::AddressLookup lookup = Tarvik::Mail::Testing::LookupFromJson(description);
            if (isTask) {
                return Tarvik::Mail::ConvertTask(Tarvik::Mail::Testing::TaskFromJson(description), options, lookup);
            }
            Tarvik::Mail::AppointmentSource source = Tarvik::Mail::Testing::AppointmentFromJson(description);
            if (!attachment.empty()) {
                // The upload returns a token carried in the message, which is how the attachment
                // reaches the server alongside the request.
                source.message.uploadTokens.push_back(upload("notes.txt", "text/plain", tvk::MemorySource(attachment)));
            }
            return Tarvik::Mail::ConvertAppointment(source, options, lookup);
        });
    }

    void Finish() { adder->Finish(); }

    // Items are keyed by subject, so two stored items sharing a subject collapse into one entry.
    std::map<std::string, json> Stored(const char* kind = "appointments") const {
        std::map<std::string, json> byName;
        nlohmann::ordered_json dump = server.Dump(kAccount, false);
        for (const auto& item : dump[kind]) {
            byName[item["parsed"]["default"]["name"]] = item;
        }
        return byName;
    }

    ReferenceServer server;
    TempDir work;
    ImportParams& params;
    EngineTest::RecordingProgress progress;
    EngineTest::CapturedLog log;
    Tarvik::Mail::Mailbox mailbox;
    int64_t calendarFolder = -1;
    FolderIdMap folderIdMap;
    NoParents parents;
    NoCopies copies;
    BatchClock clock;
    std::optional<MessageAdder> adder;
    std::optional<CalendarAdder> calendar;
    int converted = 0;
};

// With all three options off, only "Kept" reaches conversion; the private item is skipped with a
// log line naming its date and folder id.
TEST_F(CalendarAdderTest, FolderAndPrivateOptionsLeaveItemsOut) {
    params.importPrivateAppointments = false;
    params.importDeletedItems = false;
    params.importJunk = false;
    Add(Single("01", "Private"), "calendar", true);
    Add(Single("02", "In the trash"), "trash");
    Add(Single("03", "In junk"), "junk");
    Add(Single("04", "Kept"));
    Finish();
    EXPECT_EQ(converted, 1);
    std::map<std::string, json> stored = Stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored.contains("Kept"));
    EXPECT_TRUE(log.Contains("Skipping private appointment d(02/10/2026 08:00) fid(" +
                             std::to_string(calendarFolder) + ")"));
}

// The series and the all-day item with the broken zone each produce the same warning, and neither
// counts as an error.
TEST_F(CalendarAdderTest, AnItemWithAnInvalidZoneIsSkippedWithItsWarningWhileTheRestArrives) {
    json broken = SeriesWithExceptions("05", 0, 0);
    broken["appointment"]["zone"] = {{"id", "Broken"}, {"bias", -60},
                                     {"daylightBias", -60}, {"standard", {7, 0, 13, 3, 0}},
                                     {"daylight", {5, 0, 3, 2, 0}}};
    Add(broken);
    // An all-day item is dated in its own zone, which cannot be evaluated either.
    json allDay = Single("07", "All day");
    allDay["appointment"]["allDay"] = true;
    allDay["appointment"]["zone"] = broken["appointment"]["zone"];
    Add(allDay);
    Add(Single("06", "Fine"));
    Finish();
    EXPECT_EQ(Stored().size(), 1u);
    EXPECT_TRUE(progress.errors.empty());
    std::string warning = FormatText("WARN_INVALID_TIMEZONE", "02/10/2026 08:00", calendarFolder);
    EXPECT_EQ(progress.warnings, std::vector<std::string>({warning, warning}));
}

TEST_F(CalendarAdderTest, ExceptionThresholdLeavesOutOnlyTheChangedOccurrences) {
    // The threshold applies to changed plus cancelled: 4 + 60 = 64 is not above 64, while 5 + 60 =
    // 65 is, so only series 11 loses its changed occurrences.
    Add(SeriesWithExceptions("10", 4, 60));   // 64: all kept
    Add(SeriesWithExceptions("11", 5, 60));   // 65: the changed ones left out
    Finish();
    std::map<std::string, json> stored = Stored();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored["Series 10"]["parsed"]["exceptions"].size(), 4u);
    EXPECT_EQ(stored["Series 10"]["parsed"]["cancellations"].size(), 60u);
    EXPECT_EQ(stored["Series 11"]["parsed"]["exceptions"].size(), 0u);
    EXPECT_EQ(stored["Series 11"]["parsed"]["cancellations"].size(), 60u);
    ASSERT_EQ(progress.warnings.size(), 1u);
    EXPECT_NE(progress.warnings[0].find("\"Series 11\""), std::string::npos) << progress.warnings[0];
    EXPECT_NE(progress.warnings[0].find("its 5 changed occurrences were left out"), std::string::npos);

    // At 200, series 12 has 90 + 60 = 150 exceptions, below the threshold, so all are kept with no
    // warning.
    GetEngineSettings().apptExceptionThreshold = 200;
    progress.warnings.clear();
    Add(SeriesWithExceptions("12", 90, 60));
    Finish();
    EXPECT_EQ(Stored()["Series 12"]["parsed"]["exceptions"].size(), 90u);
    EXPECT_TRUE(progress.warnings.empty());
}

TEST_F(CalendarAdderTest, AttachmentsArriveWithTheItemAndAResumedPassSendsNothing) {
    Add(Single("20", "With notes"), "calendar", false, "take the blue folder");
    Add({{"task", {{"subject", "A task"}, {"start", "2026-02-02"}}}});
    Finish();
    std::map<std::string, json> stored = Stored();
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(stored["With notes"]["attachments"].size(), 1u);
    EXPECT_EQ(Stored("tasks").size(), 1u);

    // The resumed pass skips both items before conversion, so converted stays 0.
    StartPass();
    converted = 0;
    Add(Single("20", "With notes"), "calendar", false, "take the blue folder");
    Add({{"task", {{"subject", "A task"}, {"start", "2026-02-02"}}}});
    Finish();
    EXPECT_EQ(converted, 0);
}

}  // namespace

}  // namespace Tarvik::Import
