// tvkimport runs as a migration at scale drives them, over PSTs made by pstgen into the reference
// server: the summary and the JSON report count the items by kind and name the item of every
// problem, a rerun reports what the first run imported already, the check of the server's folder
// counts finds an item the server lost, shards divide a job file, and several files imported at
// once into shared accounts (and killed, and resumed) arrive once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/Text.h"
#include "tests/support/ReferenceServer.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using TestSupport::CommandResult;
using TestSupport::ReadFile;
using TestSupport::ReferenceServer;
using TestSupport::RunCommand;
using TestSupport::WriteFile;

// Four accounts, all with the password "secret" that JobFile writes into every Account element;
// ScaleRunJobsTest spreads its eight PSTs over all four of them.
constexpr const char* kUsers = R"({"accounts": [
  {"name": "user@example.com", "password": "secret"},
  {"name": "anna@example.com", "password": "secret"},
  {"name": "ben@example.com", "password": "secret"},
  {"name": "carl@example.com", "password": "secret"}]})";

// The sent time is what the report later shows as the item's date: "Three", sent
// "2024-03-03T10:00:00Z", is expected to carry "3 Mar 2024" in its error entry.
json Mail(const std::string& subject, const std::string& sent) {
    return {{"subject", subject}, {"to", {"bob@example.com"}}, {"sent", sent}};
}

// Passing an empty object gives a contact with no properties, which the tests expect to be counted
// as skipped, not imported.
json Contact(const std::string& subject, json properties) {
    return {{"class", "IPM.Contact"}, {"subject", subject}, {"properties", std::move(properties)}};
}

// Three mails, two contacts (one of them empty), a list, an appointment and a task.
json EveryKind() {
    // The list is counted under its own kind "list", yet on the server it lands among the
    // contacts, so the refusal test adds the contact and list imports before comparing them with
    // the dump's contacts.
    json list = {{"class", "IPM.DistList"},
                 {"subject", "Team"},
                 {"properties",
                  {{"named:PSETID_Address:0x8005:PT_UNICODE", "Team"},
                   {"named:PSETID_Address:0x8054:PT_MV_BINARY",
                    // A one-off entry id of "Ann" <ann@example.com>.
                    {{{"hex", "00000000812B1FA4BEA310199D6E00DD010F54020000018041006E006E00000053004D0054005000000061006E006E0040006500780061006D0070006C0065002E0063006F006D000000"}}}}}}};
    // One appointment and one task, each expected to be counted as 1 seen and 1 imported in every
    // run that sends them.
    json appointment = {{"class", "IPM.Appointment"},
                        {"subject", "Review"},
                        {"appointment", {{"start", "2024-03-05T10:00:00Z"}, {"end", "2024-03-05T11:00:00Z"}}}};
    json task = {{"class", "IPM.Task"}, {"subject", "Report"}, {"task", {{"status", "not-started"}}}};
    // Inbox comes first with its mails in date order; the refusal test expects the third
    // AddMsgRequest the server sees to be "Three". Eight items in all: 3 mails, 2 contacts, 1
    // list, 1 appointment and 1 task.
    return {{"seed", 3},
            {"pad", false},
            {"folders",
             {{{"name", "Inbox"},
               {"messages",
                {Mail("One", "2024-03-01T10:00:00Z"), Mail("Two", "2024-03-02T10:00:00Z"),
                 Mail("Three", "2024-03-03T10:00:00Z")}}},
              {{"name", "Contacts"},
               {"messages", {Contact("Jane", {{"PR_GIVEN_NAME", "Jane"}}), Contact("Empty", json::object()), list}}},
              {{"name", "Calendar"}, {"messages", {appointment}}},
              {{"name", "Tasks"}, {"messages", {task}}}}}};
}

// Each test gets its own temporary directory and a reference server seeded with kUsers; subclasses
// hand a scenario of server rules (fault, lose, delay) to the constructor.
class ScaleRunTest : public ::testing::Test {
  protected:
    explicit ScaleRunTest(std::string scenario = {})
        : server_({.config = kUsers, .scenario = std::move(scenario)}) {}

