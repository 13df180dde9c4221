#include "mapi/objectmodel/RecurrenceInstances.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fmt/format.h>

#include "mapi/objectmodel/RecurrenceBlobError.h"

namespace Tarvik::Mapi {

namespace {

using namespace std::chrono;

constexpr sys_days kEpoch1601 = sys_days{year{1601} / January / 1};
constexpr uint32_t kLastWeekOfMonth = 5;
constexpr int64_t kLastBlobDay = UINT32_MAX / kMinutesPerDay;

sys_days ToDay(BlobMinutes minutes) { return kEpoch1601 + days{minutes / kMinutesPerDay}; }

bool IsInMask(uint32_t dayOfWeekMask, sys_days day) {
    return (dayOfWeekMask >> weekday{day}.c_encoding() & 1) != 0;
}

// Collects dates in order and says when the series is over.
class Collector {
  public:
    Collector(const RecurrencePattern& p, size_t limit) : pattern_(p), limit_(limit) {}

    // False once the series has ended; `day` is taken only when it belongs to it.
    bool Offer(sys_days day) {
        if (IsOver(day)) {
            return false;
        }
        dates_.push_back(static_cast<BlobMinutes>((day - kEpoch1601).count() * kMinutesPerDay));
        return true;
    }
    bool IsOver(sys_days day) const {
        int64_t index = (day - kEpoch1601).count();
        return dates_.size() >= limit_ || index > kLastBlobDay ||
               (pattern_.endType == EndType::AfterOccurrences && dates_.size() >= pattern_.occurrenceCount) ||
               (pattern_.endType == EndType::AfterDate && day > ToDay(pattern_.endDate));
    }
    std::vector<BlobMinutes> Take() { return std::move(dates_); }

  private:
    const RecurrencePattern& pattern_;
    size_t limit_;
    std::vector<BlobMinutes> dates_;
};

void ExpandDays(const RecurrencePattern& p, Collector& out) {
    days step{p.period / kMinutesPerDay};
    for (sys_days day = ToDay(p.startDate); out.Offer(day); day += step) {
    }
}

void ExpandWeeks(const RecurrencePattern& p, Collector& out) {
    sys_days start = ToDay(p.startDate);
    unsigned offset = (weekday{start}.c_encoding() + 7 - p.firstDayOfWeek) % 7;
    for (sys_days week = start - days{offset};; week += weeks{p.period}) {
        for (int i = 0; i < 7; ++i) {
            sys_days day = week + days{i};
            if (day >= start && IsInMask(p.dayOfWeekMask, day) && !out.Offer(day)) {
                return;
            }
        }
    }
}

// The n-th day of the month whose weekday is in the mask, the last such day for week 5 (every
// weekday comes at least four times a month, so weeks 1-4 always exist).
sys_days NthMaskedDay(year_month month, uint32_t mask, uint32_t nth) {
    std::vector<sys_days> matching;
    for (sys_days day{month / 1}; day <= sys_days{month / std::chrono::last}; day += days{1}) {
        if (IsInMask(mask, day)) {
            matching.push_back(day);
        }
    }
    return nth >= kLastWeekOfMonth || nth > matching.size() ? matching.back() : matching[nth - 1];
}

sys_days DayInMonth(const RecurrencePattern& p, year_month month) {
    switch (p.patternType) {
        case PatternType::MonthEnd:
            return sys_days{month / std::chrono::last};
        case PatternType::MonthNth:
            return NthMaskedDay(month, p.dayOfWeekMask, p.nthWeek);
        default: {
            unsigned lastDay = static_cast<unsigned>(year_month_day_last{month / std::chrono::last}.day());
            return sys_days{month / day{std::min(p.dayOfMonth, lastDay)}};
        }
    }
}

// Months are counted as plain numbers: a period of billions of months must end the series at the
// last date a blob can hold, not wrap the calendar's year around.
void ExpandMonths(const RecurrencePattern& p, Collector& out) {
    sys_days start = ToDay(p.startDate);
    year_month_day first{start};
    const int64_t lastMonth = static_cast<int>(year_month_day{ToDay(UINT32_MAX)}.year()) * int64_t{12} + 11;
    for (int64_t index = static_cast<int>(first.year()) * int64_t{12} + static_cast<unsigned>(first.month()) - 1;
         index <= lastMonth; index += p.period) {
        year_month month{year{static_cast<int>(index / 12)}, std::chrono::month{static_cast<unsigned>(index % 12 + 1)}};
        sys_days day = DayInMonth(p, month);
        if (day >= start && !out.Offer(day)) {
            return;
        }
    }
}

}  // namespace

std::vector<BlobMinutes> OccurrenceDates(const RecurrencePattern& p, size_t limit) {
    if (IsHijriPattern(p.patternType) || !IsGregorianCalendar(p.calendarType)) {
        throw RecurrenceBlobError(fmt::format("occurrences of a {} calendar pattern ({}) are not computed",
                                              CalendarTypeName(p.calendarType), PatternTypeName(p.patternType)));
    }
    // A pattern that does not move on would never end; the blob reader never yields one.
    if (p.period == 0 || ((p.patternType == PatternType::Week || p.patternType == PatternType::MonthNth) &&
                            (p.dayOfWeekMask & 0x7F) == 0)) {
        throw RecurrenceBlobError("the pattern has no period or no days of the week");
    }
    Collector out(p, limit);
    switch (p.patternType) {
        case PatternType::Day:
            ExpandDays(p, out);
            break;
        case PatternType::Week:
            ExpandWeeks(p, out);
            break;
        default:
            ExpandMonths(p, out);
            break;
    }
    return out.Take();
}

}  // namespace Tarvik::Mapi
