// Contacts and personal distribution lists through the whole engine into the reference server:
// what arrives (attributes, tags, the picture), what is left out (deleted and junk folders when
// their options are off, empty contacts, lists without a valid member), and that contacts share
// mail's batch, progress log and resume: a second run sends nothing, a refused contact is sent
// again by the next run, an expired session is renewed, and a rerun without its progress log finds
// the contacts already on the server by their import key.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "base/Hex.h"
#include "import/ImportParams.h"
#include "mapi/platform/AddressEntries.h"
#include "tests/import/EngineTestSupport.h"
#include "tests/import/ImportJob.h"
#include "tests/support/ReferenceServer.h"

namespace Tarvik::Import {

namespace {

using TestSupport::ReferenceServer;
using TestSupport::TempDir;

// Account whose stored contacts the dumps below read.
constexpr const char* kAccount = "user@example.com";
// The picture's bytes: four leading bytes, then 3000 'p', 3004 bytes in all; the tests compare the
// stored image's size and SHA-256 with exactly these, so any byte changed on the way fails them.
const std::string kPicture = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(3000, 'p');

// Hex text of a one-off entry id for a list member, with address type "SMTP", since pstgen takes
// binary values as {"hex": ...}. An empty email gives a member the import reports as invalid and
// leaves out of its list.
std::string OneOff(const std::string& name, const std::string& email) {
    return Hex::Encode(mapipst::EncodeOneOffEntryId({name, "SMTP", email}));
}

nlohmann::json Description() {
    // Wraps a subject and raw properties as a contact; the subject is not what Contacts() keys the
    // stored contact by, which is its nickname or first name.
    auto contact = [](const std::string& subject, nlohmann::json properties) {
        return nlohmann::json{{"class", "IPM.Contact"}, {"subject", subject}, {"properties", properties}};
    };
    // Worked example for the first test: the birthday "1980-05-12T00:00:00Z" arrives as the date
    // "1980-05-12", the Keywords value becomes the tag "Friends" rather than an attribute, and the
    // body becomes "notes".
    nlohmann::json jane = contact("Jane", {{"PR_GIVEN_NAME", "Jane"},
                                           {"PR_SURNAME", "Doe"},
                                           {"PR_COMPANY_NAME", "Example Ltd"},
                                           {"PR_BUSINESS_TELEPHONE_NUMBER", "+1 555 0110"},
                                           {"named:PSETID_Address:0x8083:PT_UNICODE", "jane@example.com"},
                                           {"named:PSETID_Address:0x8082:PT_UNICODE", "SMTP"},
                                           {"named:PSETID_Address:0x80DE:PT_SYSTIME", "1980-05-12T00:00:00Z"},
                                           {"named:PS_PUBLIC_STRINGS:Keywords:PT_MV_UNICODE", {"Friends"}}});
    jane["body"] = "Met at the fair.";
    // Has no name, only a file-as text; the "File-as only" contact below has the same two
    // properties and is skipped as empty, so only its attachment makes this one arrive, and
    // Contacts() files it under "?".
    nlohmann::json pictured = contact("Pictured", {{"named:PSETID_Address:0x8005:PT_UNICODE", "Pictured"},
                                                   {"named:PSETID_Address:0x8006:PT_LONG", -1}});
    // This attachment arrives as the contact's "image", whose size and hash the tests check
    // against kPicture.
    pictured["attachments"] = {
        {{"filename", "ContactPicture.jpg"}, {"data", {{"hex", Hex::Encode(kPicture)}}}}};
    // Three members, the last without an address: the two with addresses make up "dlist", and the
    // third is logged as invalid without the list being dropped.
    nlohmann::json team = {{"class", "IPM.DistList"},
                           {"subject", "Team"},
                           {"properties",
                            {{"named:PSETID_Address:0x8005:PT_UNICODE", "Team"},
                             {"named:PSETID_Address:0x8054:PT_MV_BINARY",
                              {{{"hex", OneOff("Doe, John", "john@example.com")}},
                               {{"hex", OneOff("Ann", "ann@example.com")}},
                               {{"hex", OneOff("No Address", "")}}}}}}};
    // Its only member lacks an address, so nothing is left: the list is logged as empty and never
    // sent, and it is not among the three stored contacts.
    nlohmann::json broken = {
        {"class", "IPM.DistList"},
        {"subject", "Broken"},
        {"properties",
         {{"named:PSETID_Address:0x8005:PT_UNICODE", "Broken"},
          {"named:PSETID_Address:0x8054:PT_MV_BINARY", {{{"hex", OneOff("Nobody", "")}}}}}}};
    // The Contacts folder holds six items: three arrive (the first contact, the pictured one and
    // the "Team" list), two are empty and one list has no valid member. Deleted Items and Junk
    // E-mail hold one contact each, which only the test that turns their options on expects to
    // see.
    return {{"store", {{"name", "Contacts"}}},
            {"seed", 7},
            {"pad", false},
            {"folders",
             {{{"name", "Contacts"},
               {"messages",
                {jane, pictured, team, broken, contact("Empty", nlohmann::json::object()),
                 contact("File-as only", {{"named:PSETID_Address:0x8005:PT_UNICODE", "Lonely"},
                                          {"named:PSETID_Address:0x8006:PT_LONG", -1}})}}},
              {{"name", "Deleted Items"}, {"messages", {contact("Deleted", {{"PR_GIVEN_NAME", "Deleted"}})}}},
              {{"name", "Junk E-mail"}, {"messages", {contact("Junk", {{"PR_GIVEN_NAME", "Junk"}})}}}}}};
}

// Fixture for every test here; subclasses hand the reference server a scenario of rules that
// delay, fault or expire requests, and the default empty string gives no rules.
class ContactImportTest : public ::testing::Test {
  protected:
    explicit ContactImportTest(std::string scenario = {})
        : server(TestSupport::ReferenceServerOptions{.scenario = std::move(scenario)}) {
        // Points the import's registry into this test's own scratch directory; the overwrite flag
        // 1 replaces the value a previous test in the same process left behind.
        setenv("TVKIMPORT_REGISTRY", (scratch / "registry").c_str(), 1);
        // Generates the PST before any run. EXPECT rather than ASSERT, because fatal assertions
        // cannot be used in a constructor, so a failed generation is recorded while the test goes
        // on.
        TestSupport::CommandResult made = TestSupport::RunPstgen(Description().dump(), pstPath);
        EXPECT_EQ(made.exitCode, 0) << made.err;
        options.pstPath = pstPath;
        options.port = server.Port();
        options.workDirectory = work.Path();
        // Both folders' contacts are left out by default; only
        // DeletedAndJunkContactsArriveWhenTheirOptionsAreOn turns them on, and the counts of three
        // elsewhere rely on them staying off.
        options.importDeletedItems = false;
        options.importJunk = false;
    }

