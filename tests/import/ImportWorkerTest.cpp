/*
 * Drives ImportWorker through fake MAPI-source, engine and progress objects. All three append to
 * one shared journal, so a test can check the order of every call the worker makes. Tests script
 * the failures: FakeSource throws at a named step, and ScriptedEngine throws from its n-th
 * attempt. Each test then checks the journal, the English run log read back from disk, the
 * messages reported to the front end and the cleanup sequence at the end of the job. The last test
 * calls EndpointOf directly to check which host and port an attempt connects to.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "import/ErrorLimit.h"
#include "import/ImportWorker.h"
#include "mapi/HRException.h"
#include "runtime/Log.h"
#include "runtime/Text.h"
#include "tarvik/RpcException.h"
#include "tarvik/TarvikException.h"
#include "tests/support/TestSupport.h"

namespace Tarvik::Import {

namespace {

using TestSupport::ReadFile;
using TestSupport::TempDir;
using Failure = std::function<void()>;

// Job sets both profileName and tempProfileName to this name. Cleanup is then expected to delete
// that profile; tests that change either name expect no deletion.
constexpr const char* kTemporaryProfile = "T4rv1kPST23Migration10_15_02";

// Everything the worker asks of the source, the engine and the progress sink, in the order asked.
using Journal = std::vector<std::string>;

// Record appends the event before running any scripted failure, so a step that throws still
// appears in the journal. This lets the cleanup check see every step even when all of them fail.
class FakeSource : public IImportSource {
  public:
    explicit FakeSource(Journal& journal) : journal_(journal) {}
    void Logon(const std::string& profileName) override { Record("logon " + profileName, "logon"); }
    void OpenDefaultStore() override { Record("open store", "open store"); }
    void CloseStore() override { Record("close store", "close store"); }
    void Logoff() override { Record("logoff", "logoff"); }
    void DeleteProfile(const std::string& profileName) override {
        Record("delete profile " + profileName, "delete profile");
    }

    // The key is the step name passed to Record, not the journaled event, so "delete profile"
    // matches whatever profile name is used.
    std::map<std::string, Failure> failures;  // by step: "logon", "open store", "close store", ...

  private:
    void Record(const std::string& event, const std::string& step) {
        journal_.push_back(event);
        if (auto failure = failures.find(step); failure != failures.end()) {
            failure->second();
        }
    }
    Journal& journal_;
};

// Attempt n fails with attempts[n - 1] while there is one; later attempts succeed.
class ScriptedEngine : public IImportEngine {
  public:
    explicit ScriptedEngine(Journal& journal) : journal_(journal) {}
    void RunAttempt(const std::string& accountName, const std::string& host, int32_t port) override {
        journal_.push_back("attempt " + accountName + " " + host + ":" + std::to_string(port));
        // Each scripted failure is used once, in order. When the script runs out, every further
        // attempt succeeds without throwing.
        if (next_ < attempts.size()) {
            attempts[next_++]();
        }
    }
    void LogOverallStatistics() override {
        journal_.push_back("statistics");
        // Writes into the real log, so tests can check where the overall statistics appear
        // relative to other log lines.
        LogLine("(MI):     Import stats");
    }

    std::vector<Failure> attempts;

  private:
    Journal& journal_;
    size_t next_ = 0;
};

// Errors are kept apart from the journal, so tests compare the reported text exactly. Warnings and
// other calls go to the journal or are ignored.
class RecordingProgress : public IImportProgress {
  public:
    explicit RecordingProgress(Journal& journal) : journal_(journal) {}
    void BeginAccount(const std::string& accountName) override { journal_.push_back("begin " + accountName); }
    void ReportError(const std::string& message) override { errors.push_back(message); }
    void ReportWarning(const std::string& message) override { journal_.push_back("warning " + message); }
    void SetTotal(int64_t) override {}
    void Step() override {}
    void SetDone(int64_t) override {}
    void Finished() override { journal_.push_back("finished"); }
    void SetStatus(const std::string&) override {}

    std::vector<std::string> errors;

  private:
    Journal& journal_;
};

// One job of anna's PST on a temporary profile, with its own run log.
struct Job {
    // Loads the default text table and opens this job's own log file in a fresh temporary
    // directory before anything runs, so Log() sees only this job.
    Job() {
        LoadTextTable(TextLanguage::Default);
        EXPECT_TRUE(OpenLogFile((dir / "run.log").string()));
        params.serverName = "mail.example.com";
        params.port = 8080;
        params.SetPstPath("/data/anna.pst");
        params.targetAccount = "anna@example.com";
        // Both names are the same, which marks the profile as temporary. The worker is then
        // expected to delete it at the end.
        params.profileName = params.tempProfileName = kTemporaryProfile;
        // Starts false so tests can see the worker switch to resume mode after a failed attempt.
        params.ignorePreviouslyImported = false;
        params.progress = &progress;
    }
    // Closes the log while the temporary directory still exists, since dir is destroyed after this
    // body runs.
    ~Job() { CloseLogFile(); }

    // Returns the worker's exit code; every test shown expects 0, even when the job failed.
    int Run() { return ImportWorker(params, source, engine); }

    // The log's messages without their time and thread header.
    std::vector<std::string> Log() const {
        std::vector<std::string> messages;
        std::string text = ReadFile(dir / "run.log");
        // Splits on '\n'; any text after the last newline is not returned.
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = text.substr(start, end - start);
            // Everything up to and including "]: " is the time and thread header. A line without
            // it is kept whole.
            size_t header = line.find("]: ");
            messages.push_back(header == std::string::npos ? line : line.substr(header + 3));
        }
        return messages;
    }

    long LogCount(const std::string& message) const {
        auto log = Log();
        return std::count(log.begin(), log.end(), message);
    }

    // Counts engine attempts from the journal, whatever account, host and port they carried.
    long Attempts() const {
        return std::count_if(journal.begin(), journal.end(),
                             [](const std::string& e) { return e.starts_with("attempt "); });
    }

    long Events(const std::string& event) const { return std::count(journal.begin(), journal.end(), event); }

    // The store is released, the session ended, the temporary profile deleted, the end logged and
    // the front end told exactly once, in that order, as the last things the job does.
    void ExpectCleanedUp(bool profileDeleted = true) const {
        // The expected tail of the journal: close store, logoff, the profile deletion when
        // expected, then finished.
        std::vector<std::string> tail = {"close store", "logoff"};
        if (profileDeleted) {
            tail.push_back(std::string("delete profile ") + kTemporaryProfile);
        }
        tail.push_back("finished");
        ASSERT_GE(journal.size(), tail.size());
        // Compares only the last entries, so earlier events may differ between tests while the
        // cleanup order stays fixed.
        EXPECT_EQ(std::vector<std::string>(journal.end() - tail.size(), journal.end()), tail);
        EXPECT_EQ(Events("finished"), 1);
        // The exit message must be the last line logged, after cleanup.
        EXPECT_EQ(Log().back(), "Worker thread exiting");
    }

    // Members are built in this order, so journal exists before the three fakes that hold a
    // reference to it.
    TempDir dir;
    Journal journal;
    ImportParams params;
    FakeSource source{journal};
    ScriptedEngine engine{journal};
    RecordingProgress progress{journal};
};

// Captures the exception by value and throws a copy on every call, so one Failure can be scripted
// several times.
Failure Throws(auto exception) {
    return [exception] { throw exception; };
}

// Turns an unsigned HRESULT literal into the signed int32_t the exception types take. Values from
// 0x80000000 up become negative: Hr(0x8004010F) is -2147221233, which is how that code appears in
// one log line below.
int32_t Hr(uint32_t value) {
    return static_cast<int32_t>(value);
}

// The exact journal pins the full order: logon, open the store, announce the account, one attempt
// with the account's host and port, then cleanup.
TEST(ImportWorker, SuccessfulJobMakesOneAttemptAndCleansUp) {
    Job job;
    EXPECT_EQ(job.Run(), 0);
    EXPECT_EQ(job.journal,
              (Journal{"logon T4rv1kPST23Migration10_15_02", "open store", "begin anna@example.com",
                       "attempt anna@example.com mail.example.com:8080", "close store", "logoff",
                       "delete profile T4rv1kPST23Migration10_15_02", "finished"}));
    EXPECT_EQ(job.Log(), (std::vector<std::string>{"Worker thread started",
                                                   "Work arrived.../data/anna.pst anna@example.com",
                                                   "Worker thread exiting"}));
    EXPECT_TRUE(job.progress.errors.empty());
    EXPECT_FALSE(job.params.ignorePreviouslyImported) << "nothing failed, so the user's choice stands";
}

// Each case fails the first attempt once; the second attempt succeeds. The English log line and
// the reported message may differ: the MAPI text drops the colon after "COM Exception", HR 6 is
// reported as "Error: Access Denied" and a server fault's log line adds the PST path and the fault
// code.
TEST(ImportWorker, EachFailureFamilyIsLoggedReportedAndRetriedWithResume) {
    struct Case {
        const char* name;
        Failure failure;
        std::string logLine;
        std::string reported;
    };
    const Case cases[] = {
        {"transport", Throws(Tarvik::Rpc::RpcException(12029)), "RPC Error: Unable to connect.",
         "RPC Error: Unable to connect."},
        {"server fault",
         Throws(
             Tarvik::TarvikException("Service temporarily unavailable.", "service.TEMPORARILY_UNAVAILABLE")),
         "Error while importing PST /data/anna.pst: service.TEMPORARILY_UNAVAILABLE Service temporarily "
         "unavailable.",
         "Service temporarily unavailable."},
        {"MAPI", Throws(Tarvik::MAPI::HRException(Hr(0x80004005), "mapi/MapiObjects", 548)),
         "COM Exception: 80004005 at mapi/MapiObjects(548)",
         "COM Exception 80004005 at mapi/MapiObjects(548)"},
        {"MAPI access denied", Throws(Tarvik::MAPI::HRException(6, "mapi/MapiUtils", 77)),
         "COM Exception: 6 at mapi/MapiUtils(77)", "Error: Access Denied"},
        {"logon during an attempt",
         Throws(Tarvik::MAPI::LogonException(Hr(0x80040111), "mapi/MapiObjects", 12)),
         "COM Exception: 80040111 at mapi/MapiObjects(12)", "COM Exception 80040111 at mapi/MapiObjects(12)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        job.engine.attempts = {c.failure};
        job.Run();
        // One failure plus the successful retry makes exactly two attempts.
        EXPECT_EQ(job.Attempts(), 2);
        EXPECT_EQ(job.LogCount(c.logLine), 1);
        EXPECT_EQ(job.progress.errors, std::vector<std::string>{c.reported});
        EXPECT_TRUE(job.params.ignorePreviouslyImported)
            << "the second attempt must resume, not import twice";
        // The retry starts neither a new account on the front end nor a new "Work arrived" line;
        // only the attempt repeats.
        EXPECT_EQ(job.Events("begin anna@example.com"), 1);
        EXPECT_EQ(job.LogCount("Work arrived.../data/anna.pst anna@example.com"), 1);
        EXPECT_EQ(job.LogCount("Too many items failed, exiting"), 0);
        job.ExpectCleanedUp();
    }
}

TEST(ImportWorker, LogIsEnglishWhileTheReportFollowsTheUsersLanguage) {
    Job job;
    // Switches to German after Job loaded the default table, so only the report side of this run
    // is German.
    LoadTextTable(TextLanguage::German);
    std::string germanText = FormatText("ERR_RPC", LookupText("ERR_WINHTTP_TIMEOUT"));
    job.engine.attempts = {Throws(Tarvik::Rpc::RpcException(12002))};
    job.Run();
    // Restored before any assertion, so a failed ASSERT below cannot leave German text loaded for
    // later tests.
    LoadTextTable(TextLanguage::Default);
    // Guards against the German table returning the English text, which would make the check below
    // pass without proving anything.
    ASSERT_NE(germanText, "RPC Error: The request has timed out.");
    EXPECT_EQ(job.progress.errors, std::vector<std::string>{germanText});
    EXPECT_EQ(job.LogCount("RPC Error: The request has timed out."), 1);
}

// The scan and the final batch both reach the limit with ErrorLimitReached; once cost four
// attempts when the last batch reached it.
TEST(ImportWorker, ErrorLimitEndsTheJobAfterOneAttemptWhereverItIsReached) {
    // Both texts are raised as ErrorLimitReached. Each must end the job after its single attempt.
    for (const char* text : {"Error limit reached", "Message processing error limit reached"}) {
        SCOPED_TRACE(text);
        Job job;
        job.engine.attempts = {Throws(ErrorLimitReached(text))};
        job.Run();
        EXPECT_EQ(job.Attempts(), 1);
        EXPECT_EQ(job.progress.errors, std::vector<std::string>{text});
        // The log line carries the PST path and the error_threshold_reached code before the text.
        EXPECT_EQ(
            job.LogCount(std::string("Error while importing PST /data/anna.pst: error_threshold_reached ") +
                         text),
            1);
        auto log = job.Log();
        auto gaveUp = std::find(log.begin(), log.end(), "Too many items failed, exiting");
        ASSERT_NE(gaveUp, log.end());
        // The give-up line is followed directly by the overall statistics, one block for the whole
        // job.
        EXPECT_EQ(*(gaveUp + 1), "(MI):     Import stats") << "the overall statistics follow";
        EXPECT_EQ(job.Events("statistics"), 1);
        job.ExpectCleanedUp();
    }
}

// One FolderNotFoundException ends the job at once, with a report naming the PST file. It does not
// go through the give-up path.
TEST(ImportWorker, StoreWithoutFolderTreeIsOneErrorNamingTheFileNotFourAttempts) {
    Job job;
    job.engine.attempts = {
        Throws(Tarvik::MAPI::FolderNotFoundException(Hr(0x8004010F), "mapi/MapiObjects", 170))};
    job.Run();
    EXPECT_EQ(job.Attempts(), 1);
    EXPECT_EQ(job.progress.errors,
              std::vector<std::string>{FormatText("ERR_NO_FOLDER_TREE", "/data/anna.pst")});
    EXPECT_EQ(job.LogCount("Too many items failed, exiting"), 0);
    EXPECT_EQ(job.Events("statistics"), 1);
    job.ExpectCleanedUp();
}

TEST(ImportWorker, FourFailedAttemptsGiveUpOnceAndStillCleanUp) {
    Job job;
    // Four different failure families, one per attempt, and the script holds no success. This
    // checks that the limit counts attempts, not repeats of one error kind.
    job.engine.attempts = {Throws(Tarvik::Rpc::RpcException(12030)),
                           Throws(Tarvik::TarvikException("No.", "service.FAILURE")),
                           Throws(Tarvik::MAPI::HRException(Hr(0x8004010F), "mapi/MapiObjects", 311)),
                           Throws(Tarvik::Rpc::RpcException(12002))};
    job.Run();
    EXPECT_EQ(job.Attempts(), 4);
    EXPECT_EQ(job.progress.errors.size(), 4u);
    EXPECT_EQ(job.LogCount("Too many items failed, exiting"), 1);
    auto log = job.Log();
    auto lastFailure = std::find(log.begin(), log.end(), "RPC Error: The request has timed out.");
    auto gaveUp = std::find(log.begin(), log.end(), "Too many items failed, exiting");
    // The fourth failure (12002) logs the timed-out text, and it must come before the give-up
    // line.
    EXPECT_LT(lastFailure, gaveUp) << "the job gives up only after the fourth failure";
    EXPECT_EQ(job.Events("statistics"), 1);
    EXPECT_EQ(job.Events("begin anna@example.com"), 1);
    EXPECT_EQ(job.LogCount("Work arrived.../data/anna.pst anna@example.com"), 1);
    job.ExpectCleanedUp();
}

TEST(ImportWorker, UnknownFailureEndsTheJobWithoutLeavingTheThread) {
    struct Case {
        const char* name;
        Failure failure;
        std::vector<std::string> logLines;
    };
    const Case cases[] = {
        {"standard exception",
         Throws(std::runtime_error("vector too long")),
         {"Unknown exception occured, leaving the Migration process.", "Exception text: vector too long"}},
        {"foreign object", Throws(42), {"Unknown exception occured, leaving the Migration process."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        // The failure is scripted twice, so a retry would throw again. One attempt in the journal
        // shows that the worker did not retry.
        job.engine.attempts = {c.failure, c.failure};
        EXPECT_EQ(job.Run(), 0);
        EXPECT_EQ(job.Attempts(), 1) << "no further attempt after a fault";
        auto log = job.Log();
        // The expected lines must appear next to each other. An int carries no text, so that case
        // expects only the first line.
        auto first = std::search(log.begin(), log.end(), c.logLines.begin(), c.logLines.end());
        EXPECT_NE(first, log.end());
        EXPECT_EQ(job.progress.errors, std::vector<std::string>{"Unknown Application Exception"});
        EXPECT_EQ(job.Events("statistics"), 1);
        EXPECT_EQ(job.LogCount("Too many items failed, exiting"), 0);
        // Resume mode is switched on here even though no second attempt follows.
        EXPECT_TRUE(job.params.ignorePreviouslyImported);
        job.ExpectCleanedUp();
    }
}

// Failures at logon or when opening the store come before any attempt and before the account is
// announced. Cleanup must still close the store and log off.
TEST(ImportWorker, SourceFailuresEndTheJobBeforeAnyAttempt) {
    struct Case {
        const char* step;
        Failure failure;
        std::string logLine;
        std::string reported;
    };
    // The open-store case logs the HR as signed decimal but reports it as lowercase hex. A
    // non-MAPI exception at logon gets the generic unknown-exception handling.
    const Case cases[] = {
        {"logon", Throws(Tarvik::MAPI::LogonException(Hr(0x80040111), "mapi/MapiObjects", 60)),
         "Unable to Logon to the profile", "Unable to Logon to the profile"},
        {"open store", Throws(Tarvik::MAPI::HRException(Hr(0x8004010F), "mapi/MapiObjects", 311)),
         "Unable to open default msg store: -2147221233 at mapi/MapiObjects(311)",
         "Unable to open default msg store: 8004010f"},
        {"logon", Throws(std::bad_alloc()), "Unknown exception occured, leaving the Migration process.",
         "Unknown Application Exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logLine);
        Job job;
        // Keyed by step name, so the first and third cases both fail at logon with different
        // exceptions.
        job.source.failures[c.step] = c.failure;
        job.Run();
        EXPECT_EQ(job.Attempts(), 0);
        EXPECT_EQ(job.Events("begin anna@example.com"), 0);
        EXPECT_EQ(job.LogCount(c.logLine), 1);
        EXPECT_EQ(job.progress.errors, std::vector<std::string>{c.reported});
        job.ExpectCleanedUp();
    }
}

// No profile is deleted when the two names differ, when the temporary name is empty, or when both
// are empty. This holds after success and after four failures.
TEST(ImportWorker, ProfileTheUserChoseIsNeverDeleted) {
    struct Case {
        const char* name;
        std::string profileName;
        std::string tempProfileName;
        std::vector<Failure> attempts;
    };
    auto failure = Throws(Tarvik::Rpc::RpcException(12029));
    const Case cases[] = {
        {"chosen profile, success", "Outlook", kTemporaryProfile, {}},
        {"chosen profile, four failures", "Outlook", kTemporaryProfile, {failure, failure, failure, failure}},
        {"no temporary profile at all", "Outlook", "", {}},
        {"neither name set", "", "", {failure}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        job.params.profileName = c.profileName;
        job.params.tempProfileName = c.tempProfileName;
        job.engine.attempts = c.attempts;
        job.Run();
        job.ExpectCleanedUp(false);
    }
}

// Every cleanup step throws a different kind of object. Each is logged as a warning and the next
// step still runs.
TEST(ImportWorker, FailingCleanUpStepsAreLoggedAndTheRestStillRuns) {
    Job job;
    job.source.failures["close store"] = Throws(std::runtime_error("store busy"));
    job.source.failures["logoff"] = Throws(Tarvik::MAPI::HRException(Hr(0x80004005), "mapi/MapiObjects", 90));
    job.source.failures["delete profile"] = Throws(7);
    job.Run();
    // A standard exception's text is logged with the warning. An HRException is logged in its own
    // hex format, and a thrown int gives the warning with no detail.
    EXPECT_EQ(job.LogCount("**Warning**: Failed while closing the store: store busy"), 1);
    EXPECT_EQ(job.LogCount(
                  "**Warning**: Failed while logging off: HRException: 0x80004005 at mapi/MapiObjects(90)"),
              1);
    EXPECT_EQ(job.LogCount("**Warning**: Failed while deleting the temporary profile"), 1);
    job.ExpectCleanedUp();
}

// Without a progress sink the job still runs and retries. Nothing reaches "finished", and the log
// still ends with the exit line.
TEST(ImportWorker, MissingProgressSinkDoesNotStopTheJob) {
    Job job;
    job.params.progress = nullptr;
    job.engine.attempts = {Throws(Tarvik::Rpc::RpcException(12029))};
    EXPECT_EQ(job.Run(), 0);
    EXPECT_EQ(job.Attempts(), 2);
    EXPECT_EQ(job.Events("finished"), 0);
    EXPECT_EQ(job.Log().back(), "Worker thread exiting");
}

// The table shows that the admin endpoint is chosen only when adminMode is set and the user is an
// administrator or domain administrator. It then uses mailHost with port 7071 when mailHost is
// set, and otherwise serverName with adminPort. In every other case the endpoint is serverName and
// port, whatever mailHost holds.
TEST(ImportWorker, AttemptConnectsWhereTheSessionModeSays) {
    struct Case {
        const char* name;
        bool adminMode, isAdmin, isDomainAdmin;
        std::string mailHost;
        std::string host;
        int32_t port;
    };
    const Case cases[] = {
        {"account session", false, false, false, "", "mail.example.com", 8080},
        {"domain admin importing into own account", false, false, true, "public.example.com",
         "mail.example.com", 8080},
        {"admin without admin mode", false, true, false, "", "mail.example.com", 8080},
        {"admin mode, public host known", true, true, false, "public.example.com", "public.example.com",
         7071},
        {"domain admin mode, public host known", true, false, true, "public.example.com",
         "public.example.com", 7071},
        {"admin mode, no public host", true, true, false, "", "mail.example.com", 9071},
        {"admin mode set by a non-administrator", true, false, false, "public.example.com",
         "mail.example.com", 8080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportParams params;
        params.serverName = "mail.example.com";
        params.port = 8080;
        params.adminPort = 9071;
        params.adminMode = c.adminMode;
        params.isAdmin = c.isAdmin;
        params.isDomainAdmin = c.isDomainAdmin;
        params.mailHost = c.mailHost;
        AttemptEndpoint endpoint = EndpointOf(params);
        EXPECT_EQ(endpoint.host, c.host);
        EXPECT_EQ(endpoint.port, c.port);
    }
}

}  // namespace

}  // namespace Tarvik::Import
