#pragma once
// What the caller asks of the source side: which items a folder's item table yields, where
// progress and warnings go, when to stop, where unprocessable items are kept and who judges an
// item whose handler failed.

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

#include "runtime/ImportProgress.h"

namespace Tarvik::MAPI {

// The kinds of items, the start date and the download state an item table is narrowed to.
struct ItemSelection {
    bool mails = true;
    bool contacts = true;
    bool tasks = true;
    bool calendar = true;
    bool dateFilterEnabled = false;
    uint64_t startDate = 0;  // FILETIME, UTC
    bool skipPartialMessages = false;
    uint32_t partialDownloadPropTag = 0;  // the store's tag of the marker (Store::PartialDownloadTag)
};

// The caller's judgement of an item whose handler threw. The scanner reports the source side's
// own failures (HRException, processor faults) itself; everything else comes here.
class IItemFailurePolicy {
  public:
    enum class Verdict {
        Counted,        // reported by the policy; counts as one failed item
        Unprocessable,  // not the caller's: reported as an item that could not be processed, kept
    };

    virtual ~IItemFailurePolicy() = default;
    // Called while `error` (the current exception) is being handled. Throws to end the scan.
    virtual Verdict OnItemFailed(const std::exception_ptr& error) = 0;
    // `failures` items of this scan failed so far; throws what ends the scan when that is too many.
    virtual void CheckFailures(int32_t failures) = 0;
};

struct ScanOptions {
    ItemSelection selection;
    IImportProgress* progress = nullptr;        // not owned; nothing: silent
    const std::atomic<bool>* cancel = nullptr;  // set when the user cancels; nothing: never
    // Items that could not be processed are kept here as .msg files; empty: not kept.
    std::string failedItemDirectory;
    IItemFailurePolicy* failures = nullptr;  // not owned; nothing: every failure is unprocessable, no limit
};

}  // namespace Tarvik::MAPI
