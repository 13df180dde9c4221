/*
 * Turns the description's date texts into a pair of values: the item zone's wall-clock seconds and
 * the UTC instant. It also converts wall-clock seconds to and from the 32-bit minute counts that
 * recurrence blobs hold, counted from 1601-01-01. ParseIsoTime does the text parsing and
 * WindowsZone supplies both conversion directions. Two helpers store named properties in a list
 * and map a name to its position.
 */
#include "tools/CalendarTimes.h"

#include "base/FileTime.h"
#include "pst/Error.h"
#include "tools/Description.h"
#include "tools/PropertyNames.h"

namespace pstgen {

using namespace Tarvik::Mail;
using Tarvik::Mapi::BlobMinutes;

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kSeconds1601To1970 = 11644473600;

// Only a 'Z', '+' or '-' after the 'T' counts, so the hyphens of the date never do; a bare
// "2024-03-04" has no suffix.
bool HasZoneSuffix(const std::string& text) {
    size_t time = text.find('T');
    return time != std::string::npos && text.find_first_of("Z+-", time) != std::string::npos;
}

}  // namespace

DescribedTime FromLocal(LocalSeconds local, const WindowsZone& zone) {
    return {local, ZoneLocalToUtc(zone, local)};
}

DescribedTime ParseDescribedTime(const std::string& text, const WindowsZone& zone) {
    // Without a suffix the text reads as UTC: that is its wall-clock reading.
    int64_t seconds = FileTime::ToUnixSeconds(ParseIsoTime(text));
    if (!HasZoneSuffix(text)) {
        return FromLocal(seconds, zone);
    }
    return {UtcToZoneLocal(zone, seconds).local, seconds};
}

// Example: local 0 (1970-01-01 00:00) gives 11644473600 / 60 = 194074560 minutes; anything before
// 1601 or past the 32-bit range throws.
BlobMinutes ToBlobMinutes(LocalSeconds local) {
    int64_t minutes = (local + kSeconds1601To1970) / 60;
    if (minutes < 0 || minutes > UINT32_MAX) {
        throw pst::Error("description: a calendar date is outside the years a recurrence blob can hold");
    }
    return static_cast<BlobMinutes>(minutes);
}

LocalSeconds FromBlobMinutes(BlobMinutes minutes) {
    return int64_t{minutes} * 60 - kSeconds1601To1970;
}

BlobMinutes ParseDay(const std::string& text) {
    BlobMinutes minutes = ToBlobMinutes(FileTime::ToUnixSeconds(ParseIsoTime(text)));
    // Rejects any reading off midnight, so "2024-03-11T10:00" fails while "2024-03-11" passes.
    if (minutes % Tarvik::Mapi::kMinutesPerDay != 0) {
        throw pst::Error("description: " + text + " is a time, a day is wanted");
    }
    return minutes;
}

void PutNamed(pst::PstWriter& writer, pst::PropertyList& list, const char* set, uint32_t id,
              pst::Value value) {
    uint16_t propId = writer.NamedId(PropertySet(set), id);
    // Entries with the same id but another type are removed too, so the list ends with a single
    // entry for the property.
    std::erase_if(list, [&](const auto& entry) { return pst::TagId(entry.first) == propId; });
    list.emplace_back(pst::MakeTag(propId, value.Type()), std::move(value));
}

int32_t IndexOfName(const nlohmann::json& value, std::initializer_list<const char*> names, const char* what) {
    int32_t index = 0;
    for (const char* name : names) {
        if (value == name) {
            return index;
        }
        ++index;
    }
    throw pst::Error(std::string("description: unknown ") + what + " " + value.dump());
}

}  // namespace pstgen