    // The stored contacts by their "fileAs", else "firstName".
    std::map<std::string, nlohmann::ordered_json> Contacts() const {
        std::map<std::string, nlohmann::ordered_json> stored;
        nlohmann::ordered_json dump = server.Dump(kAccount);
        for (const auto& contact : dump["contacts"]) {
            const auto& attributes = contact["attributes"];
            // The key is "nickname", else "firstName", else "?": the list lands under "Team" and
            // the first contact under its first name, while the pictured contact has neither and
            // is the one "?" entry; a second contact lacking both would also map to "?" and fail
            // the check below.
            std::string name = attributes.value("nickname", attributes.value("firstName", std::string("?")));
            // Catches a contact stored twice under one name, which a run that sent an item again
            // would produce.
            EXPECT_EQ(stored.count(name), 0u) << "twice: " << name;
            stored[name] = contact;
        }
        return stored;
    }

    // Requests the server handled (those inside batches one by one) of this operation.
    size_t Requests(const std::string& operation) const {
        size_t count = 0;
        // Counts span every run of the test, since the server lives as long as the fixture. Each
        // top-level request counts once and each child of a batch once more, one level deep: a
        // BatchRequest carrying three CreateContactRequest children counts 3 for
        // "CreateContactRequest" and 1 for "BatchRequest".
        std::vector<nlohmann::json> requests = server.Requests();
        for (const auto& request : requests) {
            count += request.value("operation", "") == operation;
            for (const auto& child : request.value("children", nlohmann::json::array())) {
                count += child.value("operation", "") == operation;
            }
        }
        return count;
    }
    size_t CreateContactRequests() const { return Requests("CreateContactRequest"); }

