/*
 * Tests of the log: each call writes one headed line, long messages are cut on character
 * boundaries, lines of concurrent threads stay whole, the file is readable by its user only and
 * emptied on open, a closed log drops lines, and log file names are built from a base name and a
 * time.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <thread>
#include <vector>

#include "base/Utf8.h"
#include "runtime/Log.h"
#include "tests/support/TestSupport.h"

namespace {

using TestSupport::ReadFile;
using TestSupport::TempDir;

// Splits at line feeds; a last piece without a line feed is not returned and fails the test, while
// empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "the log must end with a line break";
    return lines;
}

// Each test opens a fresh run.log in its own temporary directory and closes it afterwards, since
// the log is one global target.
class LogTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(OpenLogFile((dir / "run.log").string())); }
    void TearDown() override { CloseLogFile(); }
    std::string Content() const { return ReadFile(dir / "run.log"); }
    TempDir dir;
};

TEST_F(LogTest, LineHasHeaderAndOneLineBreakWithoutTrailingBlanks) {
    // The trailing blanks and both line feeds are stripped, so this gives exactly one line.
    LogLine("(MI): added %d of %s  \n\n", 3, "Inbox");
    LogLine("trailing tab\t");
    auto lines = Lines(Content());
    ASSERT_EQ(lines.size(), 2u);
    std::regex header(R"(^\d{2}-\d{2}-\d{4} \d{2}:\d{2}:\d{2} \[ *\d{3,}\]: )");
    EXPECT_TRUE(std::regex_search(lines[0], header)) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("]: (MI): added 3 of Inbox")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("]: trailing tab")) << lines[1];
}

TEST_F(LogTest, LongMessageIsCutNotSplitAndNeverInsideACharacter) {
    std::string longText;
    for (int i = 0; i < 7000; ++i)
        longText += "é";
    LogLine("%s", longText.c_str());
    auto lines = Lines(Content());
    ASSERT_EQ(lines.size(), 1u);
    // Each character here is two bytes, so a cut by bytes alone could split one; the whole line,
    // header included, must be one code point short of LogLineCapacity and still valid UTF-8.
    EXPECT_EQ(Utf8::CodePointCount(lines[0]) + 1, LogLineCapacity);
    EXPECT_TRUE(Utf8::IsValid(lines[0]));
}

TEST_F(LogTest, LinesOfManyThreadsNeverInterleave) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                LogLine("thread %d line %d %s", t, i, std::string(100, 'x').c_str());
        });
    }
    for (auto& thread : threads)
        thread.join();
    auto lines = Lines(Content());
    // 4 threads times 200 lines; each line must match in full, which a mix of two writes would
    // break.
    ASSERT_EQ(lines.size(), 800u);
    std::regex whole(R"(\]: thread \d line \d+ x{100}$)");
    for (const auto& line : lines)
        ASSERT_TRUE(std::regex_search(line, whole)) << line;
}

TEST(LogFileMode, TheLogIsReadableByTheUserOnlyEvenWhenAnEarlierRunLeftItOpenToOthers) {
    TempDir dir;
    TestSupport::WriteFile(dir / "earlier.log", "old\n");
    // An existing file with old content that group and others may read: opening it must set the
    // mode to 0600 and drop the content, as for a new file.
    chmod((dir / "earlier.log").c_str(), 0644);
    for (const char* name : {"new.log", "earlier.log"}) {
        ASSERT_TRUE(OpenLogFile((dir / name).string())) << name;
        LogLine("line");
        struct stat status {};
        ASSERT_EQ(stat((dir / name).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << name;
        EXPECT_EQ(ReadFile(dir / name).find("old"), std::string::npos) << name;
    }
    CloseLogFile();
}

TEST(LogWithoutFile, LinesAreDroppedSilently) {
    CloseLogFile();
    LogLine("nobody sees %s", "this");
    EXPECT_EQ(LogFilePath(), "");
}

TEST(LogWithoutFile, OpeningAnUnwritablePathFailsAndLeavesTheLogClosed) {
    EXPECT_FALSE(OpenLogFile("/nonexistent-dir/run.log"));
    EXPECT_EQ(LogFilePath(), "");
}

TEST(LogFileName, CarriesBaseNameDateAndTimeAndTwoUnderscoresWithoutName) {
    struct tm when {};
    // tm_mon counts from zero, so 2 is March; a tm_isdst of -1 lets mktime decide daylight saving
    // time, giving 03072026_090504 in month, day, year order.
    when.tm_year = 2026 - 1900, when.tm_mon = 2, when.tm_mday = 7, when.tm_hour = 9, when.tm_min = 5,
    when.tm_sec = 4;
    when.tm_isdst = -1;
    time_t stamp = mktime(&when);
    EXPECT_EQ(LogFileName("/w", "mail", stamp), "/w/PstImportWiz_mail_03072026_090504.log");
    EXPECT_EQ(LogFileName("/w", "", stamp), "/w/PstImportWiz__03072026_090504.log");
}

}  // namespace
