// tvkimport as users run it: exit statuses, the plain output, crash reports of faults inside an item,
// inside a job and outside any guard, the start-up refusals, and the full-screen display read back
// from a terminal (tmux).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "runtime/Text.h"
#include "tests/support/ReferenceServer.h"
#include "tests/support/TestSupport.h"

namespace Tarvik::Import::Cli {

namespace {

namespace fs = std::filesystem;
using TestSupport::CommandResult;
using TestSupport::ReadFile;
using TestSupport::ReferenceServer;
using TestSupport::ReferenceServerOptions;
using TestSupport::RunCommand;
using TestSupport::WriteFile;

// The test build of the program, which uses FakeBackend and reads its plan from TVK_FAKE_IMPORT.
fs::path FakeProgram() {
    return TestSupport::BinaryDir() / "tests" / "import" / "console" / "tvkimport-fake";
}

class ProgramTest : public ::testing::Test {
  protected:
    // These go into this process's environment, where the programs started by Run can read them.
    // Without DISPLAY and WAYLAND_DISPLAY, starting with no job file prints the usage, as
    // WhatStartUpRefuses expects.
    void SetUp() override {
        setenv("TVKIMPORT_WORKDIR", Work().c_str(), 1);
        setenv("TVKIMPORT_REGISTRY", (dir_ / "registry.ini").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // Only 100 bytes of 'p', not a real PST. The fake engine never reads it, while
        // AFileThatIsNoPstIsRefusedWithTheReasonOnTheConsole relies on the real program refusing
        // it.
        WriteFile(dir_ / "mail.pst", std::string(100, 'p'));
    }

    fs::path Work() const { return dir_ / "work"; }

    // A job file importing mail.pst into the reference server's user account on 127.0.0.1:port.
    std::string JobFile(int port, const std::string& password = "<password>secret</password>") {
        // The password argument is the whole password element, so passing "" leaves the account
        // without a password, and the program asks for one.
        WriteFile(dir_ / "job.xml", R"(<TVKImport>
  <Import TargetAccount="anna" Server="s" Data="d" Options="o"/>
  <Server name="s"><serverName>127.0.0.1</serverName><port>)" +
                                        std::to_string(port) +
                                        R"(</port><sslEnabled>0</sslEnabled></Server>
  <Account name="anna"><userName>user@example.com</userName>)" +
                                        password + R"(</Account>
  <Data name="d"><PST>)" + (dir_ / "mail.pst").string() +
                                        R"(</PST></Data>
  <Options name="o"/>
</TVKImport>)");
        return (dir_ / "job.xml").string();
    }

    CommandResult Run(const std::string& plan, std::vector<std::string> arguments,
                      const std::string& input = {}) {
        arguments.insert(arguments.begin(), FakeProgram().string());
        // An empty plan gives the FakeImportPlan defaults: three items with no errors, warnings or
        // faults.
        return RunCommand(arguments, input, {"TVK_FAKE_IMPORT=" + plan});
    }

    // Returns nothing when the work directory was never created. The order follows
    // directory_iterator and is unspecified, so callers expect at most one match.
    std::vector<fs::path> Files(const std::string& prefix) const {
        std::vector<fs::path> files;
        if (fs::exists(Work())) {
            for (const auto& entry : fs::directory_iterator(Work())) {
                if (entry.path().filename().string().starts_with(prefix)) {
                    files.push_back(entry.path());
                }
            }
        }
        return files;
    }
    std::string Log() const {
        std::vector<fs::path> logs = Files("PstImportWiz_");
        // Returns "" when there are zero or several logs, so a search for an expected line fails
        // instead of reading the wrong log.
        return logs.size() == 1 ? ReadFile(logs[0]) : "";
    }

    TestSupport::TempDir dir_;
};

