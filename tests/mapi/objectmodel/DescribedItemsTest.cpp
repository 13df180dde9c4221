// Every appointment and task of tests/mapi/fixtures/calendar-items.json, written by pstgen, reads back
// through the object-model layer to exactly the values its description gives: the item's values, its
// zone, its attendees, its recurrence pattern, its exception list and its embedded exception messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/FileTime.h"
#include "convert/calendar/TzDefinition.h"
#include "convert/calendar/TzInfo.h"
#include "mapi/objectmodel/AppointmentItem.h"
#include "mapi/objectmodel/ExceptionList.h"
#include "mapi/objectmodel/ExceptionMessages.h"
#include "mapi/objectmodel/PropertyReader.h"
#include "mapi/objectmodel/RecurrenceInstances.h"
#include "mapi/objectmodel/TaskItem.h"
#include "tests/mapi/source/SourceFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/CalendarTimes.h"
#include "tools/ZoneDescription.h"

namespace Tarvik::Mapi {
namespace {

using nlohmann::json;

// Tags of the recipient-table columns that RecipientRows reads and DescribedRows predicts, in the
// tuple order name, type, track status, flags.
constexpr uint32_t kRecipientType = PROP_TAG(PT_LONG, 0x0C15);
constexpr uint32_t kDisplayName = PROP_TAG(PT_UNICODE, 0x3001);
constexpr uint32_t kRecipientFlags = PROP_TAG(PT_LONG, 0x5FFD);
constexpr uint32_t kTrackStatus = PROP_TAG(PT_LONG, 0x5FFF);

// Parses the named fixture description from the source tree, so the test reads the same JSON that
// pstgen built the PST from.
json Description(const std::string& name) {
    std::ifstream in(TestSupport::SourceDir() / "tests/mapi/fixtures" / (name + ".json"));
    return json::parse(in);
}

// Gives the position of `value` among `names`, so description words become the stored numbers by
// order; for example Busy("oof") is 3. An unknown word records a test failure and yields -1, so
// the comparison that uses it fails as well.
int IndexIn(const json& value, std::initializer_list<const char*> names) {
    int i = 0;
    for (const char* n : names) {
        if (value == n) {
            return i;
        }
        ++i;
    }
    ADD_FAILURE() << "unknown value " << value;
    return -1;
}

// Busy 2 ("busy") is also the value CheckValues expects when nothing is described.
int Busy(const json& v) {
    return IndexIn(v, {"free", "tentative", "busy", "oof", "elsewhere"});
}
int Response(const json& v) {
    return IndexIn(v, {"none", "organized", "tentative", "accepted", "declined", "not-responded"});
}

// What the description of a recurrence says of the blob's pattern fields.
struct PatternKind {
    const char* name;
    // Each kind also fixes the blob's frequency and pattern type; "weekdays" is a Daily frequency
    // stored as a Week pattern.
    RecurFrequency frequency;
    PatternType type;
    // The expected Period is interval times this unit: daily interval 2 gives 2880 minutes, weekly
    // interval 3 gives 3, and yearly interval 1 gives 12 months.
    uint32_t periodUnit;  // of the blob's Period per interval
};
constexpr PatternKind kKinds[] = {
    {"daily", RecurFrequency::Daily, PatternType::Day, kMinutesPerDay},
    {"weekdays", RecurFrequency::Daily, PatternType::Week, 1},
    {"weekly", RecurFrequency::Weekly, PatternType::Week, 1},
    {"monthly", RecurFrequency::Monthly, PatternType::Month, 1},
    {"monthly-nth", RecurFrequency::Monthly, PatternType::MonthNth, 1},
    {"yearly", RecurFrequency::Yearly, PatternType::Month, 12},
    {"yearly-nth", RecurFrequency::Yearly, PatternType::MonthNth, 12},
};

// Sets bit i for the i-th name counted from Sunday, so ["MO","WE"] gives bits 1 and 3, that is
// 0x0A.
uint32_t DayMask(const json& days) {
    static const std::vector<std::string> names = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    uint32_t mask = 0;
    for (const json& d : days) {
        mask |= 1u << (std::find(names.begin(), names.end(), d.get<std::string>()) - names.begin());
    }
    return mask;
}

class DescribedItems : public testing::Test {
  protected:
    // Each test builds and opens a fresh PST from the calendar-items description; the ASSERT stops
    // the test before any Item lookup dereferences a null pst_.
    void SetUp() override {
        SourceFixture::PrepareSource();
        pst_ = SourceFixture::Open(SourceFixture::BuildPst("calendar-items"));
        ASSERT_TRUE(pst_);
    }

