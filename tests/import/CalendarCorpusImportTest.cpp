// The appointments and tasks of the corpus files that hold them arrive on the reference server:
// whole imports, counted per file, with nothing reported as failed; the recurring series of file 14
// arrives with its rule and its two changed occurrences; a second run sends no calendar request.

#include <gtest/gtest.h>

#include <string>

#include "tests/import/CorpusImportRun.h"
#include "tests/support/TestSupport.h"

namespace Tarvik::Import {

namespace {

struct CorpusFile {
    const char* name;
    size_t appointments;
    size_t tasks;
    size_t duplicates;   // appointments with the UID of an earlier one: reported and skipped
};

// 17: five appointment items, two of them (in Calendar and in Deleted Items) with one UID; the second
// is skipped with a warning, also by a second run, although that run never hands the first one on.
const CorpusFile kFiles[] = {
    {"10-gopst-32bit-enron-ansi.pst", 1, 0, 0},
    {"14-javalibpst-dist-list.pst", 1, 0, 0},
    {"17-aspose-SampleOstFile.ost", 4, 0, 1},
    {"18-aspose-Test_part1.pst", 9, 0, 0},
};

size_t CalendarRequests(const TestSupport::ReferenceServer& server) {
    size_t count = 0;
    auto isCalendar = [](const nlohmann::json& r) {
        std::string operation = r.value("operation", "");
        return operation == "SetAppointmentRequest" || operation == "SetTaskRequest";
    };
    for (const auto& request : server.Requests()) {
        count += isCalendar(request);
        for (const auto& child : request.value("children", nlohmann::json::array())) {
            count += isCalendar(child);
        }
    }
    return count;
}

class CalendarCorpusImport : public testing::TestWithParam<CorpusFile> {};

TEST_P(CalendarCorpusImport, EveryAppointmentAndTaskArrivesOnce) {
    TVK_REQUIRE_CORPUS();
    EngineTest::CorpusImportRun run(GetParam().name);
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.progress.errors.empty()) << run.progress.errors.front();
    size_t duplicates = 0;
    for (const std::string& warning : run.progress.warnings) {
        duplicates += warning.find("has already been migrated") != std::string::npos;
    }
    EXPECT_EQ(duplicates, GetParam().duplicates);

    nlohmann::ordered_json dump = run.server.Dump(run.options.account, false);
    EXPECT_EQ(dump["appointments"].size(), GetParam().appointments);
    EXPECT_EQ(dump["tasks"].size(), GetParam().tasks);
    size_t sent = CalendarRequests(run.server);
    EXPECT_EQ(sent, GetParam().appointments + GetParam().tasks);

    ASSERT_TRUE(run.Run());
    EXPECT_EQ(CalendarRequests(run.server), sent) << "a second run sends nothing";
}

INSTANTIATE_TEST_SUITE_P(Files, CalendarCorpusImport, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<CorpusFile>& info) {
                             return "file" + std::string(info.param.name).substr(0, 2);
                         });

TEST(CalendarCorpusSeries, TheWeeklySeriesOfFile14ArrivesWithItsRuleAndChangedOccurrences) {
    TVK_REQUIRE_CORPUS();
    EngineTest::CorpusImportRun run("14-javalibpst-dist-list.pst");
    ASSERT_TRUE(run.Run());

    nlohmann::ordered_json dump = run.server.Dump(run.options.account, false);
    ASSERT_EQ(dump["appointments"].size(), 1u);
    const auto& series = dump["appointments"][0];
    std::string request = series["request"];
    EXPECT_NE(request.find("<rule freq=\"WEE\">"), std::string::npos) << request;
    EXPECT_NE(request.find("<wkday day=\"TU\"/>"), std::string::npos) << request;
    EXPECT_EQ(series["parsed"]["exceptions"].size(), 2u) << series["parsed"].dump(2);
    // The HTML bodies hold a NUL; what follows it arrives too.
    EXPECT_NE(request.find("&lt;/body&gt;&lt;/html&gt;"), std::string::npos) << request;
}

}  // namespace

}  // namespace Tarvik::Import
