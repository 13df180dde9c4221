#pragma once
// What the descriptions of calendar items share: a local date-time of the item's zone or a UTC one,
// converted both ways with the zone's rules; blob minutes; named properties by set and id; values
// chosen by name.

#include <cstdint>
#include <initializer_list>
#include <string>

#include <nlohmann/json.hpp>

#include "convert/calendar/WindowsZone.h"
#include "mapi/objectmodel/RecurrencePattern.h"
#include "pst/PstWriter.h"

namespace pstgen {

struct DescribedTime {
    Tarvik::Mail::LocalSeconds local = 0;  // wall-clock time of the item's zone
    Tarvik::Mail::UtcSeconds utc = 0;
};

// "2024-03-04T09:00" is a time of `zone`; "2024-03-04T08:00Z" (or with an offset) an instant.
// Throws pst::Error naming the text when it is no date.
DescribedTime ParseDescribedTime(const std::string& text, const Tarvik::Mail::WindowsZone& zone);
DescribedTime FromLocal(Tarvik::Mail::LocalSeconds local, const Tarvik::Mail::WindowsZone& zone);

Tarvik::Mapi::BlobMinutes ToBlobMinutes(Tarvik::Mail::LocalSeconds local);
Tarvik::Mail::LocalSeconds FromBlobMinutes(Tarvik::Mapi::BlobMinutes minutes);
// "2024-03-11" as the midnight of that day.
Tarvik::Mapi::BlobMinutes ParseDay(const std::string& text);

// Sets the property `id` of the named set ("PSETID_Appointment") to `value` (replacing what the list
// holds of it), registered with the writer.
void PutNamed(pst::PstWriter& writer, pst::PropertyList& list, const char* set, uint32_t id,
              pst::Value value);

// The position of `value`, a name, among `names` ("busy" is 2 of free, tentative, busy, ...). Throws
// pst::Error naming `what` and the value otherwise.
int32_t IndexOfName(const nlohmann::json& value, std::initializer_list<const char*> names, const char* what);

}  // namespace pstgen