TEST_F(ProgramTest, TheExitStatusAndTheOutputTellHowTheImportWent) {
    // Three of three matches the default plan's three items.
    const std::string allItemsDone = "Overall Progress:      3 of      3 (100%)";
    struct Case {
        std::string plan;
        int exitCode;
        std::string closing;
        bool allItems;       // the job went through every item
        const char* report;  // how the crash report says the fault was handled, or nothing
    } cases[] = {
        {"", 0, FormatText("INFO_IMPORT_COMPLETED", 0, 0), true, nullptr},
        {"error=2", 1, FormatText("INFO_ERR_WARN", 1, 0), true, nullptr},
        {"warning=2", 0, FormatText("INFO_ERR_WARN", 0, 1), true, nullptr},
        // A fault inside one item: the item is reported, and the import goes on with the next.
        {"fault=2", 0, FormatText("INFO_ERR_WARN", 0, 1), true, "Handling: caught by a guard"},
        // A fault in the job itself: the job ends in order and counts as failed.
        {"jobfault", 1, FormatText("INFO_ERR_WARN", 1, 0), false, "Handling: caught by a guard"},
    };
    ReferenceServer server;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.plan);
        // Each case starts with no work directory, so Files sees only this run's log and crash
        // report.
        fs::remove_all(Work());
        CommandResult result = Run(test.plan, {"-NoPause", JobFile(server.Port())});
        EXPECT_EQ(result.exitCode, test.exitCode) << result.err;
        EXPECT_NE(result.out.find(test.closing), std::string::npos) << result.out;
        // With jobfault the fault comes before the first item, so the 3-of-3 line never appears.
        EXPECT_EQ(result.out.find(allItemsDone) != std::string::npos, test.allItems) << result.out;
        std::string log = Log();
        // at(0) throws if the run wrote no log, which fails the case.
        EXPECT_NE(result.out.find(FormatText("INFO_SEE_DETAILS", Files("PstImportWiz_").at(0).string())),
                  std::string::npos);
        std::vector<fs::path> reports = Files("TarvikCore_");
        if (test.report == nullptr) {
            EXPECT_TRUE(reports.empty());
            // Cases without a crash report skip the report and log checks below.
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(ReadFile(reports[0]).find(test.report), std::string::npos);
        // The log must name the very report file that was found.
        EXPECT_NE(log.find("CORE: Generated core dump: " + reports[0].string()), std::string::npos) << log;
        EXPECT_NE(log.find("Worker thread exiting"), std::string::npos);
    }
}

TEST_F(ProgramTest, PlainOutputWhenNotOnATerminal) {
    ReferenceServer server;
    // No -NoPause and no terminal here. The output is compared as an exact plain text.
    CommandResult result = Run("items=2", {JobFile(server.Port())});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::string log = Files("PstImportWiz_").at(0).string();
    // items=2 gives one line each at 0, 1 and 2 of 2. The earlier 0-of-0 line shows that an empty
    // total reads as 100%.
    EXPECT_EQ(result.out, "\n" + FormatText("INFO_PROCESSING", (dir_ / "mail.pst").string()) +
                              "\n"
                              "Overall Progress:      0 of      0 (100%)\n"
                              "Total Errors:  0\n"
                              "Total Warnings:  0\n"
                              "Overall Progress:      0 of      2 (  0%)\n"
                              "Overall Progress:      1 of      2 ( 50%)\n"
                              "Overall Progress:      2 of      2 (100%)\n" +
                              FormatText("INFO_IMPORT_COMPLETED", 0, 0) +
                              FormatText("INFO_SEE_DETAILS", log));
    EXPECT_EQ(result.err, "");
}