    TempDir scratch;
    TempDir work;
    // Built from scratch, which is declared before it; members are initialized in declaration
    // order, so moving this above scratch would read an unconstructed directory.
    std::string pstPath = (scratch / "contacts.pst").string();
    ReferenceServer server;
    EngineTest::JobOptions options;
    EngineTest::RecordingProgress progress;
    EngineTest::CapturedLog log;
};

TEST_F(ContactImportTest, ContactsAndListsArriveEmptyOnesAreRecordedAndASecondRunSendsNothing) {
    ASSERT_TRUE(EngineTest::RunImportJob(options, progress));
    EXPECT_TRUE(progress.errors.empty()) << progress.errors.front();

    std::map<std::string, nlohmann::ordered_json> stored = Contacts();
    // On failure, prints the dumped contacts to show what did arrive.
    ASSERT_EQ(stored.size(), 3u) << server.Dump(kAccount)["contacts"].dump(1);
    const nlohmann::ordered_json& jane = stored["Jane"];
    EXPECT_EQ(jane["folder"], "/Contacts");
    EXPECT_EQ(jane["tags"], nlohmann::ordered_json({"Friends"}));
    nlohmann::ordered_json attributes = jane["attributes"];
    // The import key's value is made by the import and not fixed here, so it is only checked to be
    // present and then removed, letting the comparison below match the remaining attributes
    // exactly, with no extra field allowed.
    EXPECT_FALSE(attributes.value("tvkImportKey", std::string()).empty());
    attributes.erase("tvkImportKey");
    EXPECT_EQ(attributes, nlohmann::ordered_json({{"birthday", "1980-05-12"},
                                                  {"company", "Example Ltd"},
                                                  {"email", "jane@example.com"},
                                                  {"firstName", "Jane"},
                                                  {"lastName", "Doe"},
                                                  {"notes", "Met at the fair."},
                                                  {"workPhone", "+1 555 0110"}}));

    // Its file-as text alone would be empty; the picture makes it worth sending.
    const nlohmann::ordered_json& pictured = stored["?"];
    EXPECT_EQ(pictured["attributes"]["fileAs"], "8:Pictured");
    EXPECT_EQ(pictured["image"]["size"], kPicture.size());
    EXPECT_EQ(pictured["image"]["sha256"], TestSupport::Sha256Hex(kPicture));

    const nlohmann::ordered_json& team = stored["Team"];
    EXPECT_EQ(team["attributes"]["type"], "group");
    EXPECT_EQ(team["attributes"]["fileAs"], "8:Team");
    // "Doe, John" is quoted because of its comma while "Ann" is not, members are joined by a bare
    // comma, and the member without an address is absent.
    EXPECT_EQ(team["attributes"]["dlist"], "\"Doe, John\" <john@example.com>,Ann <ann@example.com>");

    // Exact log lines for the empty contact, the list with one invalid member and the list with
    // none left.
    EXPECT_TRUE(log.Contains("**INFO**: Skipping Empty Contact d(No Date) fid(007) c( )"));
    EXPECT_TRUE(log.Contains(
        "**INFO**: Ignoring one or more invalid contacts (No Address) for PDL (Team), d(No Date) fid(007)"));
    EXPECT_TRUE(
        log.Contains("**INFO**: Ignoring empty PDL (Broken), d(No Date) fid(007). PDL is empty as all "
                     "contacts (Nobody) are invalid and ignored."));
    size_t sent = CreateContactRequests();
    // Only the first contact, the pictured one and the "Team" list are created; empty contacts and
    // the memberless list cost no request.
    EXPECT_EQ(sent, 3u);

    ASSERT_TRUE(EngineTest::RunImportJob(options, progress));
    // The count is cumulative over both runs, so an unchanged total means the second run created
    // nothing.
    EXPECT_EQ(CreateContactRequests(), sent);
    EXPECT_EQ(Contacts().size(), 3u);
    // The three sent and the two empty ones are skipped; the list without members is dropped again.
    EXPECT_TRUE(log.Contains("(MI):     Number of items skipped      : 5 items"));
}

TEST_F(ContactImportTest, DeletedAndJunkContactsArriveWhenTheirOptionsAreOn) {
    options.importDeletedItems = true;
    options.importJunk = true;
    ASSERT_TRUE(EngineTest::RunImportJob(options, progress));
    std::map<std::string, nlohmann::ordered_json> stored = Contacts();
    // Deleted Items arrives as "/Trash" and Junk E-mail as "/Junk" on the server.
    EXPECT_EQ(stored["Deleted"]["folder"], "/Trash");
    EXPECT_EQ(stored["Junk"]["folder"], "/Junk");
}

TEST_F(ContactImportTest, ARerunWithoutItsProgressLogFindsTheContactsOnTheServer) {
    ASSERT_TRUE(EngineTest::RunImportJob(options, progress));
    // Removes every ".status" file of the work directory, the progress log the rerun would
    // otherwise skip by, so the rerun has to find the contacts on the server.
    for (const auto& entry : std::filesystem::directory_iterator(work.Path())) {
        if (entry.path().extension() == ".status") {
            std::filesystem::remove(entry.path());
        }
    }
    size_t sent = CreateContactRequests();
    ASSERT_TRUE(EngineTest::RunImportJob(options, progress));
    EXPECT_EQ(Contacts().size(), 3u);
    // No new create means each of the three was found by its import key; the skipped count below
    // is 3, not the 5 of a rerun that keeps its log, as only the contacts found on the server are
    // counted.
    EXPECT_EQ(CreateContactRequests(), sent);
    EXPECT_TRUE(log.Contains("(MI):     Number of items skipped      : 3 items"));
}

// The first upload and the first BatchRequest each find their session expired, so both have to log
// on again.
class ExpiringSessionTest : public ContactImportTest {
  protected:
    ExpiringSessionTest()
        : ContactImportTest(R"({"rules": [
            {"operation": "upload", "occurrence": 1, "action": "expireSession"},
            {"operation": "BatchRequest", "occurrence": 1, "action": "expireSession"}]})") {}
};

