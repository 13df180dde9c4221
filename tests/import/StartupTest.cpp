/*
 * These tests cover NameLogFile. It opens a per-run log named from the work directory, the PST
 * base name and the start second, makes it the file LogLine writes to, and puts its path first in
 * params.logFiles. A run that starts in a second whose log already exists gets a "-2" name, and
 * the earlier file is left untouched. Each test ends with CloseLogFile so the next one starts
 * without an open log.
 */
#include "import/Startup.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "runtime/Log.h"
#include "tests/support/TestSupport.h"

namespace Tarvik::Import {

namespace {

using TestSupport::ReadFile;
using TestSupport::TempDir;

TEST(NameLogFile, OpensTheRunsLogAndListsItFirstUnlessItCannotBeOpened) {
    TempDir dir;
    ImportParams params;
    params.workDirectory = dir.Path().string();
    params.pstBaseName = "anna";
    // The name depends on the second the call lands in, so the clock is read before and after, and
    // either name is accepted.
    time_t before = time(nullptr);
    ASSERT_TRUE(NameLogFile(params));
    time_t after = time(nullptr);
    LogLine("first line");
    ASSERT_EQ(params.logFiles.size(), 1u);
    const std::string& path = params.logFiles[0];
    EXPECT_EQ(LogFilePath(), path);
    EXPECT_TRUE(path == LogFileName(params.workDirectory, "anna", before) ||
                path == LogFileName(params.workDirectory, "anna", after))
        << path;
    // Each logged line carries a prefix ending in "]: ", followed by the text.
    EXPECT_NE(ReadFile(path).find("]: first line\n"), std::string::npos);

    // A directory that does not exist cannot hold the log. NameLogFile reports false and leaves
    // the one path already listed.
    params.workDirectory = (dir / "missing").string();
    EXPECT_FALSE(NameLogFile(params));
    EXPECT_EQ(params.logFiles.size(), 1u);
    CloseLogFile();
}

TEST(NameLogFile, ARunStartedInTheSameSecondAsAnotherKeepsTheOthersLog) {
    TempDir dir;
    ImportParams params;
    params.workDirectory = dir.Path().string();
    params.pstBaseName = "anna";
    time_t now = time(nullptr);
    std::vector<std::string> earlier;
    // Logs are made for both this second and the next, so whichever second NameLogFile runs in,
    // its plain name is already taken.
    for (time_t when : {now, now + 1}) {  // whichever second the run below starts in
        earlier.push_back(LogFileName(params.workDirectory, "anna", when));
        TestSupport::WriteFile(earlier.back(), "earlier run\n");
    }
    ASSERT_TRUE(NameLogFile(params));
    LogLine("this run");
    CloseLogFile();
    const std::string& path = params.logFiles.at(0);
    // Four characters, ".log", are cut off and "-2.log" is appended, so ".../x.log" is expected as
    // ".../x-2.log".
    EXPECT_TRUE(path == earlier[0].substr(0, earlier[0].size() - 4) + "-2.log" ||
                path == earlier[1].substr(0, earlier[1].size() - 4) + "-2.log")
        << path;
    // The earlier runs' logs still hold only what they were created with.
    for (const std::string& file : earlier) {
        EXPECT_EQ(ReadFile(file), "earlier run\n");
    }
    EXPECT_NE(ReadFile(path).find("]: this run\n"), std::string::npos);
}

}  // namespace

}  // namespace Tarvik::Import