    std::unique_ptr<IMessage> Item(const char* folder, const std::string& subject) {
        return SourceFixture::OpenItemBySubject(*pst_, folder, subject);
    }

    std::unique_ptr<SourceFixture::OpenedPst> pst_;
};

// Name, type, track status and flags of every recipient row, organizer first.
std::vector<std::tuple<std::string, int32_t, int32_t, int32_t>> RecipientRows(IMessage& message) {
    // Queries all rows with just the four columns, so each Find below returns the column that was
    // asked for.
    std::unique_ptr<IMAPITable> table;
    SRowSet rows;
    SPropTagArray columns = {kDisplayName, kRecipientType, kTrackStatus, kRecipientFlags};
    EXPECT_EQ(message.GetRecipientTable(0, table), S_OK);
    EXPECT_EQ(HrQueryAllRows(*table, &columns, nullptr, nullptr, 0, rows), S_OK);
    std::vector<std::tuple<std::string, int32_t, int32_t, int32_t>> out;
    for (const SRow& row : rows) {
        out.emplace_back(row.Find(kDisplayName)->AsText(), row.Find(kRecipientType)->AsLong(),
                         row.Find(kTrackStatus)->AsLong(), row.Find(kRecipientFlags)->AsLong());
    }
    return out;
}

// Predicts RecipientRows from a description in the same order: an organizer row (type 1, track
// status 0, flags 3) when there is one, then each attendee with its type index (required 1,
// optional 2, resource 3, default required), its response index or 0, and flags 1.
std::vector<std::tuple<std::string, int32_t, int32_t, int32_t>> DescribedRows(const json& a,
                                                                              const json& attendees) {
    std::vector<std::tuple<std::string, int32_t, int32_t, int32_t>> out;
    if (a.contains("organizer")) {
        out.emplace_back(a["organizer"]["name"], 1, 0, 3);
    }
    for (const json& at : attendees) {
        out.emplace_back(
            at["name"], IndexIn(at.value("type", json("required")), {"", "required", "optional", "resource"}),
            at.contains("response") ? Response(at["response"]) : 0, 1);
    }
    return out;
}

// Reads the description's local wall-clock times in one zone: Utc gives the instant as a FileTime,
// and Local gives blob minutes of local time, which the recurrence blob stores.
struct Zone {
    Mail::WindowsZone rules;
    int64_t Utc(const json& text) const {
        return FileTime::FromUnixSeconds(pstgen::ParseDescribedTime(text.get<std::string>(), rules).utc);
    }
    BlobMinutes Local(const json& text) const {
        return pstgen::ToBlobMinutes(pstgen::ParseDescribedTime(text.get<std::string>(), rules).local);
    }
};

// The item must carry a zone struct and a definition blob exactly when the description names a
// zone. Each stored form is converted back and must map the described local start to the same
// instant as the described zone does.
void CheckZone(IMessage& message, const AppointmentItem& item, const json& a, const Zone& zone) {
    std::optional<std::string> definition =
        PropertyReader(message).Binary(PSETID_Appointment, 0x825E);  // ...StartDisplay
    if (!a.contains("zone")) {
        EXPECT_FALSE(item.timeZoneStruct || definition);
        return;
    }
    pstgen::DescribedZone described = pstgen::ParseZone(a["zone"]);
    EXPECT_EQ(item.timeZoneDescription, described.description);
    ASSERT_TRUE(item.timeZoneStruct && definition);
    // Both stored forms convert the described local start to the same instant.
    Mail::WindowsZone stored =
        Mail::ToWindowsZone(Mail::ReadTzInfo(*item.timeZoneStruct, item.timeZoneDescription));
    EXPECT_EQ(FileTime::FromUnixSeconds(pstgen::ParseDescribedTime(a["start"], stored).utc),
              zone.Utc(a["start"]));
    Mail::TzDefinition tzDefinition = Mail::ReadTzDefinition(*definition);
    EXPECT_EQ(tzDefinition.keyName, described.keyName);
    Mail::WindowsZone defined = Mail::ToWindowsZone(tzDefinition.ForYear(2024));
    EXPECT_EQ(FileTime::FromUnixSeconds(pstgen::ParseDescribedTime(a["start"], defined).utc),
              zone.Utc(a["start"]));
}

void CheckValues(const AppointmentItem& item, const json& d, const json& series) {
    // A key missing from `d` falls back to `series` and then to null; an exception message
    // therefore inherits the series' values unless the change overrides them.
    auto value = [&](const char* key) { return d.contains(key) ? d[key] : series.value(key, json()); };
    EXPECT_EQ(item.location, value("location").is_null() ? "" : value("location").get<std::string>());
    // Outlook's defaults apply when nothing is described: an empty location, busy status 2, no
    // reminder with 0 minutes, and not all day.
    EXPECT_EQ(item.busyStatus, value("busy").is_null() ? 2 : Busy(value("busy")));
    json reminder = value("reminder");
    EXPECT_EQ(item.reminderSet, reminder.is_number());
    EXPECT_EQ(item.reminderMinutes, reminder.is_number() ? reminder.get<int>() : 0);
    EXPECT_EQ(item.allDay, value("all_day").is_boolean() && value("all_day").get<bool>());
}

// Checks the blob's pattern fields against the description's recurrence, then expands the pattern
// to check how the series ends.
void CheckPattern(const AppointmentRecurrencePattern& r, const json& a, const Zone& zone) {
    const json& d = a["recurrence"];
    const PatternKind* kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                           [&](const PatternKind& k) { return d["pattern"] == k.name; });
    ASSERT_NE(kind, std::end(kKinds));
    const RecurrencePattern& p = r.pattern;
    EXPECT_EQ(p.frequency, kind->frequency);
    EXPECT_EQ(p.patternType, kind->type);
    EXPECT_EQ(p.period, d.value("interval", 1u) * kind->periodUnit);
    if (d.contains("days")) {
        EXPECT_EQ(p.dayOfWeekMask, DayMask(d["days"]));
    }
    if (d.contains("day")) {
        EXPECT_EQ(p.dayOfMonth, d["day"].get<uint32_t>());
    }
    if (d.contains("week")) {
        // "last" is stored as week 5.
        EXPECT_EQ(p.nthWeek, d["week"] == "last" ? 5u : d["week"].get<uint32_t>());
    }
    // The local start splits into a midnight date and a minute offset: a start of 1500 blob
    // minutes gives startDate 1440 and startTimeOffset 60, and a 30-minute meeting needs
    // endTimeOffset 90.
    BlobMinutes start = zone.Local(a["start"]);
    EXPECT_EQ(p.startDate, start - start % kMinutesPerDay);
    EXPECT_EQ(r.startTimeOffset, start % kMinutesPerDay);
    EXPECT_EQ(r.endTimeOffset - r.startTimeOffset, zone.Local(a["end"]) - start);
    // The limit of 100000 is far above any described count, so only the pattern's own end stops
    // the expansion.
    std::vector<BlobMinutes> dates = OccurrenceDates(p, 100000);
    EXPECT_EQ(dates.front(), p.startDate);
    if (d.contains("count")) {
        EXPECT_EQ(p.endType, EndType::AfterOccurrences);
        EXPECT_EQ(dates.size(), d["count"].get<size_t>());
    } else if (d.contains("until")) {
        EXPECT_EQ(p.endType, EndType::AfterDate);
        EXPECT_LE(dates.back(), pstgen::ParseDay(d["until"]));
        // Expanding the same pattern without an end for one more occurrence shows that the series
        // stopped at the last date not after "until", rather than earlier.
        RecurrencePattern endless = p;
        endless.endType = EndType::Never;
        EXPECT_GT(OccurrenceDates(endless, dates.size() + 1).back(),
                  pstgen::ParseDay(d["until"]));  // the next one
    } else {
        EXPECT_EQ(p.endType, EndType::Never);
    }
}

// Checks one changed occurrence twice: its override fields in the blob, where each field must be
// present only when the change describes it, and its embedded exception message, which must read
// like a whole appointment.
void CheckChange(const ExceptionChange& e, IMessage* message, const json& c, const json& a,
                 const Zone& zone) {
    if (c.contains("start")) {
        EXPECT_EQ(e.startDateTime, zone.Local(c["start"]));
        EXPECT_EQ(e.endDateTime, zone.Local(c["end"]));
    } else {
        // A change that keeps the time leaves the start at the original one.
        EXPECT_EQ(e.startDateTime, e.originalStartDate);
    }
    EXPECT_EQ(e.subject,
              c.contains("subject") ? std::optional(c["subject"].get<std::string>()) : std::nullopt);
    EXPECT_EQ(e.location,
              c.contains("location") ? std::optional(c["location"].get<std::string>()) : std::nullopt);
    EXPECT_EQ(e.busyStatus, c.contains("busy") ? std::optional<uint32_t>(Busy(c["busy"])) : std::nullopt);
    EXPECT_EQ(e.reminderSet,
              c.contains("reminder") ? std::optional<uint32_t>(c["reminder"].is_number()) : std::nullopt);
    EXPECT_EQ(e.Has(kOverrideExceptionalBody), c.contains("body"));
    // Bit 0x20 of the change highlight must be set exactly when the change touches attendees in
    // any of the three described ways.
    EXPECT_EQ((e.changeHighlight.value_or(0) & 0x20) != 0,
              c.value("attendees_changed", false) || c.contains("attendees") || c.contains("removed"));
    ASSERT_NE(message, nullptr) << "no embedded exception message";
    AppointmentItem item = ReadAppointmentItem(*message);
    // Subject and the other values fall back to the series' values when the change leaves them
    // out.
    EXPECT_EQ(item.subject, c.value("subject", a.value("subject", std::string())));
    CheckValues(item, c, a["appointment"]);
    if (c.contains("start")) {
        EXPECT_EQ(item.start, zone.Utc(c["start"]));
        EXPECT_EQ(item.end, zone.Utc(c["end"]));
    }
    // The expected recipients are the change's own attendee list, or else the series' list,
    // followed by one row for each removed attendee.
    auto rows = DescribedRows(a["appointment"],
                              c.value("attendees", a["appointment"].value("attendees", json::array())));
    for (const json& removed : c.value("removed", json::array())) {
        auto row = DescribedRows(json::object(), json::array({removed})).front();
        std::get<3>(row) = 0x21;  // not invited to this occurrence
        rows.push_back(row);
    }
    EXPECT_EQ(RecipientRows(*message), rows);
}

// "2024-03-26" for the midnight `date`.
std::string DayText(BlobMinutes date) {
    using namespace std::chrono;
    // Blob minutes count from the first day of 1601, so whole days added to that day give the
    // calendar date; the input must be a midnight, or the minutes within the day are dropped.
    year_month_day d{sys_days{year{1601} / January / 1} + days{date / kMinutesPerDay}};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), unsigned{d.month()},
                       unsigned{d.day()});
}

