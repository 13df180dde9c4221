// The check of the server's folder counts after an import: which folders lack items, and which
// gained more than the import added.

#include <gtest/gtest.h>

#include "import/FolderCountCheck.h"

namespace Tarvik::Import {
namespace {

using Tarvik::Mail::FolderCount;

// Worked case, "another import added items meanwhile": the folder held 5 before and 10 after, a
// gain of 5. Only 3 were confirmed, so 2 are unexplained and none are missing.
TEST(FolderCountCheck, FindsFoldersThatLackItemsOrGainedMoreThanWereConfirmed) {
    struct Case {
        const char* what;
        int64_t expected, confirmed;  // what the item pass meant and saw confirmed
        int64_t before, held;         // the server's counts
        int64_t missing, unexplained;
    } cases[] = {
        {"everything arrived in a new folder", 3, 3, 0, 3, 0, 0},
        {"one confirmed item lost from a new folder", 3, 3, 0, 2, 1, 0},
        {"one lost from a folder that held other items", 3, 3, 10, 12, 1, 0},
        {"a resumed import: two items came earlier", 5, 3, 2, 5, 0, 0},
        {"an item an earlier run imported is gone", 5, 3, 1, 4, 1, 0},
        {"a failed item is missing too", 3, 2, 0, 2, 1, 0},
        {"an item arrived twice", 3, 3, 0, 4, 0, 1},
        {"another import added items meanwhile", 3, 3, 5, 10, 0, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Folder 257 appears in the three inputs: the item pass's counts, the server's counts
        // before, and its counts after. Folder 1 "/" is only in the last and yields no check,
        // since nothing was expected there.
        std::vector<FolderCheck> checks =
            CheckFolderCounts({{257, {test.expected, test.confirmed}}}, {{257, {"/Inbox", test.before}}},
                              {{1, {"/", 0}}, {257, {"/Inbox", test.held}}});
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(checks[0].path, "/Inbox");
        EXPECT_EQ(checks[0].missing, test.missing);
        EXPECT_EQ(checks[0].unexplained, test.unexplained);
    }
}

TEST(FolderCountCheck, NeedsACountOfEveryFolder) {
    // A folder whose count is nullopt, or an empty listing, makes the check unavailable.
    EXPECT_TRUE(ServerReportsCounts({{1, {"/", 0}}, {2, {"/Inbox", 5}}}));
    EXPECT_FALSE(ServerReportsCounts({{1, {"/", 0}}, {2, {"/Inbox", std::nullopt}}}));
    EXPECT_FALSE(ServerReportsCounts({}));
}

TEST(FolderCountCheck, AFolderTheServerNoLongerListsHoldsNothing) {
    // Id -1 and folder 300 were expected but neither server listing has them. Only 300 yields a
    // check, named by its id, with both confirmed items counted missing.
    std::vector<FolderCheck> checks = CheckFolderCounts({{-1, {4, 0}}, {300, {2, 2}}}, {}, {{1, {"/", 0}}});

    ASSERT_EQ(checks.size(), 1u) << "items without a server folder were reported when they were met";
    EXPECT_EQ(checks[0].path, "folder 300");
    EXPECT_EQ(checks[0].missing, 2);
}

}  // namespace
}  // namespace Tarvik::Import
