#include "import/Startup.h"

#include <gtest/gtest.h>

#include <ctime>

#include "runtime/Log.h"
#include "tests/support/TestSupport.h"

namespace {

using TestSupport::ReadFile;
using TestSupport::TempDir;

TEST(NameLogFile, OpensTheRunsLogAndListsItFirstUnlessItCannotBeOpened) {
    TempDir dir;
    ImportParams params;
    params.workDirectory = dir.Path().string();
    params.pstBaseName = "anna";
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
    EXPECT_NE(ReadFile(path).find("]: first line\n"), std::string::npos);

    params.workDirectory = (dir / "missing").string();
    EXPECT_FALSE(NameLogFile(params));
    EXPECT_EQ(params.logFiles.size(), 1u);
    CloseLogFile();
}

}  // namespace
