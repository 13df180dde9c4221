// Appointments and tasks of every kind (fixtures/calendar-every-kind.json: single, all-day over one and
// three days, weekly in its own zone with changed and cancelled occurrences, every other week,
// weekdays, daily without end, monthly on day 31, monthly and yearly on the n-th weekday, yearly on 29
// February, tasks open, complete and recurring, and items in Deleted Items and Junk E-mail, whose
// options are on), written by pstgen and imported through the whole engine into the reference
// server. Each arrives once as what it is, in its folder, and the occurrences the server lists for a
// series equal those its source blob implies: read by the object-model layer, expanded by libical
// apart from the converter (IcalWitness), changed occurrences moved to their new start, cut to the
// server's window of two years.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/import/EngineTestSupport.h"
#include "tests/import/ImportJob.h"
#include "tests/mapi/objectmodel/IcalWitness.h"
#include "tests/mapi/source/SourceFixture.h"
#include "tests/support/ReferenceServer.h"
#include "tests/support/TestSupport.h"

namespace Tarvik::Import {

namespace {

using nlohmann::ordered_json;
using Tarvik::Mail::LocalSeconds;
using Tarvik::Mail::UtcSeconds;

constexpr const char* kAccount = "user@example.com";
constexpr size_t kLimit = 1000;
constexpr int64_t kSeconds1601To1970 = 11644473600;

struct Case {
    const char* folder;        // in the PST
    const char* serverFolder;  // on the server
    const char* subject;
    // The one start of a single item as the server lists it; nothing for a series.
    std::optional<std::string> single;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.subject;
}

const Case kCases[] = {
    {"Calendar", "/Calendar", "Dentist", "2024-05-14T08:30:00Z"},
    {"Calendar", "/Calendar", "Company holiday", "2024-10-03"},
    {"Calendar", "/Calendar", "Trade fair", "2024-06-10"},
    {"Calendar", "/Calendar", "Project review", std::nullopt},
    {"Calendar", "/Calendar", "Planning", std::nullopt},
    {"Calendar", "/Calendar", "Weekend shift", std::nullopt},
    {"Calendar", "/Calendar", "Stand-up", std::nullopt},
    {"Calendar", "/Calendar", "Backup check", std::nullopt},
    {"Calendar", "/Calendar", "Rent", std::nullopt},
    {"Calendar", "/Calendar", "Board meeting", std::nullopt},
    {"Calendar", "/Calendar", "Anniversary", std::nullopt},
    {"Calendar", "/Calendar", "Tax return", std::nullopt},
    {"Tasks", "/Tasks", "Write the report", "2024-03-01"},
    {"Tasks", "/Tasks", "Water the plants", std::nullopt},
    {"Tasks", "/Tasks", "Call the bank", "2024-03-11"},
    {"Deleted Items", "/Trash", "Cancelled lunch", "2024-04-02T11:00:00Z"},
    {"Deleted Items", "/Trash", "Old chore", "2024-01-15"},
    {"Junk E-mail", "/Junk", "Webinar", "2024-04-03T15:00:00Z"},
};

LocalSeconds Local(Tarvik::Mapi::BlobMinutes minutes) {
    return int64_t{minutes} * 60 - kSeconds1601To1970;
}

std::string Day(LocalSeconds local) {
    std::chrono::year_month_day day{
        std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds{std::chrono::seconds{local}})};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                       static_cast<unsigned>(day.day()));
}

std::string Instant(UtcSeconds utc) {
    std::chrono::sys_seconds t{std::chrono::seconds{utc}};
    auto day = std::chrono::floor<std::chrono::days>(t);
    std::chrono::hh_mm_ss time{t - day};
    return fmt::format("{}T{:02}:{:02}:{:02}Z", Day(utc), time.hours().count(), time.minutes().count(),
                       time.seconds().count());
}

// The same wall-clock time two calendar years on (29 February then becomes 1 March), where the
// server stops listing occurrences.
LocalSeconds TwoYearsAfter(LocalSeconds local) {
    std::chrono::sys_seconds time{std::chrono::seconds{local}};
    auto day = std::chrono::floor<std::chrono::days>(time);
    std::chrono::year_month_day ymd{day};
    std::chrono::sys_days later{(ymd.year() + std::chrono::years{2}) / ymd.month() / ymd.day()};
    return (later + (time - day)).time_since_epoch().count();
}

