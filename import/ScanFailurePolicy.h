#pragma once
// How the import judges an item whose handler failed during the scan: transport errors and server
// faults are reported as warnings and counted; the standard family is left to the scanner (a fault
// of the converters); anything else ends the scan. The scan ends with ErrorLimitReached when a
// batch reached the limit or the failures reach the job's errorThreshold (0: no limit).

#include <cstdint>

#include "mapi/ScanOptions.h"
#include "runtime/ImportProgress.h"

namespace Tarvik::Import {

class ScanFailurePolicy final : public Tarvik::MAPI::IItemFailurePolicy {
  public:
    ScanFailurePolicy(int32_t errorThreshold, IImportProgress& progress)
        : errorThreshold_(errorThreshold), progress_(progress) {}

    Verdict OnItemFailed(const std::exception_ptr& error) override;
    void CheckFailures(int32_t failures) override;

  private:
    [[noreturn]] static void LimitReached();

    int32_t errorThreshold_;
    IImportProgress& progress_;
};

}  // namespace Tarvik::Import