    // Because setenv changes this process's environment, every tvkimport started afterwards keeps
    // its work directory and registry file inside the test's directory, so runs of different tests
    // never see each other's progress. DISPLAY and WAYLAND_DISPLAY are removed, so the child has
    // no display session.
    void SetUp() override {
        setenv("TVKIMPORT_WORKDIR", Work().c_str(), 1);
        setenv("TVKIMPORT_REGISTRY", (dir_ / "registry.ini").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }

    // tvkimport creates its shard directories "shard-N-of-M" under this path, as the shard test
    // checks.
    fs::path Work() const { return dir_ / "work"; }

    // The description is saved as name.json next to the PST; a pstgen failure is only EXPECTed, so
    // the test goes on with a path that may not exist. Each name must be unique within a test,
    // since both files are overwritten.
    fs::path BuildPst(const std::string& name, const json& description) {
        WriteFile(dir_ / (name + ".json"), description.dump());
        fs::path pst = dir_ / (name + ".pst");
        CommandResult built = RunCommand({(TestSupport::BinaryDir() / "tools" / "pstgen").string(),
                                          (dir_ / (name + ".json")).string(), pst.string()});
        EXPECT_EQ(built.exitCode, 0) << built.err;
        return pst;
    }

    // A job file with one Import element per (account, PST file).
    std::string JobFile(const std::vector<std::pair<std::string, fs::path>>& imports) {
        // All imports share server "s" and options "o"; the i-th pair becomes account "a<i>" and
        // data "d<i>", so two pairs give a0/d0 and a1/d1. The password is always "secret",
        // matching kUsers.
        std::string file = "<TVKImport>\n<Server name=\"s\"><serverName>127.0.0.1</serverName><port>" +
                           std::to_string(server_.Port()) + "</port><sslEnabled>0</sslEnabled></Server>\n" +
                           "<Options name=\"o\"/>\n";
        for (size_t i = 0; i < imports.size(); ++i) {
            std::string n = std::to_string(i);
            file += "<Import TargetAccount=\"a" + n + "\" Server=\"s\" Data=\"d" + n + "\" Options=\"o\"/>\n" +
                    "<Account name=\"a" + n + "\"><userName>" + imports[i].first +
                    "</userName><password>secret</password></Account>\n" + "<Data name=\"d" + n + "\"><PST>" +
                    imports[i].second.string() + "</PST></Data>\n";
        }
        // Always job.xml, so a second call in one test replaces the first job file.
        WriteFile(dir_ / "job.xml", file + "</TVKImport>\n");
        return (dir_ / "job.xml").string();
    }

    // The binary path and -NoPause are put in front, so callers pass only options and the job
    // file, the job file last.
    CommandResult Tvkimport(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(),
                         {(TestSupport::BinaryDir() / "import" / "console" / "tvkimport").string(), "-NoPause"});
        return RunCommand(arguments);
    }

    // Callers pass this same path to --report; json::parse throws if the run wrote no report or
    // only part of one.
    json Report() const { return json::parse(ReadFile(dir_ / "report.json")); }

    TestSupport::TempDir dir_;
    ReferenceServer server_;
};

// The server refuses the third message: it fails, and only in the first run.
class ScaleRunWithRefusalTest : public ScaleRunTest {
  protected:
    // The code and reason reach the report: the test looks for "full" in the failed item's
    // message.
    ScaleRunWithRefusalTest()
        : ScaleRunTest(R"({"rules": [{"operation": "AddMsgRequest", "occurrence": 3, "action": "fault",
                                       "code": "mail.QUOTA_EXCEEDED", "reason": "full"}]})") {}
};

// The report's per-kind counts; nlohmann::json compares objects by key, so field order does not
// matter.
json Counts(int seen, int imported, int skipped, int failed) {
    return {{"seen", seen}, {"imported", imported}, {"skipped", skipped}, {"failed", failed}};
}

// The exact console line for one kind, built from the runtime text table with the kind's own
// looked-up name, so the match does not depend on the wording.
std::string KindLine(const char* key, int seen, int imported, int skipped, int failed) {
    return FormatText("INFO_KIND_COUNTS", LookupText(key), seen, imported, skipped, failed);
}