// The starts the source blob implies, as the server lists them: days for all-day items and tasks.
std::vector<std::string> WitnessedStarts(const Tarvik::Mapi::Testing::Series& series, bool days) {
    const Tarvik::Mapi::AppointmentRecurrencePattern& r = series.recurrence;
    LocalSeconds windowEnd = TwoYearsAfter(Local(r.pattern.startDate + r.startTimeOffset));
    std::map<LocalSeconds, LocalSeconds> moved;
    for (const Tarvik::Mapi::ExceptionChange& change : r.exceptions) {
        moved[Local(change.originalStartDate)] = Local(change.startDateTime);
    }
    std::vector<std::string> starts;
    for (UtcSeconds start : Tarvik::Mapi::Testing::LibicalOccurrences(r, series.zone, kLimit)) {
        LocalSeconds local = Tarvik::Mail::UtcToZoneLocal(series.zone, start).local;
        if (local >= windowEnd) {
            break;
        }
        if (auto change = moved.find(local); change != moved.end()) {
            local = change->second;
        }
        starts.push_back(days ? Day(local) : Instant(Tarvik::Mail::ZoneLocalToUtc(series.zone, local)));
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

// One import of the every-kind fixture for the whole suite.
class CalendarImport : public testing::TestWithParam<Case> {
  protected:
    static void SetUpTestSuite() {
        SourceFixture::PrepareSource();
        scratch = std::make_unique<TestSupport::TempDir>();
        pst = (*scratch / "every-kind.pst").string();
        TestSupport::CommandResult made = TestSupport::RunCommand(
            {(TestSupport::BinaryDir() / "tools/pstgen").string(),
             (TestSupport::SourceDir() / "tests/import/fixtures/calendar-every-kind.json").string(), pst});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        server = std::make_unique<TestSupport::ReferenceServer>();
        EngineTest::JobOptions options;
        options.pstPath = pst;
        options.port = server->Port();
        options.workDirectory = (*scratch / "work").string();
        progress = std::make_unique<EngineTest::RecordingProgress>();
        ASSERT_TRUE(EngineTest::RunImportJob(options, *progress));
        dump = server->Dump(kAccount, false);
    }
    static void TearDownTestSuite() {
        server.reset();
        scratch.reset();
    }

    // The stored item of this subject in this folder; a test failure unless there is exactly one.
    static const ordered_json* Stored(const Case& c) { return Stored(c.serverFolder, c.subject); }
    static const ordered_json* Stored(const char* folder, const char* subject) {
        const ordered_json* found = nullptr;
        for (const char* kind : {"appointments", "tasks"}) {
            for (const ordered_json& item : dump[kind]) {
                if (item["folder"] == folder && item["parsed"]["default"]["name"] == subject) {
                    EXPECT_EQ(found, nullptr) << subject << " arrived twice";
                    found = &item;
                }
            }
        }
        EXPECT_NE(found, nullptr) << subject << " did not arrive";
        return found;
    }

    static inline std::unique_ptr<TestSupport::TempDir> scratch;
    static inline std::string pst;
    static inline std::unique_ptr<TestSupport::ReferenceServer> server;
    static inline std::unique_ptr<EngineTest::RecordingProgress> progress;
    static inline ordered_json dump;
};

TEST_P(CalendarImport, ArrivesWithTheOccurrencesItsSourceImplies) {
    const Case& c = GetParam();
    const ordered_json* stored = Stored(c);
    ASSERT_NE(stored, nullptr);
    std::vector<std::string> listed = (*stored)["occurrences"].get<std::vector<std::string>>();
    if (c.single) {
        EXPECT_EQ(listed, std::vector<std::string>{*c.single});
        return;
    }
    auto source = SourceFixture::Open(pst);
    auto message = SourceFixture::OpenItemBySubject(*source, c.folder, c.subject);
    ASSERT_TRUE(message);
    bool task = std::any_of(dump["tasks"].begin(), dump["tasks"].end(),
                            [stored](const ordered_json& item) { return &item == stored; });
    std::string messageClass = task ? "IPM.Task" : "IPM.Appointment";
    std::optional<Tarvik::Mapi::Testing::Series> series =
        Tarvik::Mapi::Testing::SeriesOfItem(*message, messageClass);
    ASSERT_TRUE(series) << c.subject << " is no series in the source";
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, WitnessedStarts(*series, (*stored)["parsed"]["default"]["allDay"].get<bool>()))
        << Tarvik::Mapi::Testing::SeriesAsICalendar(series->recurrence, series->zone) << (*stored)["request"];
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CalendarImport, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.subject;
                             std::erase_if(
                                 name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
                             return name;
                         });

TEST_F(CalendarImport, NothingIsReportedAndEachKindKeepsWhatMakesIt) {
    EXPECT_TRUE(progress->errors.empty()) << progress->errors.front();
    EXPECT_TRUE(progress->warnings.empty()) << progress->warnings.front();
    EXPECT_EQ(dump["appointments"].size() + dump["tasks"].size(), std::size(kCases));

    const ordered_json& dentist = (*Stored("/Calendar", "Dentist"))["parsed"]["default"];
    EXPECT_EQ(dentist["class"], "PRI");
    EXPECT_FALSE(dentist.contains("alarm")) << "its reminder is long over";
    // A series without end is never over.
    EXPECT_EQ((*Stored("/Calendar", "Backup check"))["parsed"]["default"]["alarm"]["minutes"], 30);
    const ordered_json& review = (*Stored("/Calendar", "Project review"))["parsed"];
    EXPECT_EQ(review["exceptions"].size(), 2u);
    EXPECT_EQ(review["cancellations"].size(), 1u);
    EXPECT_EQ(review["default"]["organizer"]["address"], "anna@example.com");
    EXPECT_EQ(review["default"]["attendees"].size(), 2u);

    const ordered_json& report = (*Stored("/Tasks", "Write the report"))["parsed"]["default"];
    EXPECT_EQ(report["organizer"]["address"], "ann@example.com");
    EXPECT_EQ(report["priority"], 1);
    EXPECT_EQ(report["xprops"].size(), 2u);
    EXPECT_EQ((*Stored("/Tasks", "Water the plants"))["parsed"]["default"]["status"], "COMP");
    const ordered_json& bank = (*Stored("/Tasks", "Call the bank"))["parsed"]["default"];
    EXPECT_EQ(bank["status"], "NEED");
    EXPECT_EQ(bank["organizer"]["address"], kAccount);
    EXPECT_FALSE(bank.contains("end"));
}

}  // namespace

}  // namespace Tarvik::Import
