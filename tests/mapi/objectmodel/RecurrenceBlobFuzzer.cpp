// Feeds arbitrary bytes to the recurrence blob readers: they must return a pattern or throw
// RecurrenceBlobError, and what they return must hold no more instances than the blob had room for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mapi/objectmodel/AppointmentRecurrencePattern.h"
#include "mapi/objectmodel/RecurrenceBlobError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view blob(reinterpret_cast<const char*>(data), size);
    try {
        Tarvik::Mapi::AppointmentRecurrencePattern a = Tarvik::Mapi::ReadAppointmentRecurrencePattern(blob);
        if ((a.pattern.deletedInstanceDates.size() + a.pattern.modifiedInstanceDates.size()) * 4 > size) {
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
