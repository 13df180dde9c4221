// What tvkimport tells the user about items it cannot import whole: damaged items (a folder, a
// message whose own properties, recipient table, attachment table or one attachment sit on a
// damaged page) and items of kinds it does not import. The console, the log and the exit status say
// what was lost or left out, and everything else arrives on the reference server.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "runtime/Text.h"
#include "tests/support/PstDamage.h"
#include "tests/support/ReferenceServer.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::CommandResult;
using TestSupport::ReadFile;
using TestSupport::ReferenceServer;
using TestSupport::RunCommand;
using TestSupport::WriteFile;

class SourceOutcomeTest : public ::testing::Test {
  protected:
    // Same environment as the scale tests: work directory and registry inside the temp directory,
    // no display variables.
    void SetUp() override {
        setenv("TVKIMPORT_WORKDIR", (dir_ / "work").c_str(), 1);
        setenv("TVKIMPORT_REGISTRY", (dir_ / "registry.ini").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }

    // The description is always written to mail.json and the PST to mail.pst, so a second call
    // replaces the first PST.
    fs::path BuildPst(const std::string& description) {
        WriteFile(dir_ / "mail.json", description);
        CommandResult built = RunCommand({(TestSupport::BinaryDir() / "tools" / "pstgen").string(),
                                          (dir_ / "mail.json").string(), Pst().string()});
        EXPECT_EQ(built.exitCode, 0) << built.err;
        return Pst();
    }

    fs::path Pst() const { return dir_ / "mail.pst"; }

    // Runs tvkimport over mail.pst into the server's user account.
    CommandResult Import() {
        WriteFile(dir_ / "job.xml", R"(<TVKImport>
  <Import TargetAccount="anna" Server="s" Data="d" Options="o"/>
  <Server name="s"><serverName>127.0.0.1</serverName><port>)" +
                                        std::to_string(server_.Port()) +
                                        R"(</port><sslEnabled>0</sslEnabled></Server>
  <Account name="anna"><userName>user@example.com</userName><password>secret</password></Account>
  <Data name="d"><PST>)" + Pst().string() +
                                        R"(</PST></Data>
  <Options name="o"/>
</TVKImport>)");
        std::string tvkimport = (TestSupport::BinaryDir() / "import" / "console" / "tvkimport").string();
        return RunCommand({tvkimport, "-NoPause", (dir_ / "job.xml").string()});
    }

    // Returns the first file in work whose name starts with "PstImportWiz_"; directory_iterator
    // order is unspecified, so with several such files any one may come back. Empty if none, and
    // directory_iterator throws if work does not exist.
    std::string Log() const {
        for (const auto& entry : fs::directory_iterator(dir_ / "work")) {
            if (entry.path().filename().string().starts_with("PstImportWiz_")) {
                return ReadFile(entry.path());
            }
        }
        return {};
    }

    // Subject -> the message as the server stored it.
    std::map<std::string, nlohmann::ordered_json> Arrived() const {
        // Keyed by subject, so a later message with the same subject replaces an earlier one; the
        // tests give each top-level message its own subject.
        std::map<std::string, nlohmann::ordered_json> arrived;
        nlohmann::ordered_json dump = server_.Dump("user@example.com");
        for (const auto& message : dump["messages"]) {
            arrived[message["subject"].get<std::string>()] = message;
        }
        return arrived;
    }

    TestSupport::TempDir dir_;
    ReferenceServer server_;
};

