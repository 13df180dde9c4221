/*
 * Accumulates the per-batch figures of an item pass and writes the two statistics blocks to the
 * log. RecordBatch folds each batch into minimum, maximum and total counters, where a minimum of 0
 * stands for none yet. LogItemPassStatistics and LogOverallStatistics each print a header and
 * their own counts, then share LogDerivedFigures for duration, throughput and batch sizes. The
 * pass block ends at stats.endTime, and the overall block ends at the time the caller passes.
 * Divisions go through Quotient, so an empty pass, or one shorter than a second, prints 0 instead
 * of dividing by zero.
 */
#include "import/ImportStatistics.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/FileTime.h"
#include "mapi/LeftOutItems.h"
#include "runtime/Log.h"

namespace Tarvik::Import {

namespace {

constexpr const char* kRule = "(MI): -------------------------------------------";

// A zero divisor yields 0: 120 items over 0 seconds prints 0 msgs/sec.
int64_t Quotient(int64_t dividend, int64_t divisor) {
    return divisor == 0 ? 0 : dividend / divisor;
}

// The lines from the import duration to the slowest batch, shared by both blocks.
void LogDerivedFigures(const ImportStatistics& stats, FileTimeTicks end) {
    // Whole seconds, truncated: 25,000,000 ticks (2.5 s) gives 2, and an end before the start is
    // clamped to 0.
    int64_t seconds = std::max<int64_t>(0, (end - stats.startTime) / FileTime::kTicksPerSecond);
    LogLine("(MI):     Import duration              : %d seconds", static_cast<int>(seconds));
    LogLine("(MI):     Import Throughput            : %d msgs/sec",
            static_cast<int>(Quotient(stats.itemsAttempted, seconds)));
    LogLine("(MI):     Total data bytes transferred : %s bytes", std::to_string(stats.totalBytes).c_str());
    // Bytes per second times 8: 5,000 bytes over 2 seconds gives 2,500 × 8 = 20,000 bits/sec.
    LogLine("(MI):     Data throughput              : %d bits/sec",
            static_cast<int>(Quotient(stats.totalBytes, seconds) * 8));
    LogLine("(MI):     Number of batches            : %d batches", stats.batches);
    LogLine("(MI):     Avg num items per  batch     : %d items",
            static_cast<int>(Quotient(stats.itemsAttempted, stats.batches)));
    LogLine("(MI):     Min num items in a batch     : %d items", stats.smallestBatchItems);
    LogLine("(MI):     Max num items in a batch     : %d items", stats.largestBatchItems);
    LogLine("(MI):     Avg bytes per  batch         : %s bytes",
            std::to_string(Quotient(stats.totalBytes, stats.batches)).c_str());
    LogLine("(MI):     Min bytes in a batch         : %d bytes", stats.smallestBatchBytes);
    LogLine("(MI):     Max bytes in a batch         : %d bytes", stats.largestBatchBytes);
    // Batch times are stored in ticks; dividing by ticks per millisecond gives truncated
    // milliseconds.
    LogLine("(MI):     Quickest batch request       : %d ms",
            static_cast<int>(stats.quickestBatch / FileTime::kTicksPerMillisecond));
    LogLine("(MI):     Slowest  batch request       : %d ms",
            static_cast<int>(stats.slowestBatch / FileTime::kTicksPerMillisecond));
}

// Keeps the smaller value, where 0 means "none yet".
template <typename T>
void KeepSmallest(T& smallest, T value) {
    // Because 0 doubles as none yet, the first recorded value replaces it.
    if (smallest == 0 || value < smallest) {
        smallest = value;
    }
}

}  // namespace

// Leaves itemsAttempted and batches unchanged, although the averages divide by them.
void ImportStatistics::RecordBatch(FileTimeTicks elapsed, int32_t bytes, int32_t items) {
    slowestBatch = std::max(slowestBatch, elapsed);
    KeepSmallest(quickestBatch, elapsed);
    totalBytes += bytes;
    KeepSmallest(smallestBatchBytes, bytes);
    largestBatchBytes = std::max(largestBatchBytes, bytes);
    KeepSmallest(smallestBatchItems, items);
    largestBatchItems = std::max(largestBatchItems, items);
}

const char* CountedKindName(CountedKind kind) {
    // Indexed by the enum's value, so this order must match CountedKind, from Mail = 0 to Task =
    // 4.
    static constexpr const char* kNames[kCountedKinds] = {"mail", "contact", "list", "appointment", "task"};
    return kNames[static_cast<size_t>(kind)];
}

std::vector<std::string> KindCountLines(const ImportStatistics& stats) {
    std::vector<std::string> lines;
    for (size_t index = 0; index < kCountedKinds; ++index) {
        auto kind = static_cast<CountedKind>(index);
        const KindCounts& counts = stats.Of(kind);
        // Kinds the pass never met are skipped. Queued is not checked, so a kind with only queued
        // items is left out too.
        if (counts.seen == 0 && counts.imported == 0 && counts.failed == 0) {
            continue;
        }
        lines.push_back(fmt::format("{}: {} seen, {} imported, {} skipped, {} failed", CountedKindName(kind),
                                    counts.seen, counts.imported, counts.Skipped(), counts.failed));
    }
    return lines;
}

std::string LeftOutText(const ImportStatistics& stats) {
    return Tarvik::MAPI::DescribeKindCounts(stats.itemsLeftOut);
}

void LogItemPassStatistics(const ImportStatistics& stats, const std::string& sourceName,
                           const std::string& destinationName) {
    LogLine("%s", kRule);
    LogLine("%s", kRule);
    LogLine("(MI):     Import stats for ");
    LogLine("%s", kRule);
    // An empty name leaves its line out rather than printing a bare label.
    if (!sourceName.empty()) {
        LogLine("(MI):     Source Acct:%s", sourceName.c_str());
    }
    if (!destinationName.empty()) {
        LogLine("(MI):     Tarvik Acct:%s", destinationName.c_str());
    }
    LogLine("%s", kRule);
    LogLine("%s", kRule);
    LogLine("(MI):     Number of items attempted    : %d items", stats.itemsAttempted);
    LogLine("(MI):     Number of items skipped      : %d items", stats.itemsSkipped);
    for (const std::string& line : KindCountLines(stats)) {
        LogLine("(MI):     Items by kind, %s", line.c_str());
    }
    // This line appears only when some item was left out because of its kind.
    if (!stats.itemsLeftOut.empty()) {
        LogLine("(MI):     Items of kinds not imported  : %s", LeftOutText(stats).c_str());
    }
    LogDerivedFigures(stats, stats.endTime);
}

void LogOverallStatistics(const ImportStatistics& stats, const std::vector<ProblemRecord>& problems,
                          FileTimeTicks now) {
    // Counts the records of one kind across the whole list, which holds the problems of every
    // attempt.
    auto count = [&problems](ProblemKind kind) {
        return static_cast<int>(std::count_if(problems.begin(), problems.end(),
                                              [kind](const ProblemRecord& p) { return p.kind == kind; }));
    };
    LogLine("%s", kRule);
    LogLine("%s", kRule);
    LogLine("(MI):     Import stats");
    LogLine("%s", kRule);
    LogLine("%s", kRule);
    LogLine("(MI):     Number of items attempted    : %d items", stats.itemsAttempted);
    LogLine("(MI):     Number of Errors             : %d", count(ProblemKind::Error));
    LogLine("(MI):     Number of Warnings           : %d", count(ProblemKind::Warning));
    if (!stats.itemsLeftOut.empty()) {
        LogLine("(MI):     Items of kinds not imported  : %s", LeftOutText(stats).c_str());
    }
    // Unlike the pass block, the duration here runs to the caller's `now` and not to
    // stats.endTime.
    LogDerivedFigures(stats, now);
}

}  // namespace Tarvik::Import