// Matches every entry of the exception list to a described deleted or changed day, and each
// changed entry to its embedded message.
void CheckExceptions(const AppointmentRecurrencePattern& r, IMessage& series, const json& message,
                     const Zone& zone) {
    const json& a = message["appointment"];
    std::map<int64_t, std::unique_ptr<IMessage>> embedded = ReadExceptionMessages(series);
    std::vector<OccurrenceException> list = ExceptionList(r);
    // Every deleted or changed day is one list entry, but only changed days carry an embedded
    // message.
    EXPECT_EQ(list.size(),
              a.value("deleted", json::array()).size() + a.value("changed", json::array()).size());
    EXPECT_EQ(embedded.size(), a.value("changed", json::array()).size());
    for (const OccurrenceException& entry : list) {
        std::string day = DayText(entry.originalDate);
        SCOPED_TRACE(day);
        EXPECT_EQ(entry.originalStart, entry.originalDate + r.startTimeOffset);
        // Deleted days are described as plain date strings and changed days as objects with a
        // "date" key; a day that is not described gives null.
        auto described = [&](const char* key) {
            for (const json& d : a.value(key, json::array())) {
                if ((d.is_string() ? d : d["date"]) == day) {
                    return d;
                }
            }
            return json();
        };
        if (entry.deleted) {
            EXPECT_FALSE(described("deleted").is_null());
            continue;
        }
        json c = described("changed");
        ASSERT_FALSE(c.is_null());
        // Embedded messages are keyed by the UTC instant of the occurrence's original start: the
        // day at startTimeOffset in the series zone, for example offset 540 gives "T09:00". When
        // no message has that key, CheckChange receives nullptr and fails.
        int64_t replaceTime = zone.Utc(
            json(day + "T" + fmt::format("{:02}:{:02}", r.startTimeOffset / 60, r.startTimeOffset % 60)));
        auto found = embedded.find(replaceTime);
        CheckChange(r.exceptions[*entry.change], found == embedded.end() ? nullptr : found->second.get(), c,
                    message, zone);
    }
}

