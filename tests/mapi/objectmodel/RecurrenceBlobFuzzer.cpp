// Feeds arbitrary bytes to the recurrence blob readers: they must return a pattern or throw
// RecurrenceBlobError, and what they return must hold no more instances than the blob had room for.
// A pattern that reads is expanded: the occurrences must come in ascending order, within the limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "mapi/objectmodel/AppointmentRecurrencePattern.h"
#include "mapi/objectmodel/RecurrenceBlobError.h"
#include "mapi/objectmodel/RecurrenceInstances.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view blob(reinterpret_cast<const char*>(data), size);
    try {
        Tarvik::Mapi::AppointmentRecurrencePattern a = Tarvik::Mapi::ReadAppointmentRecurrencePattern(blob);
        if ((a.pattern.deletedInstanceDates.size() + a.pattern.modifiedInstanceDates.size()) * 4 > size) {
            abort();
        }
        constexpr size_t kLimit = 500;
        std::vector<Tarvik::Mapi::BlobMinutes> dates = Tarvik::Mapi::OccurrenceDates(a.pattern, kLimit);
        if (dates.size() > kLimit || std::adjacent_find(dates.begin(), dates.end(), std::greater_equal<>()) != dates.end()) {
            abort();
        }
    } catch (const Tarvik::Mapi::RecurrenceBlobError&) {
    }
    try {
        Tarvik::Mapi::ReadRecurrencePattern(blob);
    } catch (const Tarvik::Mapi::RecurrenceBlobError&) {
    }
    return 0;
}