TEST_F(ProgramTest, APasswordMissingFromTheJobFileIsReadFromStandardInput) {
    ReferenceServer server;
    // The account element has no password, so "secret\n" on standard input answers the prompt. The
    // prompt goes to standard error, and the typed password is echoed on neither stream.
    CommandResult result = Run("", {JobFile(server.Port(), "")}, "secret\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find(FormatText("PROMPT_ENTER_TPW", "user@example.com")), std::string::npos);
    EXPECT_EQ(result.err.find("secret"), std::string::npos);
    EXPECT_EQ(result.out.find("secret"), std::string::npos);
}

TEST_F(ProgramTest, AFaultOutsideAnyGuardEndsTheRunWithTheTerminationMessage) {
    ReferenceServer server;
    CommandResult result = Run("startfault", {JobFile(server.Port())});
    // SIGILL is signal 4 here, as the report's "Signal: 4" line shows, so the expected status is
    // 128 + 4 = 132.
    EXPECT_EQ(result.exitCode, 128 + SIGILL);
    EXPECT_NE(result.err.find(FormatText("ERR_APP_TERM", Work().string())), std::string::npos) << result.err;
    std::vector<fs::path> reports = Files("TarvikCore_");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(ReadFile(reports[0]).find("Signal: 4 (SIGILL)"), std::string::npos);
    EXPECT_NE(ReadFile(reports[0]).find("Handling: not handled"), std::string::npos);
    EXPECT_NE(Log().find("CORE: Generated core dump: " + reports[0].string()), std::string::npos);
}

TEST_F(ProgramTest, WhatStartUpRefuses) {
    // The name check ignores case. None of these files exists, yet the error is ERR_CONFIGXML, so
    // the refusal comes from the name alone. myconfig.xml, which also does not exist, gets
    // ERR_INIT_IMPORTPARMS instead.
    for (std::string name : {"Config.xml", "CONFIG.XML", "config.Xml"}) {
        CommandResult result = Run("", {(dir_ / name).string()});
        EXPECT_EQ(result.exitCode, 2) << name;
        EXPECT_NE(result.err.find(LookupText("ERR_CONFIGXML")), std::string::npos) << name;
    }
    CommandResult merelyEndingSo = Run("", {(dir_ / "myconfig.xml").string()});
    EXPECT_EQ(merelyEndingSo.err.find(LookupText("ERR_CONFIGXML")), std::string::npos);
    EXPECT_NE(merelyEndingSo.err.find(LookupText("ERR_INIT_IMPORTPARMS")), std::string::npos);

    // Another copy is importing: this one ends at once, without touching that copy's log.
    fs::remove_all(Work());
    fs::create_directories(Work());
    // The lock file sits in the work directory. This process holds the exclusive flock while the
    // second copy runs, and releases it only afterwards.
    fs::permissions(Work(), fs::perms::owner_all);
    int lock = open((Work() / "tvkimport.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    // Port 1 is never reached, because the run ends at the lock before any log or connection.
    CommandResult second = Run("", {JobFile(1)});
    close(lock);
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_NE(second.err.find(LookupText("ERR_ANOTHER_PROCESS")), std::string::npos);
    EXPECT_TRUE(Files("PstImportWiz_").empty());

    CommandResult usage = Run("", {});
    EXPECT_EQ(usage.exitCode, 2) << "no job file and no display: the usage";
    EXPECT_NE(usage.err.find(LookupText("INFO_USAGE")), std::string::npos);
    // An unknown option ends with status 2. --help prints the usage to standard output and ends
    // with 0.
    EXPECT_EQ(Run("", {"-unknown", "job.xml"}).exitCode, 2);
    CommandResult help = Run("", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, LookupText("INFO_USAGE") + LookupText("INFO_USAGE_SCALE"));
    // TVK_PROJECT_VERSION is a string literal that the build supplies and that is joined to the
    // text around it.
    EXPECT_EQ(Run("", {"--version"}).out, "tvkimport " TVK_PROJECT_VERSION "\n");
}

// A job file importing into the reference server, with parts of it replaced.
struct JobParts {
    // Text placed before the root element, such as a DOCTYPE.
    std::string prolog = {};
    // The Import element's attributes. The default is a complete user import of mail.pst.
    std::string import = R"(TargetAccount="anna" Server="s" Data="d" Options="o")";
    // A literal port element text, so that invalid values can be written.
    std::string port = {};  // empty: the server's
    // Everything in the Server element after port.
    std::string server = "<sslEnabled>0</sslEnabled>";
    // Child elements of the Options element "o".
    std::string options = {};
    // Used for both accounts, so an administrator job logs on with the same password.
    std::string password = "secret";
};

// With default JobParts the result is a valid job. Each case replaces only the fields it names in
// designated initializers.
std::string JobText(int port, const fs::path& pst, const JobParts& parts) {
    return parts.prolog + "<TVKImport>\n  <Import " + parts.import + "/>\n" +
           "  <Server name=\"s\"><serverName>127.0.0.1</serverName><port>" +
           (parts.port.empty() ? std::to_string(port) : parts.port) + "</port>" +
           parts.server + "</Server>\n" +
           "  <Account name=\"anna\"><userName>user@example.com</userName><password>" + parts.password +
           "</password></Account>\n" +
           "  <Account name=\"admin\"><userName>admin@example.com</userName><password>" + parts.password +
           "</password></Account>\n" +
           "  <Data name=\"d\"><PST>" + pst.string() + "</PST></Data>\n" +
           "  <Options name=\"o\">" + parts.options + "</Options>\n</TVKImport>\n";
}

// Every way a job file goes wrong: the run ends with the status and a message that names the file
// and what is wrong in it, and nothing reaches the server.
TEST_F(ProgramTest, JobFilesThatCannotRunAreRefusedWithTheirReason) {
    // An administrator import with no AdminPort or AdminSSLEnabled. On its own it is the "no
    // complete Import" case, and the "admin port empty" case appends those attributes.
    const std::string admin = R"(AuthAccount="admin" TargetAccount="anna" Server="s" Data="d" Options="o")";
    // The XPath prefix that the flag and port messages use for the Server element "s".
    const std::string server = "TVKImport/Server[@name=\"s\"]/";
    // One internal entity of 102,400 bytes, referenced 30,000 times, would expand to about 3 GB.
    // The plain DOCTYPE case gets the same ERR_INIT_XMLDOM, so any document type is refused.
    std::string bomb = "<!DOCTYPE TVKImport [<!ENTITY big \"" + std::string(100 * 1024, 'x') + "\">]>";
    std::string bombUse;
    for (int i = 0; i < 30000; ++i) {
        bombUse += "&big;";
    }
    struct Case {
        const char* what;
        JobParts parts;
        int exitCode;
        std::string message;  // after the file's path and ": "
    } cases[] = {
        {"flag word", {.server = "<sslEnabled>maybe</sslEnabled>"}, 2,
         "Import[1]: " + FormatText("ERR_FLAG_VALUE", server + "sslEnabled", "maybe")},
        {"flag number", {.options = "<importMails>2</importMails>"}, 2,
         "Import[1]: " + FormatText("ERR_FLAG_VALUE", "TVKImport/Options[@name=\"o\"]/importMails", "2")},
        {"admin flag", {.import = R"(AuthAccount="admin" AdminPort="7071" AdminSSLEnabled="true1" TargetAccount="anna" Server="s" Data="d" Options="o")"}, 2,
         "Import[1]: " + FormatText("ERR_FLAG_VALUE", "AdminSSLEnabled", "true1")},
        {"port with trailing text", {.port = "7070abc"}, 2,
         "Import[1]: " + FormatText("ERR_NUMBER_VALUE", server + "port", "7070abc", 0, 65535)},
        {"port no number", {.port = "abc"}, 2,
         "Import[1]: " + FormatText("ERR_NUMBER_VALUE", server + "port", "abc", 0, 65535)},
        {"port out of range", {.port = "65536"}, 2,
         "Import[1]: " + FormatText("ERR_NUMBER_VALUE", server + "port", "65536", 0, 65535)},
        {"port negative", {.port = "-1"}, 2,
         "Import[1]: " + FormatText("ERR_NUMBER_VALUE", server + "port", "-1", 0, 65535)},
        {"admin port empty", {.import = admin + R"( AdminPort="" AdminSSLEnabled="1")"}, 2,
         "Import[1]: " + FormatText("ERR_NUMBER_VALUE", "AdminPort", "", 0, 65535)},
        {"document type", {.prolog = "<!DOCTYPE TVKImport>"}, 2, LookupText("ERR_INIT_XMLDOM")},
        {"entity expansion", {.prolog = bomb, .options = "<ADLookup><ADServer>" + bombUse + "</ADServer></ADLookup>"},
         2, LookupText("ERR_INIT_XMLDOM")},
        {"reference", {.import = R"(TargetAccount="carl" Server="s" Data="d" Options="o")"}, 2,
         "Import[1] TargetAccount=\"carl\": " + LookupText("ERR_ACCOUNTNODE") + "carl"},
        {"no complete Import", {.import = admin}, 2, "No import node found"},
        {"start date", {.options = "<startDate>2/30/2011</startDate>"}, 1,
         "Import[1]: " + LookupText("ERR_INVALID_STARTDATE") + " (2/30/2011)"},
    };
    ReferenceServer referenceServer;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::string path = (dir_ / "job.xml").string();
        // Every case overwrites the same job.xml, so the expected message can start with that
        // path.
        WriteFile(path, JobText(referenceServer.Port(), dir_ / "mail.pst", test.parts));
        CommandResult result = Run("", {"-NoPause", path});
        EXPECT_EQ(result.exitCode, test.exitCode) << result.err;
        // Each message must follow the file's path and ": ", so the reason is tied to the file.
        EXPECT_NE(result.err.find(path + ": " + test.message), std::string::npos) << result.err;
    }
    // An unclosed root element is a parse error, reported with the path and the line.
    WriteFile(dir_ / "broken.xml", "<TVKImport>");
    CommandResult broken = Run("", {(dir_ / "broken.xml").string()});
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_NE(broken.err.find((dir_ / "broken.xml").string() + ": line 1"), std::string::npos) << broken.err;
    // Checked after every case, the start-date one with status 1 included: no case sent any
    // request.
    EXPECT_TRUE(referenceServer.Requests().empty());
}

TEST_F(ProgramTest, AJobFileReadFromTheCurrentDirectoryInsteadIsNamed) {
    ReferenceServer server;
    // JobFile writes dir_/job.xml. The named path under elsewhere does not exist, so the program
    // must fall back to job.xml in the current directory.
    std::string found = JobFile(server.Port());
    std::string named = (dir_ / "elsewhere" / "job.xml").string();
    // sh takes the directory as $0 and the program and its arguments as $@, so the program runs
    // with dir_ as its current directory.
    CommandResult result = RunCommand({"sh", "-c", "cd \"$0\" && exec \"$@\"", dir_.Path().string(),
                                       FakeProgram().string(), "-NoPause", named},
                                      "", {"TVK_FAKE_IMPORT="});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find(FormatText("INFO_JOBFILE_FALLBACK", named, found)), std::string::npos) << result.err;
}

// However the log-on fails, the password is in no file the run leaves, dumps of the failed requests
// included (the account's log-on and the administrator's, each in its own namespace).
TEST_F(ProgramTest, NoFileOfTheRunHoldsThePasswordWhenTheLogonFails) {
    const std::string password = "pw-Zq7!kV";
    // A password found nowhere else in the files, so any match really is the password. 8 is the
    // length of "\"secret\"" with its quotes.
    std::string config = ReferenceServer::DefaultConfig();
    for (size_t at; (at = config.find("\"secret\"")) != std::string::npos;) {
        config.replace(at, 8, "\"" + password + "\"");
    }
    const std::string admin =
        R"(AuthAccount="admin" AdminPort="%d" AdminSSLEnabled="0" TargetAccount="anna" Server="s" Data="d" Options="o")";
    // A server scenario that closes the connection on the given occurrence of AuthRequest.
    // Occurrence 2 is used for the administrator job, whose run sends two log-ons.
    auto closeLogon = [](int occurrence) {
        return R"({"rules": [{"operation": "AuthRequest", "occurrence": )" + std::to_string(occurrence) +
               R"(, "action": "close"}]})";
    };
    struct Case {
        const char* what;
        ReferenceServerOptions server;
        bool running;  // false: nothing listens on the port
        JobParts parts;
        bool dumped;   // a transport failure: the request was dumped
    } cases[] = {
        {"refused connection", {.config = config}, false, {.password = password}, true},
        {"refused certificate", {.config = config, .tls = true}, true,
         {.server = "<sslEnabled>1</sslEnabled>", .password = password}, true},
        {"connection reset", {.config = config, .scenario = closeLogon(1)}, true, {.password = password}, true},
        {"wrong password", {.config = config}, true, {.password = password + "-not"}, false},
        {"administrator connection reset", {.config = config, .scenario = closeLogon(2)}, true,
         {.import = admin, .password = password}, true},
    };
    for (Case& test : cases) {
        SCOPED_TRACE(test.what);
        fs::remove_all(Work());
        ReferenceServer server(test.server);
        // For the refused case a free port is used, which nothing listens on, so the connection is
        // refused.
        int port = test.running ? server.Port() : TestSupport::FreePort();
        std::string import = test.parts.import;
        // The administrator import's %d becomes the same port, so the account and admin services
        // are one server.
        if (size_t at = import.find("%d"); at != std::string::npos) {
            import.replace(at, 2, std::to_string(port));
        }
        test.parts.import = import;
        WriteFile(dir_ / "job.xml", JobText(port, dir_ / "mail.pst", test.parts));
        CommandResult result = Run("", {"-NoPause", (dir_ / "job.xml").string()});
        EXPECT_EQ(result.exitCode, 1) << result.err;
        int dumps = 0;
        // Every regular file in the work directory, subdirectories included, is searched for the
        // password. Request dumps are counted by their file name suffix.
        for (const auto& entry : fs::recursive_directory_iterator(Work())) {
            if (entry.is_regular_file()) {
                EXPECT_EQ(ReadFile(entry.path()).find(password), std::string::npos) << entry.path();
                dumps += entry.path().filename().string().ends_with("-RPCErrorRequest.xml") ? 1 : 0;
            }
        }
        // A wrong password gets an answer from the server, which is no transport failure, so
        // nothing is dumped.
        EXPECT_EQ(dumps > 0, test.dumped);
        EXPECT_EQ((result.out + result.err).find(password), std::string::npos);
    }
}

TEST_F(ProgramTest, TvkimportImportsAPstIntoTheServerAndARepeatedRunAddsNothing) {
    // pstgen builds a real PST from this folder and message description, for the real tvkimport
    // below.
    WriteFile(dir_ / "mail.json", R"({"folders": [{"name": "Inbox", "messages": [
        {"subject": "Grüße", "body": "Hallo", "from": "anna@example.com", "sent": "2024-03-01T10:00:00Z"},
        {"subject": "Second", "html": "<p>Hi</p>", "sent": "2024-03-02T10:00:00Z", "read": false}]},
      {"name": "Projects", "class": "IPF.Note", "messages": [{"subject": "Plan", "sent": "2024-03-03T10:00:00Z"}]}]})");
    CommandResult built = RunCommand({(TestSupport::BinaryDir() / "tools" / "pstgen").string(),
                                      (dir_ / "mail.json").string(), (dir_ / "mail.pst").string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    ReferenceServer server;
    // The real program, not the fake, imports into the reference server.
    std::string tvkimport = (TestSupport::BinaryDir() / "import" / "console" / "tvkimport").string();

    // The second run against the same server must leave the same three messages: a repeated import
    // adds no duplicates.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        CommandResult result = RunCommand({tvkimport, JobFile(server.Port())});
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        nlohmann::ordered_json dump = server.Dump("user@example.com", false);
        std::vector<std::string> arrived;
        for (const auto& message : dump["messages"]) {
            arrived.push_back(message["folder"].get<std::string>() + " " +
                              message["subject"].get<std::string>() + " " +
                              message["flags"].get<std::string>());
        }
        std::sort(arrived.begin(), arrived.end());
        // The entries are sorted, so the order of the dump does not matter. Only the message with
        // "read": false carries the u flag.
        EXPECT_EQ(arrived, (std::vector<std::string>{"/Inbox Grüße ", "/Inbox Second u", "/Projects Plan "}));
    }
}

