// pstgen and pstdump as users run them: their output, and clear failures with a non-zero status.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/TestSupport.h"

namespace {

// Tool maps "pstgen" to its build path and any other name to pstdump's.
std::string Tool(const std::string& name) {
    return name == "pstgen" ? PSTGEN_PATH : PSTDUMP_PATH;
}

// One generated file is checked three ways: the text summary, the --json summary and a single
// item's JSON.
TEST(PstTools, GenerateThenDump) {
    TestSupport::TempDir dir;
    const std::string out = (dir / "fixture.pst").string();
    auto gen = TestSupport::RunCommand(
        {Tool("pstgen"), (TestSupport::SourceDir() / "tests/pst/fixtures/mailbox.json").string(), out});
    ASSERT_EQ(gen.exitCode, 0) << gen.err;

    auto dump = TestSupport::RunCommand({Tool("pstdump"), out});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_NE(dump.out.find("format: Unicode PST, encryption permute"), std::string::npos) << dump.out;
    // Each folder line gives the folder's nid, its item count, its count per message class and, if
    // any, its associated items.
    EXPECT_NE(dump.out.find("Inbox [nid 0x8082]: 4 items, IPM.Note 4, 1 associated"), std::string::npos)
        << dump.out;
    EXPECT_NE(dump.out.find("Contacts [nid 0x8102]: 2 items, IPM.Contact 1, IPM.DistList 1"),
              std::string::npos);
    EXPECT_NE(dump.out.find("Saved search [nid 0x8023] (search folder)"), std::string::npos);

    auto json = TestSupport::RunCommand({Tool("pstdump"), "--json", out});
    ASSERT_EQ(json.exitCode, 0);
    auto parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["encryption"], "permute");
    // The JSON summary counts problems found while reading, and a freshly generated file must have
    // none.
    EXPECT_EQ(parsed["problems"], 0);

    // --item takes a node id and prints that message as JSON. Its properties are keyed by hex tag
    // and name.
    auto item = TestSupport::RunCommand({Tool("pstdump"), "--item", "0x200024", out});
    ASSERT_EQ(item.exitCode, 0) << item.err;
    auto message = nlohmann::json::parse(item.out);
    EXPECT_EQ(message["properties"]["0x0037001F PR_SUBJECT"], "Quarterly report");
    EXPECT_EQ(message["recipients"].size(), 2u);
    EXPECT_EQ(message["attachments"].size(), 3u);
}

TEST(PstTools, FailuresNameTheFileAndExitNonZero) {
    TestSupport::TempDir dir;
    // The file has a .pst name but holds mbox text, so it must be refused by its content.
    TestSupport::WriteFile(dir / "mbox.pst", "From someone\n");
    auto notPst = TestSupport::RunCommand({Tool("pstdump"), (dir / "mbox.pst").string()});
    EXPECT_EQ(notPst.exitCode, 1);
    // The error names the path first, so the user can tell which file failed.
    EXPECT_NE(notPst.err.find((dir / "mbox.pst").string() + ": not a PST file"), std::string::npos)
        << notPst.err;

    auto missing = TestSupport::RunCommand({Tool("pstdump"), (dir / "nothing.pst").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;

    TestSupport::WriteFile(dir / "bad.json",
                           R"({"folders": [{"name": "Inbox", "messages": [{"sent": "yesterday"}]}]})");
    auto bad =
        TestSupport::RunCommand({Tool("pstgen"), (dir / "bad.json").string(), (dir / "out.pst").string()});
    EXPECT_EQ(bad.exitCode, 1);
    // A field that must be a date reports the value it could not read.
    EXPECT_NE(bad.err.find("not an ISO date: yesterday"), std::string::npos) << bad.err;

    // Running with no arguments exits with 2, apart from the status 1 of a file that cannot be
    // used.
    EXPECT_EQ(TestSupport::RunCommand({Tool("pstdump")}).exitCode, 2);
}

// A calendar description that cannot be an Outlook item is refused with what is wrong and the file.
TEST(PstTools, WrongCalendarDescriptionsAreRefused) {
    // Each case pairs an item fragment with the part of the error it must produce.
    struct Case {
        const char* item;
        const char* error;
    };
    // The start day is a Tuesday. "days": ["WE"] would make the first occurrence a Wednesday, and
    // four weekly occurrences fall one week apart on Tuesdays, so a Wednesday is none of them.
    const Case cases[] = {
        {R"("appointment": {"start": "2024-03-05T10:00", "end": "2024-03-05T11:00", "zone": "Mars Standard Time"})",
         "unknown zone \"Mars Standard Time\""},
        {R"("appointment": {"start": "2024-03-05T10:00"})", "needs a start and an end"},
        {R"("appointment": {"start": "2024-03-05T10:00", "end": "2024-03-05T09:00"})", "ends before it starts"},
        {R"("appointment": {"start": "2024-03-05T10:00", "end": "2024-03-05T11:00", "deleted": ["2024-03-12"]})",
         "deleted or changed occurrences but no recurrence"},
        {R"("appointment": {"start": "2024-03-05T10:00", "end": "2024-03-05T11:00", "recurrence": {"pattern": "hourly"}})",
         "unknown pattern \"hourly\""},
        {R"("appointment": {"start": "2024-03-05T10:00", "end": "2024-03-05T11:00",
                            "recurrence": {"pattern": "weekly", "days": ["WE"]}})",
         "the start is not the first occurrence"},
        {R"("appointment": {"start": "2024-03-05T10:00", "end": "2024-03-05T11:00",
                            "recurrence": {"pattern": "weekly", "count": 4}, "deleted": ["2024-03-13"]})",
         "2024-03-13 is not an occurrence of the series"},
        {R"("appointment": {"start": "2024-03-05T10:00", "end": "2024-03-05T11:00", "recurrence": {"pattern": "weekly"},
                            "deleted": ["2024-03-12"], "changed": [{"date": "2024-03-12", "subject": "x"}]})",
         "deleted or changed twice"},
        {R"("task": {"recurrence": {"pattern": "daily"}})", "a recurring task needs a start"},
        {R"("task": {"status": "someday"})", "unknown status \"someday\""},
    };
    TestSupport::TempDir dir;
    for (const Case& c : cases) {
        // SCOPED_TRACE tags each failure with its fragment, since all cases run in one test.
        SCOPED_TRACE(c.item);
        // The fragment is spliced into the one message of a Calendar folder, e.g. {"subject": "S",
        // "task": {"status": "someday"}}.
        TestSupport::WriteFile(dir / "calendar.json",
                               std::string(R"({"folders": [{"name": "Calendar", "messages": [{"subject": "S", )") + c.item +
                                   "}]}]}");
        auto result =
            TestSupport::RunCommand({Tool("pstgen"), (dir / "calendar.json").string(), (dir / "out.pst").string()});
        EXPECT_EQ(result.exitCode, 1);
        // The error must name the JSON file as well as the fault.
        EXPECT_NE(result.err.find((dir / "calendar.json").string()), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    }
}

}  // namespace