TEST_F(ExpiringSessionTest, ThePictureUploadAndTheBatchLogOnAgain) {
    ASSERT_TRUE(EngineTest::RunImportJob(options, progress));
    EXPECT_TRUE(progress.errors.empty()) << progress.errors.front();
    std::map<std::string, nlohmann::ordered_json> stored = Contacts();
    EXPECT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored["?"]["image"]["size"], kPicture.size());
    EXPECT_TRUE(log.Contains("**INFO**AuthToken Expired: ReLogon Trial:1"));
    EXPECT_EQ(Requests("AuthRequest"), 3u) << "the first logon, and one for the upload and one for the batch";
    // Exactly three creates in all, so renewing the session for the batch left no contact created
    // twice.
    EXPECT_EQ(CreateContactRequests(), 3u);
}

// The server faults the first CreateContactRequest with the reason "refused".
class RefusedContactTest : public ContactImportTest {
  protected:
    RefusedContactTest()
        : ContactImportTest(
              R"({"rules": [{"operation": "CreateContactRequest", "occurrence": 1, "action": "fault", "code": "mail.INVALID_REQUEST", "reason": "refused"}]})") {
    }
};

TEST_F(RefusedContactTest, TheOthersArriveAndTheNextRunSendsTheRefusedOneAgain) {
    ASSERT_TRUE(EngineTest::RunImportJob(options, progress));
    ASSERT_EQ(progress.errors.size(), 1u);
    EXPECT_NE(progress.errors.front().find("refused"), std::string::npos) << progress.errors.front();
    EXPECT_EQ(Contacts().size(), 2u);

    // The same progress is reused for the second run and still holds the first run's refusal, so
    // it is cleared for the empty check to see the second run alone.
    progress.errors.clear();
    ASSERT_TRUE(EngineTest::RunImportJob(options, progress));
    EXPECT_TRUE(progress.errors.empty()) << progress.errors.front();
    // Three now, and Contacts() fails on any name stored twice: the second run sent the refused
    // contact without sending the two that had arrived.
    EXPECT_EQ(Contacts().size(), 3u);
}

class KilledRunTest : public ContactImportTest {
  protected:
    // Every BatchRequest is held 3000 ms, the window in which the test kills the import.
    KilledRunTest()
        : ContactImportTest(R"({"rules": [{"operation": "BatchRequest", "action": "delay", "ms": 3000}]})") {}

    // True once the import has recorded a batch on its way to the server.
    bool BatchInFlight() const {
        for (const auto& entry : std::filesystem::directory_iterator(work.Path())) {
            // A record that exists but is empty counts as no batch on its way.
            if (entry.path().extension() == ".inflight" && std::filesystem::file_size(entry.path()) > 0) {
                return true;
            }
        }
        return false;
    }
};

// The import is killed while the server is still storing its batch: the next run waits for the
// contacts to show, finds them by their import key and sends none of them again.
TEST_F(KilledRunTest, ContactsOfTheBatchInFlightAreFoundByTheirImportKey) {
    // The import runs in a forked child so that it can be killed with SIGKILL and get no chance to
    // tidy its work directory; the child keeps its own progress and leaves through _exit, so it
    // runs no exit handlers of the copied test process.
    pid_t pid = fork();
    if (pid == 0) {
        EngineTest::RecordingProgress quiet;
        EngineTest::RunImportJob(options, quiet);
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    // Polls every 10 ms, for at most 20 seconds, for the record to appear.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!BatchInFlight() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The batch is recorded before it leaves: give it time to reach the server, which holds it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // About one second into the server's three-second hold, so the batch is being stored when the
    // process dies.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that exited on its own had its batch answered before the kill, and the run would not
    // cover a batch in flight.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before its batch was answered";

    ASSERT_TRUE(EngineTest::RunImportJob(options, progress));
    EXPECT_TRUE(progress.errors.empty()) << progress.errors.front();
    EXPECT_EQ(Contacts().size(), 3u);
    // Three creates over both runs: the rerun sent none of the batch again.
    EXPECT_EQ(CreateContactRequests(), 3u);
    EXPECT_TRUE(
        log.Contains("(MI): A batch of 3 items was in flight when the last import ended; 3 of them were "
                     "already on the server and are skipped"))
        << testing::PrintToString(log.Lines());
}

}  // namespace

}  // namespace Tarvik::Import