TEST_F(ScaleRunWithRefusalTest, SummaryAndReportCountItemsByKindAndNameTheFailedItem) {
    fs::path pst = BuildPst("kinds", EveryKind());
    std::string job = JobFile({{"user@example.com", pst}});
    std::string report = (dir_ / "report.json").string();

    // The report path is passed to both runs, so the second report replaces the first.
    CommandResult first = Tvkimport({"--report", report, job});

    // Exit status 1 because one item failed even though the rest arrived.
    EXPECT_EQ(first.exitCode, 1) << first.out << first.err;
    for (const json& request : server_.Requests()) {
        EXPECT_NE(request["operation"], "SearchRequest")
            << "without a progress log items are looked up on the server, but not in folders that held "
               "nothing";
    }
    // Mail: 3 seen, "Three" refused, so 2 imported and 1 failed; contacts: "Empty" skipped, so 2
    // seen, 1 imported, 1 skipped.
    for (const std::string& line : {KindLine("INFO_KIND_MAIL", 3, 2, 0, 1), KindLine("INFO_KIND_CONTACT", 2, 1, 1, 0),
                                    KindLine("INFO_KIND_LIST", 1, 1, 0, 0), KindLine("INFO_KIND_APPOINTMENT", 1, 1, 0, 0),
                                    KindLine("INFO_KIND_TASK", 1, 1, 0, 0)}) {
        EXPECT_NE(first.out.find(line), std::string::npos) << line << "\n" << first.out;
    }
    json dump = server_.Dump("user@example.com");
    json entry = Report()["imports"].at(0);
    EXPECT_EQ(entry["pst"], pst.string());
    EXPECT_EQ(entry["account"], "user@example.com");
    EXPECT_EQ(entry["outcome"], "failed");
    EXPECT_EQ(entry["attempts"], 1);
    EXPECT_LE(entry["start"].get<std::string>(), entry["end"].get<std::string>());
    // What the report calls imported is what the server holds.
    json items = entry["items"];
    // The imported count is taken from the server's dump, so it must equal the 2 mails the server
    // kept.
    EXPECT_EQ(items["mail"], Counts(3, static_cast<int>(dump["messages"].size()), 0, 1));
    // Jane plus the list make the 2 contacts on the server.
    EXPECT_EQ(items["contact"]["imported"].get<size_t>() + items["list"]["imported"].get<size_t>(),
              dump["contacts"].size());
    EXPECT_EQ(items["contact"], Counts(2, 1, 1, 0));
    EXPECT_EQ(items["list"], Counts(1, 1, 0, 0));
    EXPECT_EQ(items["appointment"], Counts(1, static_cast<int>(dump["appointments"].size()), 0, 0));
    EXPECT_EQ(items["task"], Counts(1, static_cast<int>(dump["tasks"].size()), 0, 0));
    int64_t stored = 0;
    for (const json& message : dump["messages"]) {
        stored += message["size"].get<int64_t>();
    }
    // GE, not EQ: bytes sent may exceed what was stored, as the refused message is sent too.
    EXPECT_GE(entry["bytesSent"].get<int64_t>(), stored);
    // ASSERT so that errors[0] below exists.
    ASSERT_EQ(entry["errors"].size(), 1u) << entry.dump(2);
    json failed = entry["errors"][0];
    EXPECT_NE(failed["message"].get<std::string>().find("full"), std::string::npos) << failed;
    EXPECT_EQ(failed["item"]["subject"], "Three");
    EXPECT_NE(failed["item"]["folder"].get<std::string>().find("Inbox"), std::string::npos) << failed;
    EXPECT_NE(failed["item"]["date"].get<std::string>().find("3 Mar 2024"), std::string::npos) << failed;
    EXPECT_FALSE(failed["item"]["searchKey"].get<std::string>().empty());

    // The rerun sends only the refused message; the rest was imported already.
    CommandResult second = Tvkimport({"--report", report, job});

    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_NE(second.out.find(KindLine("INFO_KIND_MAIL", 1, 1, 0, 0)), std::string::npos) << second.out;
    // 7 is the six items imported plus the empty contact skipped in the first run; only the
    // refused mail is left, so the mail line reads 1 seen, 1 imported.
    EXPECT_NE(second.out.find(FormatText("INFO_PREVIOUSLY_IMPORTED", 7)), std::string::npos) << second.out;
    entry = Report()["imports"].at(0);
    EXPECT_EQ(entry["outcome"], "imported");
    EXPECT_EQ(entry["previouslyImported"], 7);
    EXPECT_EQ(server_.Dump("user@example.com")["messages"].size(), 3u);
    // directory_iterator does not recurse, so only the top level of the temp directory is checked,
    // not work.
    for (const auto& file : fs::directory_iterator(dir_.Path())) {
        EXPECT_EQ(file.path().filename().string().find(".tmp"), std::string::npos) << file.path();
    }
}