// The first folder of the description holds the appointments, each found in the PST by its
// subject.
TEST_F(DescribedItems, AppointmentsReadAsDescribed) {
    const json description = Description("calendar-items");
    ASSERT_FALSE(description["folders"][0]["messages"].empty());
    for (const json& m : description["folders"][0]["messages"]) {
        const json& a = m["appointment"];
        SCOPED_TRACE(m["subject"].get<std::string>());
        auto message = Item("Calendar", m["subject"]);
        ASSERT_TRUE(message);
        AppointmentItem item = ReadAppointmentItem(*message);
        // An appointment without a zone reads its times in a value-initialized WindowsZone.
        Zone zone{a.contains("zone") ? pstgen::ParseZone(a["zone"]).rules : Mail::WindowsZone{}};
        EXPECT_EQ(item.subject, m["subject"]);
        EXPECT_EQ(item.start, zone.Utc(a["start"]));
        EXPECT_EQ(item.end, zone.Utc(a["end"]));
        // Duration is the FileTime difference divided by 600000000, truncated to whole minutes.
        EXPECT_EQ(item.durationMinutes, (*item.end - *item.start) / 600000000);
        EXPECT_EQ(item.isPrivate, a.value("private", false));
        EXPECT_EQ(item.isRecurring, a.contains("recurrence"));
        // Response status 1 is expected only for items with an organizer, and 0 otherwise.
        EXPECT_EQ(item.responseStatus, a.contains("organizer") ? 1 : 0);
        CheckValues(item, a, json::object());
        CheckZone(*message, item, a, zone);
        EXPECT_EQ(RecipientRows(*message), DescribedRows(a, a.value("attendees", json::array())));
        auto recurrence = item.Recurrence();
        ASSERT_EQ(recurrence.has_value(), a.contains("recurrence"));
        if (recurrence) {
            CheckPattern(*recurrence, a, zone);
            CheckExceptions(*recurrence, *message, m, zone);
        }
    }
}

