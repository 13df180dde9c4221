/*
 * Tests that the statistics logger prints fixed-format "(MI):" lines for one item pass and for the
 * whole job. Each test fills an ImportStatistics by hand, calls one logging function and compares
 * the lines caught by a CapturedLog. Counts are whole numbers throughout: durations, averages and
 * rates are truncated, and nothing divides by a zero duration or a zero batch count.
 */
#include "import/ImportStatistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/import/EngineTestSupport.h"

namespace Tarvik::Import {

namespace {

// Ten million ticks per second, so one tick is 100 ns.
constexpr FileTimeTicks kSecond = 10'000'000;
constexpr FileTimeTicks kMillisecond = 10'000;

// Every block opens with two rules, a title line and a closing rule; only the title differs
// between blocks.
std::vector<std::string> Header(const std::string& title) {
    const std::string rule = "(MI): -------------------------------------------";
    return {rule, rule, title, rule};
}

TEST(ImportStatisticsTest, ItemPassBlockWithBatches) {
    EngineTest::CapturedLog log;
    ImportStatistics stats;
    stats.startTime = 1000 * kSecond;
    // Whole seconds are truncated, so 10.9 s prints as 10, and the rates below divide by 10: 5
    // items / 10 s = 0.5, printed as 0 msgs/sec, and 61000 bytes * 8 / 10 s = 48800 bits/sec.
    stats.endTime = stats.startTime + 10 * kSecond + 9 * kSecond / 10;  // 10.9 s: 10 seconds
    stats.itemsAttempted = 5;
    // Two batches of 60000 + 1000 = 61000 bytes and 3 + 2 = 5 items give a 30500-byte average, a
    // 2-item average (5 / 2 truncated), and the minimum and maximum lines for items, bytes and
    // request times.
    stats.RecordBatch(250 * kMillisecond, 60000, 3);
    stats.RecordBatch(40 * kMillisecond, 1000, 2);
    stats.itemsSkipped = 7;
    // The batch count is set directly and is the divisor for the per-batch averages.
    stats.batches = 2;
    LogItemPassStatistics(stats, "mail", "user@example.com");

    std::vector<std::string> expected = Header("(MI):     Import stats for");
    std::vector<std::string> rest = {
        "(MI):     Source Acct:mail",
        "(MI):     Tarvik Acct:user@example.com",
        "(MI): -------------------------------------------",
        "(MI): -------------------------------------------",
        "(MI):     Number of items attempted    : 5 items",
        "(MI):     Number of items skipped      : 7 items",
        "(MI):     Import duration              : 10 seconds",
        "(MI):     Import Throughput            : 0 msgs/sec",
        "(MI):     Total data bytes transferred : 61000 bytes",
        "(MI):     Data throughput              : 48800 bits/sec",
        "(MI):     Number of batches            : 2 batches",
        "(MI):     Avg num items per  batch     : 2 items",
        "(MI):     Min num items in a batch     : 2 items",
        "(MI):     Max num items in a batch     : 3 items",
        "(MI):     Avg bytes per  batch         : 30500 bytes",
        "(MI):     Min bytes in a batch         : 1000 bytes",
        "(MI):     Max bytes in a batch         : 60000 bytes",
        "(MI):     Quickest batch request       : 40 ms",
        "(MI):     Slowest  batch request       : 250 ms",
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(log.Lines(), expected);
}

// With empty account names the two account lines are left out, so this block has 21 lines where
// the first test had 23. The indices below count from the four-line header.
TEST(ImportStatisticsTest, QuickPassWithoutBatchesPrintsZerosAndLeavesOutEmptyNames) {
    EngineTest::CapturedLog log;
    ImportStatistics stats;
    stats.startTime = 1000 * kSecond;
    // Half a second truncates to a zero duration. The rate lines must then read 0 rather than
    // divide by zero.
    stats.endTime = stats.startTime + kSecond / 2;
    LogItemPassStatistics(stats, "", "");
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[4], "(MI): -------------------------------------------");
    EXPECT_EQ(lines[8], "(MI):     Import duration              : 0 seconds");
    EXPECT_EQ(lines[9], "(MI):     Import Throughput            : 0 msgs/sec");
    EXPECT_EQ(lines[11], "(MI):     Data throughput              : 0 bits/sec");
    EXPECT_EQ(lines[13], "(MI):     Avg num items per  batch     : 0 items");
    EXPECT_EQ(lines[16], "(MI):     Avg bytes per  batch         : 0 bytes");
}

TEST(ImportStatisticsTest, OverallBlockCountsEveryProblemUpToNow) {
    EngineTest::CapturedLog log;
    ImportStatistics stats;
    stats.startTime = 1000 * kSecond;
    stats.itemsAttempted = 40;
    stats.batches = 2;
    // Both errors are on the same item "a". Each record counts, so the block reports 2 errors, not
    // 1.
    std::vector<ProblemRecord> problems = {{ProblemKind::Error, "a", "first attempt"},
                                           {ProblemKind::Warning, "a", "w"},
                                           {ProblemKind::Error, "a", "second attempt"}};
    // The end time is passed in rather than read from stats.endTime, so the block can be logged
    // while the job is still running: 20 s here.
    LogOverallStatistics(stats, problems, stats.startTime + 20 * kSecond);
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[2], "(MI):     Import stats");
    EXPECT_EQ(lines[5], "(MI):     Number of items attempted    : 40 items");
    EXPECT_EQ(lines[6], "(MI):     Number of Errors             : 2");
    EXPECT_EQ(lines[7], "(MI):     Number of Warnings           : 1");
    EXPECT_EQ(lines[8], "(MI):     Import duration              : 20 seconds");
    // 40 items / 20 s = 2 msgs/sec.
    EXPECT_EQ(lines[9], "(MI):     Import Throughput            : 2 msgs/sec");
    EXPECT_EQ(lines[12], "(MI):     Number of batches            : 2 batches");
    // 40 attempted items over 2 batches average 20, although RecordBatch was never called.
    EXPECT_EQ(lines[13], "(MI):     Avg num items per  batch     : 20 items");
}

}  // namespace

}  // namespace Tarvik::Import
