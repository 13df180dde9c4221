/*
 * Exercises the resume record of an import: which job fields name its file, how a reopened log
 * excuses the keys it holds, and what happens to cleared, torn, unopenable and probed files. Tests
 * build the file either with Record, one length-prefixed key per record, or through Append and
 * Commit, and compare the bytes with ReadFile. Appended keys reach disk on Commit or when the log
 * object goes away, so tests that reopen a log close the first one in its own scope.
 */
#include "import/ProgressLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "import/ImportParams.h"
#include "tests/import/EngineTestSupport.h"
#include "tests/support/TestSupport.h"

namespace Tarvik::Import {

namespace {

using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WriteFile;

// Encodes one record as the log stores it: a four-byte length with the key size in the first byte
// and zeros after, then the key bytes. Record("a") is 5 bytes; the encoding holds only for keys
// shorter than 256 bytes.
std::string Record(const std::string& key) {
    std::string length(4, '\0');
    length[0] = static_cast<char>(key.size());
    return length + key;
}

class ProgressLogTest : public ::testing::Test {
  protected:
    ProgressLogTest() {
        // A local ImportParams holding only the fields the file name is built from; the PST path
        // supplies the base name that ends the file name.
        params.workDirectory = directory.Path();
        params.serverName = "tarvik.example.com";
        params.port = 80;
        params.targetAccount = "user@example.com";
        params.SetPstPath("/home/user/mail.pst");
    }

    std::string PathOf() const { return ProgressLog::PathFor(params, kProgressLogSalt, params.pstBaseName); }

    void Open(ProgressLog& log) { log.OpenForImport(params, kProgressLogSalt, params.pstBaseName); }

