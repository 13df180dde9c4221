// A calendar import killed (SIGKILL) while its second batch is on its way, then run again: every
// appointment and task is on the server exactly once and none was sent twice. A repeated run, and a
// run from a new work directory (no progress log: the server is asked for each item by its UID),
// send nothing. pstgen writes no global object ids, so every item here has the UID made from its
// entry id, as every task has.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "tests/import/EngineTestSupport.h"
#include "tests/import/ImportJob.h"
#include "tests/support/ReferenceServer.h"
#include "tests/support/TestSupport.h"

namespace Tarvik::Import {

namespace {

using nlohmann::json;
using TestSupport::ReferenceServer;
using TestSupport::TempDir;

constexpr const char* kAccount = "user@example.com";
constexpr int kSeries = 15;
constexpr int kSingles = 15;
constexpr int kTasks = 40;

json Description() {
    json series = {
        {"class", "IPM.Appointment"},
        {"subject", "Weekly sync"},
        {"repeat", kSeries},
        {"appointment",
         {{"start", "2025-01-07T10:00"},
          {"end", "2025-01-07T10:30"},
          {"zone", "W. Europe Standard Time"},
          {"recurrence", {{"pattern", "weekly"}, {"days", {"TU"}}, {"count", 10}}},
          {"deleted", {"2025-01-14"}},
          {"changed",
           {{{"date", "2025-01-21"}, {"start", "2025-01-22T09:00"}, {"end", "2025-01-22T09:30"}}}}}}};
    json single = {{"class", "IPM.Appointment"},
                   {"subject", "Visit"},
                   {"repeat", kSingles},
                   {"appointment", {{"start", "2025-02-03T08:00:00Z"}, {"end", "2025-02-03T09:00:00Z"}}}};
    json task = {{"class", "IPM.Task"},
                 {"subject", "Chore"},
                 {"repeat", kTasks},
                 {"task", {{"status", "in-progress"}, {"start", "2025-02-03"}, {"due", "2025-02-07"}}}};
    return {{"store", {{"name", "Calendar resume"}}},
            {"seed", 61},
            {"pad", false},
            {"folders",
             {{{"name", "Calendar"}, {"class", "IPF.Appointment"}, {"messages", {series, single}}},
              {{"name", "Tasks"}, {"class", "IPF.Task"}, {"messages", {task}}}}}};
}

class CalendarResumeTest : public ::testing::Test {
  protected:
    CalendarResumeTest() {
        setenv("TVKIMPORT_REGISTRY", (scratch / "registry").c_str(), 1);
        TestSupport::CommandResult made = TestSupport::RunPstgen(Description().dump(), pstPath);
        EXPECT_EQ(made.exitCode, 0) << made.err;
        options.pstPath = pstPath;
        options.port = server.Port();
        options.workDirectory = work.Path();
    }

    // Calendar requests the server carried out, over every run so far.
    size_t CalendarRequests() const {
        size_t count = 0;
        for (const auto& request : server.Requests()) {
            for (const auto& child : request.value("children", json::array())) {
                std::string operation = child.value("operation", "");
                count += operation == "SetAppointmentRequest" || operation == "SetTaskRequest";
            }
        }
        return count;
    }

    void ExpectEveryItemOnce() const {
        nlohmann::ordered_json dump = server.Dump(kAccount, false);
        std::multiset<std::string> uids;
        for (const char* kind : {"appointments", "tasks"}) {
            for (const auto& item : dump[kind]) {
                uids.insert(item["uid"].get<std::string>());
            }
        }
        EXPECT_EQ(dump["appointments"].size(), static_cast<size_t>(kSeries + kSingles));
        EXPECT_EQ(dump["tasks"].size(), static_cast<size_t>(kTasks));
        EXPECT_EQ(std::set<std::string>(uids.begin(), uids.end()).size(), uids.size());
    }

    // The in-flight record's bytes; empty when no batch is on its way.
    std::string InFlightRecord() const {
        for (const auto& entry : std::filesystem::directory_iterator(work.Path())) {
            if (entry.path().extension() == ".inflight") {
                return TestSupport::ReadFile(entry.path());
            }
        }
        return {};
    }

    // Polls until a batch other than `earlier` is on its way and returns its record; empty after 20
    // seconds.
    std::string AwaitBatchOtherThan(const std::string& earlier) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            std::string record = InFlightRecord();
            if (!record.empty() && record != earlier) {
                return record;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    TempDir scratch;
    TempDir work;
    std::string pstPath = (scratch / "calendar.pst").string();
    // Each batch is held long enough to kill the import while the server stores it.
    ReferenceServer server{TestSupport::ReferenceServerOptions{
        .scenario = R"({"rules": [{"operation": "BatchRequest", "action": "delay", "ms": 1500}]})"}};
    EngineTest::JobOptions options;
    EngineTest::RecordingProgress progress;
    EngineTest::CapturedLog log;
};

TEST_F(CalendarResumeTest, AnImportKilledBetweenBatchesLosesAndDoublesNothingAndRerunsSendNothing) {
    pid_t pid = fork();
    if (pid == 0) {
        EngineTest::RecordingProgress quiet;
        EngineTest::RunImportJob(options, quiet);
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    // The first batch is sent and settled (its record is replaced only then); the second is on its way.
    std::string first = AwaitBatchOtherThan({});
    bool secondBatchSent = !first.empty() && !AwaitBatchOtherThan(first).empty();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(secondBatchSent) << "the import did not reach its second batch";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before it could be killed";

    ASSERT_TRUE(EngineTest::RunImportJob(options, progress));
    EXPECT_TRUE(progress.errors.empty()) << progress.errors.front();
    ExpectEveryItemOnce();
    size_t sent = CalendarRequests();
    EXPECT_EQ(sent, static_cast<size_t>(kSeries + kSingles + kTasks)) << "items sent twice";
    std::smatch settled;
    bool found = false;
    for (const std::string& line : log.Lines()) {
        static const std::regex inFlight(
            R"(A batch of (\d+) items was in flight when the last import ended; (\d+) of them were already)");
        if (std::regex_search(line, settled, inFlight)) {
            found = true;
            EXPECT_EQ(settled[1], settled[2]) << line;
        }
    }
    EXPECT_TRUE(found) << "the batch in flight was not settled";

    ASSERT_TRUE(EngineTest::RunImportJob(options, progress));
    EXPECT_EQ(CalendarRequests(), sent) << "a repeated run sent items";
    TempDir freshWork;
    options.workDirectory = freshWork.Path();
    ASSERT_TRUE(EngineTest::RunImportJob(options, progress));
    EXPECT_EQ(CalendarRequests(), sent) << "a run without its progress log sent items";
    ExpectEveryItemOnce();
    EXPECT_TRUE(progress.errors.empty()) << progress.errors.front();
}

}  // namespace

}  // namespace Tarvik::Import