TEST_F(ProgramTest, AFileThatIsNoPstIsRefusedWithTheReasonOnTheConsole) {
    ReferenceServer server;
    std::string tvkimport = (TestSupport::BinaryDir() / "import" / "console" / "tvkimport").string();
    // The real program reads the 100-byte fixture from SetUp, which is no PST.
    CommandResult result = RunCommand({tvkimport, JobFile(server.Port())});  // mail.pst: 100 bytes of "p"
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE((result.out + result.err).find((dir_ / "mail.pst").string() + ": not a PST file"),
              std::string::npos)
        << result.out << result.err;
}

// tmux plays the user's terminal: the display is read back from its screen.
class Terminal {
  public:
    // The socket name includes the process id, so separate test processes use separate tmux
    // servers. The destructor kills the server.
    Terminal() : socket_("tvk-test-" + std::to_string(getpid())) {}
    ~Terminal() { Tmux({"kill-server"}); }

    CommandResult Tmux(std::vector<std::string> arguments,
                       const std::vector<std::string>& environment = {}) const {
        // -u for UTF-8, -L for this test's own socket, and -f /dev/null, so no user configuration
        // changes the screen.
        arguments.insert(arguments.begin(), {"tmux", "-u", "-L", socket_, "-f", "/dev/null"});
        return RunCommand(arguments, "", environment);
    }
    std::vector<std::string> Screen() const {
        std::vector<std::string> lines;
        std::string text = Tmux({"capture-pane", "-p", "-t", "run"}).out;
        // Splits the capture on '\n'. Text after the last newline is dropped.
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }
    // Waits until `ready` holds for the screen; false after ten seconds.
    template <typename Ready>
    bool WaitFor(const Ready& ready) const {
        // 500 tries 20 ms apart is ten seconds, plus the time each capture takes.
        for (int attempt = 0; attempt < 500; ++attempt) {
            if (ready(Screen())) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

  private:
    // Names the tmux server, so every call and the kill in the destructor reach the same one.
    std::string socket_;
};

TEST_F(ProgramTest, FullScreenProgressOnATerminal) {
    if (RunCommand({"tmux", "-V"}).exitCode != 0) {
        GTEST_SKIP() << "tmux is not installed";
    }
    ReferenceServer server;
    fs::path go = dir_ / "go";
    Terminal terminal;
    // The shell notes the exit status and keeps the terminal open, so that the last screen stays.
    fs::path status = dir_ / "status";
    // $? is the program's exit status. sleep keeps the pane alive, so the final screen can still
    // be read.
    std::string command = FakeProgram().string() + " -NoPause " + JobFile(server.Port()) + "; echo $? > " +
                          status.string() + "; exec sleep 60";
    // An 80x24 pane. The plan's four items wait before item 3 until the go file exists, so the
    // display holds at 2 of 4.
    ASSERT_EQ(terminal
                  .Tmux({"new-session", "-d", "-s", "run", "-x", "80", "-y", "24", command},
                        {"TVK_FAKE_IMPORT=items=4 wait=" + go.string() + " waitat=3", "LANG=C.UTF-8"})
                  .exitCode,
              0);

    // Two of four items done: the bar fills half of the 80 columns.
    std::vector<std::string> screen;
    bool halfway = terminal.WaitFor([&](const std::vector<std::string>& lines) {
        screen = lines;
        // More than seven lines are needed before screen[7] is read below.
        return lines.size() > 7 && lines[3].find("( 50%)") != std::string::npos;
    });
    ASSERT_TRUE(halfway) << ::testing::PrintToString(screen);
    std::string bar;
    // 2 of 4 items is 50%, and half of 80 columns is 40 cells of U+00A6.
    for (int cell = 0; cell < 40; ++cell) {
        bar += "\u00a6";
    }
    EXPECT_EQ(screen[1], bar);
    EXPECT_EQ(screen[3], "Overall Progress:      2 of      4 ( 50%)");
    EXPECT_EQ(screen[5], "Total Errors:  0");
    EXPECT_EQ(screen[7], "Total Warnings:  0");

    // At the end the normal screen is back, with the job's closing text and the log's name.
    WriteFile(go, "");
    bool ended = terminal.WaitFor([&](const std::vector<std::string>& lines) {
        screen = lines;
        bool logNamed = std::any_of(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line.starts_with("See "); });
        // echo writes the status and its newline together, so the trailing newline shows the
        // program has ended.
        return logNamed && fs::exists(status) && ReadFile(status).ends_with("\n");
    });
    ASSERT_TRUE(ended) << ::testing::PrintToString(screen);
    EXPECT_EQ(ReadFile(status), "0\n");
    std::string text;
    for (const std::string& line : screen) {
        text += line + "\n";
    }
    EXPECT_NE(text.find("PST Import Complete\nTotal Errors: 0\nTotal Warnings: 0\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("See " + Work().string()), std::string::npos) << text;
    // The progress lines were drawn on the alternate screen, so they are gone from the screen that
    // comes back.
    EXPECT_EQ(text.find("Overall Progress"), std::string::npos)
        << "the progress stayed in the alternate screen";
}

}  // namespace

}  // namespace Tarvik::Import::Cli