TEST_F(SourceOutcomeTest, DamagedItemsArriveWithWhatCanBeReadAndTheUserIsToldWhatIsMissing) {
    BuildPst(R"({"folders": [{"name": "Inbox", "messages": [
        {"subject": "Intact", "to": ["bob@example.com"], "sent": "2024-03-01T10:00:00Z"},
        {"subject": "Recipients damaged", "to": ["carol@example.com"], "body": "still here",
         "sent": "2024-03-02T10:00:00Z"},
        {"subject": "Attachment table damaged", "body": "text survives", "sent": "2024-03-03T10:00:00Z",
         "attachments": [{"filename": "gone.txt", "data": "gone bytes"}]},
        {"subject": "One attachment damaged", "sent": "2024-03-04T10:00:00Z",
         "attachments": [{"filename": "kept.txt", "data": "kept bytes"},
                         {"filename": "lost.txt", "data": "lost bytes"}]},
        {"subject": "Unreadable", "body": "gone", "sent": "2024-03-05T10:00:00Z"}]},
      {"name": "Projects", "class": "IPF.Note", "messages": [{"subject": "In a lost folder"}]}]})");
    // Each DamagePstNode call damages the node of the item found by subject or name; where a third
    // argument is given it picks a part inside that item, such as the second attachment's node.
    TestSupport::DamagePstNode(Pst(), TestSupport::PstMessageNid(Pst(), "Recipients damaged"), 0x692);
    TestSupport::DamagePstNode(Pst(), TestSupport::PstMessageNid(Pst(), "Attachment table damaged"), 0x671);
    uint32_t twoFiles = TestSupport::PstMessageNid(Pst(), "One attachment damaged");
    TestSupport::DamagePstNode(Pst(), twoFiles, TestSupport::PstAttachmentNids(Pst(), twoFiles).at(1));
    TestSupport::DamagePstNode(Pst(), TestSupport::PstMessageNid(Pst(), "Unreadable"));
    // Damaging the Projects folder loses its one message along with it.
    TestSupport::DamagePstNode(Pst(), TestSupport::PstFolderNid(Pst(), "Projects"));

    CommandResult result = Import();

    // Status 1 because whole items were lost; the damaged parts appear only as warnings.
    EXPECT_EQ(result.exitCode, 1) << "an item was lost: " << result.out << result.err;
    std::string log = Log();
    const std::string unreadable =
        FormatText("ERR_ITEM_UNREADABLE", std::string("Unreadable"), std::string("/Inbox"));
    const std::string lostFolder = FormatText("ERR_FOLDER_UNREADABLE", std::string("/"));
    const std::string lost[] = {FormatText("WARN_ITEM_PARTS_LOST", std::string("Recipients damaged"),
                                           std::string("/Inbox"), std::string("the recipient table")),
                                FormatText("WARN_ITEM_PARTS_LOST", std::string("Attachment table damaged"),
                                           std::string("/Inbox"), std::string("the attachment table")),
                                FormatText("WARN_ITEM_PARTS_LOST", std::string("One attachment damaged"),
                                           std::string("/Inbox"), std::string("attachment 2 (lost.txt)"))};
    // Two errors (the unreadable message and the unreadable folder) and three warnings, the three
    // in lost.
    EXPECT_NE(result.out.find(FormatText("INFO_ERR_WARN", 2, 3)), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(FormatText("INFO_PROBLEM_ERROR", unreadable)), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(FormatText("INFO_PROBLEM_ERROR", lostFolder)), std::string::npos) << result.out;
    for (const std::string& warning : lost) {
        EXPECT_NE(result.out.find(FormatText("INFO_PROBLEM_WARNING", warning)), std::string::npos)
            << result.out;
    }
    // The log is checked with literal text rather than through FormatText.
    EXPECT_NE(log.find("**Error**: The message \"Unreadable\" in /Inbox cannot be read"), std::string::npos)
        << log;
    EXPECT_NE(
        log.find("\"One attachment damaged\" in /Inbox is damaged; these parts of it cannot be read and "
                 "are missing: attachment 2 (lost.txt)"),
        std::string::npos)
        << log;

    std::map<std::string, nlohmann::ordered_json> arrived = Arrived();
    // Four of the five Inbox messages arrive; "Unreadable" and the lost folder's message do not.
    EXPECT_EQ(arrived.size(), 4u);
    EXPECT_FALSE(arrived.contains("Unreadable"));
    EXPECT_FALSE(arrived.contains("In a lost folder"));
    auto mime = [&](const char* subject) { return arrived[subject]["mime"].get<std::string>(); };
    EXPECT_NE(mime("Intact").find("bob@example.com"), std::string::npos);
    EXPECT_NE(mime("Recipients damaged").find("still here"), std::string::npos);
    // With the recipient table damaged the body still arrives, but carol is nowhere in the MIME.
    EXPECT_EQ(mime("Recipients damaged").find("carol@example.com"), std::string::npos);
    EXPECT_NE(mime("Attachment table damaged").find("text survives"), std::string::npos);
    EXPECT_NE(mime("One attachment damaged").find("kept.txt"), std::string::npos);
    EXPECT_EQ(mime("One attachment damaged").find("lost.txt"), std::string::npos);
}

TEST_F(SourceOutcomeTest, ReportsArriveAsMailAndItemsOfOtherKindsAreCountedAsLeftOut) {
    BuildPst(R"({"folders": [
      {"name": "Inbox", "messages": [
        {"subject": "Hello", "sent": "2024-03-01T10:00:00Z"},
        {"class": "REPORT.IPM.Note.NDR", "subject": "Undeliverable: Hello", "body": "Delivery has failed",
         "sent": "2024-03-01T10:05:00Z",
         "attachments": [{"message": {"subject": "Hello", "body": "the original", "to": ["nobody@example.com"]}}]},
        {"class": "REPORT.IPM.Note.IPNRN", "subject": "Read: Hello", "sent": "2024-03-01T11:00:00Z"},
        {"class": "IPM.TaskRequest", "subject": "Please do", "sent": "2024-03-01T12:00:00Z"}]},
      {"name": "Notes", "class": "IPF.StickyNote", "messages": [
        {"class": "IPM.StickyNote", "subject": "Buy milk"}, {"class": "IPM.StickyNote", "subject": "Call Ann"}]},
      {"name": "Journal", "class": "IPF.Journal", "messages": [{"class": "IPM.Activity", "subject": "Phone call"}]}]})");

    CommandResult result = Import();

    // Status 0: items of kinds left out are counted and named, not treated as errors.
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // Three kinds in alphabetical order, each with its count: the journal activity, the two notes
    // and the task request.
    const std::string leftOut = "IPM.Activity 1, IPM.StickyNote 2, IPM.TaskRequest 1";
    EXPECT_NE(result.out.find(FormatText("INFO_ITEMS_LEFT_OUT", leftOut)), std::string::npos) << result.out;
    std::string log = Log();
    EXPECT_NE(log.find("Items of kinds not imported  : " + leftOut), std::string::npos) << log;
    EXPECT_NE(
        log.find("(FR): Items of folder /Notes left out, of kinds that are not imported: IPM.StickyNote 2"),
        std::string::npos)
        << log;

    std::map<std::string, nlohmann::ordered_json> arrived = Arrived();
    // Three arrive: "Hello", the non-delivery report and the read receipt, both reports stored as
    // mail in /Inbox.
    EXPECT_EQ(arrived.size(), 3u);
    ASSERT_TRUE(arrived.contains("Undeliverable: Hello") && arrived.contains("Read: Hello"));
    EXPECT_EQ(arrived["Undeliverable: Hello"]["folder"], "/Inbox");
    // The report's MIME must hold its own text and, as message/rfc822, the attached original
    // message.
    std::string report = arrived["Undeliverable: Hello"]["mime"].get<std::string>();
    EXPECT_NE(report.find("Delivery has failed"), std::string::npos);
    EXPECT_NE(report.find("message/rfc822"), std::string::npos) << "the original travels with its report";
    EXPECT_NE(report.find("the original"), std::string::npos);
}

}  // namespace