    TempDir directory;
    ImportParams params;
    EngineTest::CapturedLog runLog;
};

TEST_F(ProgressLogTest, FileNameDependsOnSourceServerPortAndAccountOnly) {
    // The hex part depends on server, port and account together with the salt; _mail comes from
    // the source's base name.
    EXPECT_EQ(PathOf(), params.workDirectory + "/57c506a80abe0c44726916032ed15c50_mail.status");
    std::string original = PathOf();

    params.SetPstPath("/elsewhere/mail.pst");
    params.adminPort = 9999;  // administrative sessions share the account-session record
    EXPECT_EQ(PathOf(), original);

    struct Change {
        const char* what;
        void (*apply)(ImportParams&);
    };
    for (Change change : {Change{"port", [](ImportParams& p) { p.port = 8080; }},
                          Change{"server", [](ImportParams& p) { p.serverName = "other.example.com"; }},
                          Change{"account", [](ImportParams& p) { p.targetAccount = "bob@example.com"; }}}) {
        // Copies only the naming fields into fresh params, so each change is compared with the
        // original alone.
        ImportParams changed;
        changed.workDirectory = params.workDirectory;
        changed.serverName = params.serverName;
        changed.port = params.port;
        changed.targetAccount = params.targetAccount;
        changed.SetPstPath(params.pstPath);
        change.apply(changed);
        EXPECT_NE(ProgressLog::PathFor(changed, kProgressLogSalt, changed.pstBaseName), original)
            << change.what;
    }
}

TEST_F(ProgressLogTest, HostAndAccountAreTheSameRecordWhateverTheirCase) {
    std::string lower = PathOf();
    params.serverName = "TARVIK.Example.com";
    params.targetAccount = "User@Example.COM";
    EXPECT_EQ(PathOf(), lower);

    // A record an earlier version wrote under the job's own spelling is found and kept.
    std::string legacy = ProgressLog::LegacyPathFor(params, kProgressLogSalt, params.pstBaseName);
    // The legacy name follows the mixed-case spelling, so it must differ from the lowercased one.
    ASSERT_NE(legacy, lower);
    WriteFile(legacy, Record("a"));
    ProgressLog log;
    // Opening honours the key held under the legacy name and moves the record to the lowercased
    // name.
    Open(log);
    EXPECT_FALSE(log.ShouldImport("a"));
    EXPECT_TRUE(std::filesystem::exists(lower));
    EXPECT_FALSE(std::filesystem::exists(legacy));
}

TEST_F(ProgressLogTest, EachStoredKeyExcusesOneItemOnResume) {
    {
        ProgressLog log;
        Open(log);
        EXPECT_TRUE(log.ShouldImport("a"));  // an empty record skips nothing
        log.Append("a");
        // dup is stored twice and unmatched is never asked about, so the reopened log must excuse
        // dup exactly twice.
        log.Append("dup");
        log.Append("dup");
        log.Append("unmatched");
    }
    // The first log was closed at the end of its scope, which wrote its pending appends.
    ProgressLog log;
    Open(log);
    EXPECT_FALSE(log.ShouldImport("a"));
    EXPECT_TRUE(log.ShouldImport("a"));
    EXPECT_FALSE(log.ShouldImport("dup"));
    EXPECT_FALSE(log.ShouldImport("dup"));
    EXPECT_TRUE(log.ShouldImport("dup"));
    EXPECT_TRUE(log.ShouldImport("new"));
    // Opening adds the record's path to the job's list of log files.
    EXPECT_EQ(params.logFiles.back(), PathOf());
}

TEST_F(ProgressLogTest, WithoutResumeAnExistingRecordIsCleared) {
    WriteFile(PathOf(), Record("a"));
    // Without resume, the file is truncated to zero bytes, so a's stored key excuses nothing.
    params.ignorePreviouslyImported = false;
    ProgressLog log;
    Open(log);
    EXPECT_TRUE(log.ShouldImport("a"));
    EXPECT_EQ(std::filesystem::file_size(PathOf()), 0u);
    EXPECT_TRUE(runLog.Contains("Clearing original progress log"));
}

TEST_F(ProgressLogTest, CommittedRecordsAreOnDiskWhileTheLogIsOpen) {
    ProgressLog log;
    Open(log);
    log.Append("first");
    log.Append("second");
    EXPECT_EQ(ReadFile(PathOf()), "") << "appends wait for the batch to be reconciled";
    ASSERT_TRUE(log.Commit());
    EXPECT_EQ(ReadFile(PathOf()), Record("first") + Record("second"));
    struct stat status {};
    ASSERT_EQ(stat(PathOf().c_str(), &status), 0);
    // The record is created readable and writable by its owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(ProgressLogTest, RecordCutShortByACrashIsDroppedAndLaterRecordsStayReadable) {
    // Record("torn") is 8 bytes; keeping 6 leaves its length prefix and two key bytes, a record
    // cut off mid-write.
    WriteFile(PathOf(), Record("kept") + Record("torn").substr(0, 6));
    {
        ProgressLog log;
        Open(log);
        EXPECT_FALSE(log.ShouldImport("kept"));
        EXPECT_TRUE(log.ShouldImport("torn"));
        log.Append("next");
    }
    // The torn tail was cut off before next was written, so next follows kept directly.
    EXPECT_EQ(ReadFile(PathOf()), Record("kept") + Record("next"));
}

TEST_F(ProgressLogTest, UnopenableFileSkipsNothingAndImportGoesOn) {
    // This directory does not exist, so the file cannot be opened. The log still accepts appends,
    // Commit reports success, and nothing is skipped.
    params.workDirectory = (directory / "missing").string();
    ProgressLog log;
    Open(log);
    EXPECT_FALSE(log.IsOpen());
    log.Append("a");
    EXPECT_TRUE(log.Commit());
    EXPECT_TRUE(log.ShouldImport("a"));
}

TEST_F(ProgressLogTest, ProbeCountsRecords) {
    // With no file, Probe returns nothing.
    EXPECT_FALSE(ProgressLog::Probe(params));
    std::string records;
    for (int i = 0; i < 1500; ++i) {
        records += Record("key" + std::to_string(i));
    }
    WriteFile(PathOf(), records);
    std::optional<ProgressLog::ProbeResult> probe = ProgressLog::Probe(params);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->records, 1500);
    // Only the length of the last-write text is checked, since its value follows the file's
    // modification time.
    EXPECT_EQ(probe->lastWrite.size(), std::string("12/31/2026, 23:59").size());
}

}  // namespace

}  // namespace Tarvik::Import
