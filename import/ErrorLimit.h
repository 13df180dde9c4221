#pragma once
// The job's item error limit was reached, by the scan or by a batch: the job ends at once, without
// another attempt.

#include <string>
#include <utility>

#include "tarvik/TarvikException.h"

namespace Tarvik::Import {

class ErrorLimitReached : public Tarvik::TarvikException {
  public:
    static constexpr const char* kCode = "error_threshold_reached";

    explicit ErrorLimitReached(std::string message) : TarvikException(std::move(message), kCode) {}
};

}  // namespace Tarvik::Import