// The second folder of the description holds the tasks.
TEST_F(DescribedItems, TasksReadAsDescribed) {
    const json description = Description("calendar-items");
    ASSERT_FALSE(description["folders"][1]["messages"].empty());
    for (const json& m : description["folders"][1]["messages"]) {
        const json& t = m["task"];
        SCOPED_TRACE(m["subject"].get<std::string>());
        auto message = Item("Tasks", m["subject"]);
        ASSERT_TRUE(message);
        TaskItem item = ReadTaskItem(*message);
        // Described task days become the FileTime of that day's midnight, UTC; a day that is not
        // described must read as no value.
        auto day = [&](const char* key) {
            return t.contains(key) ? std::optional(FileTime::FromUnixSeconds(
                                         pstgen::FromBlobMinutes(pstgen::ParseDay(t[key]))))
                                   : std::nullopt;
        };
        EXPECT_EQ(item.subject, m["subject"]);
        EXPECT_EQ(item.status,
                  IndexIn(t["status"], {"not-started", "in-progress", "complete", "waiting", "deferred"}));
        EXPECT_EQ(item.complete, t["status"] == "complete");
        // Percent is described from 0 to 100 and stored as a fraction, so 50 reads as 0.5.
        EXPECT_DOUBLE_EQ(item.percentComplete, t.value("percent", 0) / 100.0);
        EXPECT_EQ(item.startDate, day("start"));
        EXPECT_EQ(item.dueDate, day("due"));
        EXPECT_EQ(item.dateCompleted, day("completed"));
        EXPECT_EQ(item.totalWorkMinutes, t.value("work", 0));
        EXPECT_EQ(item.actualWorkMinutes, t.value("actual_work", 0));
        EXPECT_EQ(item.companies, t.value("companies", std::vector<std::string>{}));
        EXPECT_EQ(item.mileage, t.value("mileage", ""));
        EXPECT_EQ(item.billing, t.value("billing", ""));
        EXPECT_EQ(item.importance, IndexIn(t["importance"], {"low", "normal", "high"}));
        EXPECT_EQ(item.owner, t.value("owner", ""));
        EXPECT_EQ(item.isRecurring, t.contains("recurrence"));
        auto recurrence = item.Recurrence();
        ASSERT_EQ(recurrence.has_value(), t.contains("recurrence"));
        if (recurrence) {
            // A task's series starts on the task's start day and must yield exactly the described
            // count of occurrences; the limit of 1000 lies above that count.
            EXPECT_EQ(recurrence->startDate, pstgen::ParseDay(t["start"]));
            EXPECT_EQ(recurrence->dayOfWeekMask, DayMask(t["recurrence"]["days"]));
            EXPECT_EQ(OccurrenceDates(*recurrence, 1000).size(), t["recurrence"]["count"].get<size_t>());
        }
    }
}