// The server answers anna's second message as stored, and loses it.
class ScaleRunWithLossTest : public ScaleRunTest {
  protected:
    ScaleRunWithLossTest()
        : ScaleRunTest(R"({"rules": [{"operation": "AddMsgRequest", "account": "anna@example.com",
                                       "occurrence": 2, "action": "lose"}]})") {}
};

TEST_F(ScaleRunWithLossTest, VerifyFindsTheItemTheServerLostAndPassesEveryKindThatArrived) {
    fs::path kinds = BuildPst("kinds", EveryKind());
    json inbox = {{"name", "Inbox"},
                  {"messages",
                   {Mail("One", "2024-03-01T10:00:00Z"), Mail("Two", "2024-03-02T10:00:00Z"),
                    Mail("Three", "2024-03-03T10:00:00Z")}}};
    // A second PST with the same three mails, imported into anna's account, where the second add
    // is lost.
    fs::path mail = BuildPst("mail", {{"seed", 5}, {"pad", false}, {"folders", json::array({inbox})}});
    std::string job = JobFile({{"user@example.com", kinds}, {"anna@example.com", mail}});
    std::string report = (dir_ / "report.json").string();
    // The whole message is compared, not a substring, so its arguments must match exactly what the
    // folder check reports for anna's Inbox.
    const std::string lost = FormatText("ERR_VERIFY_MISSING", "/Inbox", 1, 3, 2, 0, 3);

    // --verify asks tvkimport to compare the server's folder counts with what it sent.
    CommandResult run = Tvkimport({"--verify", "--report", report, job});

    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    json imports = Report()["imports"];
    ASSERT_EQ(imports.size(), 2u);
    // The first import uses the EveryKind PST and lost nothing, so an empty error list shows the
    // check also passes contacts, lists, appointments and tasks.
    EXPECT_TRUE(imports[0]["errors"].empty()) << "every kind arrived: " << imports[0].dump(2);
    EXPECT_TRUE(imports[0]["warnings"].empty()) << imports[0].dump(2);
    ASSERT_EQ(imports[1]["errors"].size(), 1u) << imports[1].dump(2);
    EXPECT_EQ(imports[1]["errors"][0]["message"], lost);
    EXPECT_EQ(imports[1]["errors"][0]["item"]["folder"], "/Inbox");
    // The counts still say 3 imported, since the server answered each add as stored; only the
    // check finds the loss, which the dump confirms with 2 messages.
    EXPECT_EQ(imports[1]["items"]["mail"], Counts(3, 3, 0, 0)) << "the server confirmed all three";
    EXPECT_EQ(server_.Dump("anna@example.com")["messages"].size(), 2u);

    // A rerun sends nothing: the progress log holds every item, an empty contact too, which the
    // check must not take for a missing item.
    CommandResult rerun = Tvkimport({"--verify", "--report", report, job});

    EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
    EXPECT_TRUE(Report()["imports"][0]["errors"].empty()) << Report()["imports"][0].dump(2);
}

TEST_F(ScaleRunTest, ADryRunConvertsAndCountsEverythingAndSendsNothing) {
    fs::path pst = BuildPst("kinds", EveryKind());
    std::string report = (dir_ / "report.json").string();
    // Taken before the run, so only requests made by the dry run are compared below.
    size_t requestsBefore = server_.Requests().size();

    CommandResult run = Tvkimport({"--dry-run", "--report", report, JobFile({{"user@example.com", pst}})});

    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(LookupText("INFO_DRY_RUN")), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(KindLine("INFO_KIND_MAIL", 3, 3, 0, 0)), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(KindLine("INFO_KIND_LIST", 1, 1, 0, 0)), std::string::npos) << run.out;
    json entry = Report()["imports"].at(0);
    // Same counts as a real run: the empty contact is still skipped.
    EXPECT_EQ(entry["items"]["contact"], Counts(2, 1, 1, 0)) << "the empty contact would not be sent";
    EXPECT_EQ(entry["items"]["appointment"], Counts(1, 1, 0, 0));
    EXPECT_EQ(entry["items"]["task"], Counts(1, 1, 0, 0));
    EXPECT_GT(entry["bytesSent"].get<int64_t>(), 0) << "the sizes the items would take";
    EXPECT_EQ(server_.Requests().size(), requestsBefore) << "a dry run asks the server nothing";
    EXPECT_TRUE(server_.Dump("user@example.com")["messages"].empty());
}

