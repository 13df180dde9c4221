#pragma once
// The counters of one item pass and the two statistics blocks of the log that support staff read to
// judge an import: the adder's block after every item pass, and the job's overall block when the
// worker gives up. Written by the worker thread only.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/ImportProgress.h"

namespace Tarvik::Import {

// 100-nanosecond ticks since 1601-01-01 UTC (a file time).
using FileTimeTicks = int64_t;

// The kinds of items that are counted apart: in the summary at the end of a run and in its report.
enum class CountedKind : int { Mail = 0, Contact, List, Appointment, Task };
constexpr size_t kCountedKinds = 5;

// "mail", "contact", "list", "appointment", "task".
const char* CountedKindName(CountedKind kind);

// What became of the items of one kind that the item pass met.
struct KindCounts {
    int64_t seen = 0;      // handed to the item pass
    int64_t queued = 0;    // whose request was queued, or failed on its way to the batch
    int64_t imported = 0;  // confirmed by the server
    int64_t failed = 0;    // reported as errors: refused, lost, or not convertible
    // Seen but neither imported nor failed: left alone by the job's options, already on the server,
    // empty, or still unsettled.
    int64_t Skipped() const { return seen > imported + failed ? seen - imported - failed : 0; }
};

// What the item pass meant for one server folder, for the check of the server's counts (--verify).
struct FolderTally {
    int64_t expected = 0;  // items this pass meant to be there: queued, failed on their way, or found there
    int64_t imported = 0;  // confirmed by the server during this pass
    // Excused by the progress log: an earlier run's item, or an empty contact it recorded (which is
    // never sent), so the pass cannot count them among the folder's items.
    int64_t earlier = 0;
};

// The item a problem concerns, as a report names it.
struct ItemContext {
    std::string folder;
    std::string subject;
    std::string date;       // as the log shows it; empty when the item has none
    std::string searchKey;  // hexadecimal
    bool Known() const { return !folder.empty() || !subject.empty() || !searchKey.empty(); }
};

class ImportStatistics {
  public:
    FileTimeTicks startTime = 0;
    FileTimeTicks endTime = 0;
    FileTimeTicks quickestBatch = 0;  // 0: none yet
    FileTimeTicks slowestBatch = 0;
    int32_t smallestBatchBytes = 0;  // 0: none yet
    int32_t largestBatchBytes = 0;
    int32_t smallestBatchItems = 0;  // 0: none yet
    int32_t largestBatchItems = 0;
    int32_t itemsInCurrentBatch = 0;
    int64_t totalBytes = 0;
    int32_t itemsAttempted = 0;
    int32_t batches = 0;
    int32_t itemsSkipped = 0;
    // Items not imported because of their kind, by message class family ("IPM.StickyNote").
    std::map<std::string, int64_t> itemsLeftOut;
    // Items the progress log excused before they were opened: their kind is not known.
    int64_t previouslyImported = 0;
    std::array<KindCounts, kCountedKinds> byKind{};
    std::map<int64_t, FolderTally> byFolder;  // by server folder id

    // The item being handled, so that a report can tell which item an error or warning concerns;
    // empty between items.
    ItemContext currentItem;

    KindCounts& Of(CountedKind kind) { return byKind[static_cast<size_t>(kind)]; }
    // Counts an item of this pass that is meant to be in server folder `folderId`.
    void Expect(int64_t folderId) { byFolder[folderId].expected += 1; }
    const KindCounts& Of(CountedKind kind) const { return byKind[static_cast<size_t>(kind)]; }

    // Counts one executed batch of `items` requests and `bytes` MIME bytes that took `elapsed`.
    void RecordBatch(FileTimeTicks elapsed, int32_t bytes, int32_t items);
};

// "IPM.Activity 1, IPM.StickyNote 3"; empty when nothing was left out.
std::string LeftOutText(const ImportStatistics& stats);

// One line per kind of item met: "mail: 12 seen, 10 imported, 1 skipped, 1 failed"; empty when the
// pass met no item.
std::vector<std::string> KindCountLines(const ImportStatistics& stats);

// The adder's block, ending at stats.endTime. An empty source or destination name leaves its line out.
void LogItemPassStatistics(const ImportStatistics& stats, const std::string& sourceName,
                           const std::string& destinationName);

// The job's overall block: the counters of `stats` up to `now`, with the errors and warnings of every
// attempt from `problems`.
void LogOverallStatistics(const ImportStatistics& stats, const std::vector<ProblemRecord>& problems,
                          FileTimeTicks now);

}  // namespace Tarvik::Import
