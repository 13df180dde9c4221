#pragma once
// Sets the process's zone (TZ) for the life of the object and puts the old one back afterwards.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace Tarvik::Mail::Testing {

class ScopedTz {
  public:
    explicit ScopedTz(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTz() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

  private:
    std::optional<std::string> old_;
};

}  // namespace Tarvik::Mail::Testing