TEST_F(ScaleRunTest, ShardsTogetherImportEveryFileOnceEachInItsOwnWorkDirectory) {
    std::vector<std::pair<std::string, fs::path>> imports;
    for (const char* account : {"anna@example.com", "ben@example.com"}) {
        for (int box = 0; box < 3; ++box) {
            // The first three characters of the account plus the box index, e.g. "ann0" or "ben2";
            // each PST holds one mail with that subject, so each account should end with three
            // distinct subjects.
            std::string name = std::string(account).substr(0, 3) + std::to_string(box);
            imports.emplace_back(account, BuildPst(name, {{"seed", box + 1},
                                                          {"pad", false},
                                                          {"folders",
                                                           {{{"name", "Inbox"},
                                                             {"messages", {Mail(name, "2024-03-01T10:00:00Z")}}}}}}));
        }
    }
    std::string job = JobFile(imports);
    // Settings copies of shard runs: one that was killed, one still running.
    pid_t killed = fork();
    if (killed == 0) {
        _exit(0);
    }
    waitpid(killed, nullptr, 0);
    fs::create_directories(Work() / "shard-0-of-3");
    // Named after the dead pid: the next shard-0 run is expected to remove it.
    const fs::path left = Work() / "shard-0-of-3" / ("registry-" + std::to_string(killed) + ".ini");
    // Named after this test's own pid, a live process, so it must survive.
    const fs::path running = Work() / "shard-0-of-3" / ("registry-" + std::to_string(getpid()) + ".ini");
    WriteFile(left, "");
    WriteFile(running, "");
    std::vector<std::string> reports;
    // The three shards run one after another with indexes "0/3", "1/3", "2/3", each with its own
    // report file.
    for (int shard = 0; shard < 3; ++shard) {
        std::string index = std::to_string(shard) + "/3";
        reports.push_back((dir_ / ("report" + std::to_string(shard) + ".json")).string());
        CommandResult run = Tvkimport({"--shard", index, "--report", reports.back(), job});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_TRUE(fs::is_directory(Work() / ("shard-" + std::to_string(shard) + "-of-3")));
    }
    // A multiset, so a PST reported by two shards is counted twice and fails the checks below.
    std::multiset<std::string> reported;
    for (const std::string& report : reports) {
        json written = json::parse(ReadFile(report));
        for (const json& entry : written["imports"]) {
            reported.insert(entry["pst"].get<std::string>());
        }
    }
    EXPECT_FALSE(fs::exists(left)) << "the copy of a killed run is removed";
    EXPECT_TRUE(fs::exists(running));
    // Six reports in all, and each PST exactly once, means the shards split the job without
    // overlap or gaps.
    EXPECT_EQ(reported.size(), imports.size());
    for (const auto& [account, pst] : imports) {
        EXPECT_EQ(reported.count(pst.string()), 1u) << pst;
    }
    for (const char* account : {"anna@example.com", "ben@example.com"}) {
        json messages = server_.Dump(account)["messages"];
        ASSERT_EQ(messages.size(), 3u) << account;
        std::set<std::string> subjects;
        for (const json& message : messages) {
            subjects.insert(message["subject"].get<std::string>());
        }
        EXPECT_EQ(subjects.size(), 3u) << account;
    }
}

