// Golden calendar requests: each golden/<case>.json describes an appointment or a task by its values
// (CalendarFixture.h gives the format), the job's choices and the machine's zone; the request built
// from its conversion must equal golden/<case>.expected.xml (the request element, one element per
// line). A case with "warnings" lists what the conversion must report; one with "skipped" the error
// that refuses the item. TVK_UPDATE_GOLDEN=1 rewrites the expected files (review the difference
// before committing it).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/Error.h"
#include "convert/calendar/AppointmentConverter.h"
#include "convert/calendar/SetAppointmentRequest.h"
#include "convert/calendar/TaskConverter.h"
#include "tarvik/TarvikException.h"
#include "tests/convert/calendar/CalendarFixture.h"
#include "tests/convert/calendar/ZoneEnvironment.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace Tarvik::Mail;
using namespace Tarvik::Mail::Testing;

namespace {

fs::path GoldenDir() {
    return TestSupport::SourceDir() / "tests/convert/calendar/golden";
}

struct Result {
    std::string xml;
    std::vector<std::string> warnings;
};

Result Convert(const nlohmann::json& d) {
    CalendarOptions options = OptionsFromJson(d);
    AddressLookup lookup = LookupFromJson(d);
    CalendarConversion converted = d.contains("task")
                                       ? ConvertTask(TaskFromJson(d), options, lookup)
                                       : ConvertAppointment(AppointmentFromJson(d), options, lookup);
    converted.set.folderId = d.value("folder", 10);
    Tarvik::Rpc::SetAppointmentRequest request(converted.set,
                                               MachineDateOf(d.value("now", "2026-01-01T00:00:00Z")));
    return {Outline(request.Element()), converted.warnings};
}

class GoldenCalendar : public testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(GoldenCalendar, BuildsTheExpectedRequest) {
    nlohmann::json d = nlohmann::json::parse(TestSupport::ReadFile(GoldenDir() / (GetParam() + ".json")));
    ScopedTz zone(d.value("tz", "UTC0").c_str());
    if (d.contains("skipped")) {
        try {
            Convert(d);
            FAIL() << "the item was converted";
        } catch (const tvk::Error& e) {
            EXPECT_EQ(e.what(), d["skipped"].get<std::string>());
        }
        return;
    }
    Result result = Convert(d);
    EXPECT_EQ(result.warnings, d.value("warnings", std::vector<std::string>{}));
    fs::path expectedPath = GoldenDir() / (GetParam() + ".expected.xml");
    if (std::getenv("TVK_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(expectedPath) << result.xml;
    }
    EXPECT_EQ(result.xml, TestSupport::ReadFile(expectedPath));
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenCalendar, testing::ValuesIn(TestSupport::GoldenCaseNames(GoldenDir())),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
