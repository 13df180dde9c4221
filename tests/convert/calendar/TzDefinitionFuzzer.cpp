// Feeds arbitrary bytes to the TZDEFINITION and PidLidTimeZoneStruct readers: they must return a
// zone or throw tvk::Error, and a zone whose rules are valid must convert both ways without fault
// (odd zones need not round-trip: their offsets may overlap).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/Error.h"
#include "convert/calendar/TzDefinition.h"
#include "convert/calendar/WindowsZone.h"

namespace {

void CheckRoundTrip(const Tarvik::Mail::TzInfo& zone) {
    Tarvik::Mail::WindowsZone w = Tarvik::Mail::ToWindowsZone(zone);
    if (!Tarvik::Mail::HasValidRules(w)) {
        return;
    }
    for (int64_t utc : {int64_t{0}, int64_t{1711846800}, int64_t{1729990800}, int64_t{4102444800}}) {
        Tarvik::Mail::ZoneLocalTime local = Tarvik::Mail::UtcToZoneLocal(w, utc);
        (void)Tarvik::Mail::ZoneLocalToUtc(w, local.local, local.fold);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        Tarvik::Mail::TzDefinition definition = Tarvik::Mail::ReadTzDefinition(bytes);
        if (definition.rules.empty()) {
            abort();
        }
        CheckRoundTrip(definition.ForYear(2024));
    } catch (const tvk::Error&) {
    }
    try {
        CheckRoundTrip(Tarvik::Mail::ReadTzInfo(bytes, ""));
    } catch (const tvk::Error&) {
    }
    return 0;
}