// A daily series with 300 changed occurrences: its blob (about 48 KB) is beyond what GetProps hands
// out and is read through the property's stream.
TEST(LargeSeries, BlobBeyondGetPropsReadsThroughItsStream) {
    // 300 consecutive days are changed within a count of 400, so every change falls on an
    // occurrence of the series.
    constexpr int kChanged = 300;
    json changed = json::array();
    for (int i = 0; i < kChanged; ++i) {
        changed.push_back(
            {{"date", DayText(pstgen::ParseDay("2024-01-01") + static_cast<BlobMinutes>(i) * kMinutesPerDay)},
             {"subject", fmt::format("Daily check, changed occurrence {}", i)},
             {"location", fmt::format("Room {}", i)}});
    }
    json appointment = {{"start", "2024-01-01T09:00"},
                        {"end", "2024-01-01T09:30"},
                        {"zone", "W. Europe Standard Time"},
                        {"recurrence", {{"pattern", "daily"}, {"count", 400}}},
                        {"changed", changed}};
    json description = {
        {"folders",
         {{{"name", "Calendar"},
           {"messages",
            {{{"class", "IPM.Appointment"}, {"subject", "Daily check"}, {"appointment", appointment}}}}}}}};
    TestSupport::TempDir dir;
    std::ofstream(dir / "large.json") << description.dump();
    // The description is written to a temporary file and built with the pstgen tool; a nonzero
    // exit prints its error output.
    auto built =
        TestSupport::RunCommand({PSTGEN_PATH, (dir / "large.json").string(), (dir / "large.pst").string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    SourceFixture::PrepareSource();
    auto pst = SourceFixture::Open(dir / "large.pst");
    ASSERT_TRUE(pst);
    auto message = SourceFixture::OpenItemBySubject(*pst, "Calendar", "Daily check");
    ASSERT_TRUE(message);

    AppointmentItem item = ReadAppointmentItem(*message);
    ASSERT_TRUE(item.recurrenceBlob);
    // The blob must exceed the GetProps limit, or the test would not exercise the stream path.
    EXPECT_GT(item.recurrenceBlob->size(), IMAPIProp::kGetPropsLimit);
    auto recurrence = item.Recurrence();
    ASSERT_TRUE(recurrence);
    ASSERT_EQ(recurrence->exceptions.size(), size_t{kChanged});
    // The last exception lies at the end of the blob, so its subject and location show that the
    // whole blob was read and not just a prefix.
    EXPECT_EQ(recurrence->exceptions.back().subject,
              fmt::format("Daily check, changed occurrence {}", kChanged - 1));
    EXPECT_EQ(recurrence->exceptions.back().location, fmt::format("Room {}", kChanged - 1));
    EXPECT_EQ(ExceptionList(*recurrence).size(), size_t{kChanged});
    EXPECT_EQ(ReadExceptionMessages(*message).size(), size_t{kChanged});
}

}  // namespace
}  // namespace Tarvik::Mapi
