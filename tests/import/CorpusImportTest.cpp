// Whole imports of real files from the shared corpus into the reference server.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/import/CorpusImportRun.h"
#include "tests/support/TestSupport.h"

namespace Tarvik::Import {

namespace {

TEST(CorpusImport, ExchangeCacheArrivesLikeAPst) {
    TVK_REQUIRE_CORPUS();
    EngineTest::CorpusImportRun run("17-aspose-SampleOstFile.ost");
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.progress.errors.empty()) << run.progress.errors.front();
    auto dump = run.server.Dump(run.options.account, false);
    std::vector<std::string> paths;
    for (const auto& folder : dump["folders"]) {
        paths.push_back(folder["path"]);
    }
    for (const char* absent : {"/Conversation Action Settings", "/Quick Step Settings", "/News Feed",
                               "/Journal", "/Notes", "/RSS Feeds", "/Sync Issues"}) {
        EXPECT_EQ(std::count(paths.begin(), paths.end(), absent), 0) << absent << " holds nothing imported";
    }
    auto messages = dump["messages"];
    std::map<std::string, int> byFolder;
    for (const auto& message : messages) {
        byFolder[message["folder"]] += 1;
    }
    // 71 mails, a non-delivery report and 6 meeting messages; Sync Issues and the Exchange-only
    // folders stay behind.
    EXPECT_EQ(byFolder,
              (std::map<std::string, int>{
                  {"/Inbox", 12}, {"/Inbox/sub1", 25}, {"/Inbox/sub2", 29}, {"/Sent", 6}, {"/Trash", 6}}));
}

}  // namespace

}  // namespace Tarvik::Import