// Eight PSTs of 30 messages in two folders, with a category, two PSTs for each of four accounts.
class ScaleRunJobsTest : public ScaleRunTest {
  protected:
    // Every BatchRequest is delayed 40 ms and every upload 10 ms, which stretches each import so
    // that the four jobs overlap and the kill test can catch a run midway.
    ScaleRunJobsTest()
        : ScaleRunTest(R"({"rules": [{"operation": "BatchRequest", "action": "delay", "ms": 40},
                                      {"operation": "upload", "action": "delay", "ms": 10}]})") {}

    void SetUp() override {
        ScaleRunTest::SetUp();
        // In each box, messages with i % 3 == 0 (0, 3, ..., 27) go to Projects: 10 there and 20 in
        // Inbox; the sent minute 10 + i runs from 10 to 39.
        for (int box = 0; box < 8; ++box) {
            json inbox = json::array();
            json projects = json::array();
            for (int i = 0; i < 30; ++i) {
                std::string subject = "box" + std::to_string(box) + " message " + std::to_string(i);
                json mail = Mail(subject, "2024-03-01T10:" + std::to_string(10 + i) + ":00Z");
                // Every mail carries the keyword "Red", so each account must end with exactly one
                // tag.
                mail["properties"] = {{"named:PS_PUBLIC_STRINGS:Keywords:PT_MV_UNICODE", {"Red"}}};
                (i % 3 == 0 ? projects : inbox).push_back(mail);
            }
            json description = {{"seed", box + 1},
                                {"pad", false},
                                {"folders",
                                 {{{"name", "Inbox"},
                                   {"messages", inbox},
                                   {"folders", {{{"name", "Projects"}, {"messages", projects}}}}}}}};
            imports_.emplace_back(Account(box), BuildPst("box" + std::to_string(box), description));
        }
        job_ = JobFile(imports_);
    }

    static std::string Account(int box) {
        static const char* const accounts[] = {"user@example.com", "anna@example.com", "ben@example.com",
                                               "carl@example.com"};
        return accounts[box % 4];
    }

    // Every message of every PST is in its account exactly once, in the folder it came from.
    void ExpectEverythingOnce() {
        // Each account receives two boxes of 30, so 60 messages. The index after the last space
        // decides the folder: "box4 message 9" gives 9 % 3 == 0, so /Inbox/Projects.
        for (int account = 0; account < 4; ++account) {
            json dump = server_.Dump(Account(account));
            std::multiset<std::string> arrived;
            for (const json& message : dump["messages"]) {
                std::string subject = message["subject"].get<std::string>();
                arrived.insert(subject);
                int i = std::stoi(subject.substr(subject.rfind(' ') + 1));
                EXPECT_EQ(message["folder"], i % 3 == 0 ? "/Inbox/Projects" : "/Inbox") << subject;
                EXPECT_EQ(message["tags"], json({"Red"})) << subject;
            }
            EXPECT_EQ(arrived.size(), 60u) << Account(account);
            // Subjects include the box number, so two PSTs never share one; a set smaller than the
            // multiset means a message was imported twice.
            EXPECT_EQ(std::set<std::string>(arrived.begin(), arrived.end()).size(), arrived.size())
                << Account(account) << ": imported twice";
            // One tag, although 60 messages name "Red" and two imports into the account may run at
            // once.
            EXPECT_EQ(dump["tags"].size(), 1u) << Account(account);
        }
    }

    std::vector<std::pair<std::string, fs::path>> imports_;
    std::string job_;
};

TEST_F(ScaleRunJobsTest, FourImportsAtOnceIntoSharedAccountsImportEverythingOnce) {
    std::string report = (dir_ / "report.json").string();

    // Four imports at once over eight files, so two imports may write to the same account at the
    // same time.
    CommandResult run = Tvkimport({"--jobs", "4", "--report", report, job_});

    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    ExpectEverythingOnce();
    json entries = Report()["imports"];
    ASSERT_EQ(entries.size(), 8u) << entries.dump(2);
    for (const json& entry : entries) {
        EXPECT_EQ(entry["outcome"], "imported") << entry.dump(2);
        EXPECT_EQ(entry["items"]["mail"], Counts(30, 30, 0, 0)) << entry.dump(2);
    }
    EXPECT_NE(run.out.find(FormatText("INFO_FILES_PROGRESS", 8, 8, 0)), std::string::npos) << run.out;
}

TEST_F(ScaleRunJobsTest, ARunKilledWholeIsResumedByTheNextWithEverythingOnce) {
    // Built before fork, so the child only takes pointers into strings its own copy of the memory
    // holds.
    std::vector<std::string> arguments = {(TestSupport::BinaryDir() / "import" / "console" / "tvkimport").string(),
                                          "-NoPause", "--jobs", "4", job_};
    pid_t pid = fork();
    if (pid == 0) {
        // A group of its own, so that the whole run (the file's processes too) can be killed at once.
        setpgid(0, 0);
        // Only stdout is silenced; stderr stays as it was.
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv fails.
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    setpgid(pid, pid);
    // Killed once the first file's messages have arrived, while the others are on their way.
    size_t arrived = 0;
    for (int wait = 0; wait < 600 && arrived == 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        arrived = server_.Dump("user@example.com")["messages"].size();
    }
    // A negative pid sends SIGKILL to the whole process group, the child's processes included.
    kill(-pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // WIFSIGNALED is false if the run exited by itself before the kill.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it could be killed";

    // No --report here; ExpectEverythingOnce shows the rerun added what was missing without
    // duplicating what the killed run stored.
    CommandResult rerun = Tvkimport({"--jobs", "4", job_});

    EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
    ExpectEverythingOnce();
}

}  // namespace
