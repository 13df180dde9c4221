// Imports killed at random points (SIGKILL) while the reference server delays its answers, each run
// resumed by the next: at the end every source item is on the server exactly once. The kill points
// come from a fixed kSeed and fall anywhere, also while a batch is on its way or its answer is being
// reconciled: the batch in flight is on disk before it is sent, and the next run asks the server
// which of its items arrived. Reruns under another spelling of the host, and from a new work
// directory, add nothing either. tvkimport interrupted by Ctrl-C (SIGINT) or SIGTERM at random
// points finishes the batch in flight, says so by its exit status (130, 143), and the next run
// leaves every item on the server exactly once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ReferenceServer.h"
#include "tests/support/TestSupport.h"

namespace Tarvik::Import {

namespace {

using TestSupport::ReferenceServer;
using TestSupport::ReferenceServerOptions;
using TestSupport::TempDir;

constexpr int kMessageCount = 300;
constexpr int kBatchDelayMs = 50;
constexpr int kUploadDelayMs = 30;
constexpr uint32_t kSeed = 20261211;

pid_t StartRunner(const std::vector<std::string>& argv) {
    pid_t pid = fork();
    if (pid == 0) {
        // The progress lines of a run are of no use here.
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        close(devNull);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

void ExpectEveryMessageOnce(const ReferenceServer& server) {
    nlohmann::ordered_json dump = server.Dump("user@example.com", false);
    std::multiset<std::string> subjects;
    for (const auto& message : dump["messages"]) {
        subjects.insert(message["subject"].get<std::string>());
    }
    std::set<std::string> distinct(subjects.begin(), subjects.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kMessageCount)) << "items lost";
    EXPECT_EQ(subjects.size(), distinct.size()) << "items imported twice";
}

// A synthetic PST of kMessageCount messages and a server that delays its answers.
class ResumeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TVKIMPORT_REGISTRY", (scratch / "registry").c_str(), 1);
        TestSupport::CommandResult made = TestSupport::RunCommand(
            {(TestSupport::BinaryDir() / "tools/pstgen").string(), "--synthetic", "--messages",
             std::to_string(kMessageCount), "--folders", "4", "--size", "1", pst});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    TempDir scratch;
    TempDir work;
    std::string pst = (scratch / "synthetic.pst").string();
    ReferenceServer server{ReferenceServerOptions{
        .scenario = R"({"rules": [{"operation": "BatchRequest", "action": "delay", "ms": )" +
                    std::to_string(kBatchDelayMs) + R"(}, {"operation": "upload", "action": "delay", "ms": )" +
                    std::to_string(kUploadDelayMs) + "}]}",
        .requestLog = false}};
};

TEST_F(ResumeTest, ImportsKilledMidwayAndResumedLeaveEveryItemOnTheServerExactlyOnce) {
    std::vector<std::string> runner = {(TestSupport::BinaryDir() / "tests/import/tvk-import-runner").string(),
                                       pst, "localhost", std::to_string(server.Port()), work.Path().string()};

    std::mt19937 random(kSeed);
    // Within the import's first seconds, wherever the runner then is.
    std::uniform_int_distribution<int> killAfterMs(100, 1500);
    int kills = 0;
    for (int run = 0; run < 6; ++run) {
        pid_t pid = StartRunner(runner);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs(random)));
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            break;
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        kills += WIFSIGNALED(status) ? 1 : 0;
    }
    EXPECT_GE(kills, 3) << "the import was too quick to be killed at the chosen points";

    pid_t pid = StartRunner(runner);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ExpectEveryMessageOnce(server);

    // The server does not tell host names apart by case; and a new work directory has no progress
    // log, so the server is asked about every item.
    TempDir freshWork;
    for (const auto& [host, directory] :
         {std::pair<std::string, std::string>{"LOCALHOST", work.Path()}, {server.Host(), freshWork.Path()}}) {
        SCOPED_TRACE(host + " " + directory);
        std::vector<std::string> rerun = runner;
        rerun[2] = host;
        rerun[4] = directory;
        pid = StartRunner(rerun);
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ExpectEveryMessageOnce(server);
    }
    int progressLogs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(work.Path())) {
        progressLogs += entry.path().extension() == ".status";
    }
    EXPECT_EQ(progressLogs, 1) << "LOCALHOST and localhost share one progress log";
}

TEST_F(ResumeTest, TvkimportStoppedByCtrlCOrSigtermSaysSoAndTheNextRunLeavesEveryItemOnce) {
    setenv("TVKIMPORT_WORKDIR", work.Path().c_str(), 1);
    TestSupport::WriteFile(scratch / "job.xml", R"(<TVKImport>
  <Import TargetAccount="anna" Server="s" Data="d" Options="o"/>
  <Server name="s"><serverName>localhost</serverName><port>)" +
                                                    std::to_string(server.Port()) +
                                                    R"(</port><sslEnabled>0</sslEnabled></Server>
  <Account name="anna"><userName>user@example.com</userName><password>secret</password></Account>
  <Data name="d"><PST>)" + pst + R"(</PST></Data>
  <Options name="o"/>
</TVKImport>)");
    std::vector<std::string> tvkimport = {(TestSupport::BinaryDir() / "import/console/tvkimport").string(),
                                          "-NoPause", (scratch / "job.xml").string()};

    std::mt19937 random(kSeed + 1);
    // Late enough for tvkimport to have set up its signal handling, even in a sanitizer build.
    std::uniform_int_distribution<int> stopAfterMs(500, 1500);
    int stopped = 0;
    for (int signal : {SIGINT, SIGTERM, SIGINT, SIGTERM}) {
        pid_t pid = StartRunner(tvkimport);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs(random)));
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << signal << " ended the run without its own exit";
        if (WEXITSTATUS(status) == 0) {
            break;  // the import was over before the signal came
        }
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        stopped += 1;
    }
    EXPECT_GE(stopped, 2) << "the import was too quick to be stopped at the chosen points";

    pid_t pid = StartRunner(tvkimport);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ExpectEveryMessageOnce(server);
    unsetenv("TVKIMPORT_WORKDIR");
}

}  // namespace

}  // namespace Tarvik::Import
