#pragma once
// The TZDEFINITION structure of MS-OXOCAL (2.2.1.41.1): the value of
// PidLidAppointmentTimeZoneDefinitionStartDisplay, ...EndDisplay and ...Recur. A zone's name and its
// rules year by year, each a TZRULE with the bias and transition rules that took effect that year.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/calendar/TzInfo.h"

namespace Tarvik::Mail {

struct TzDefinitionRule {
    int year = 0;          // the rule holds from this year on
    bool effective = false;  // TZRULE_FLAG_EFFECTIVE_TZREG: the rule Outlook treats as the zone's own
    TzInfo zone;           // id empty
};

struct TzDefinition {
    std::string keyName;  // the Windows zone key, "W. Europe Standard Time"
    std::vector<TzDefinitionRule> rules;  // ascending years

    // The zone (id = keyName) by the rule in force in `year`: the last one starting in or before it,
    // the first one for earlier years.
    TzInfo ForYear(int year) const;
};

// Throws tvk::Error (kind Source) naming the fault: wrong versions, no rules, rules past the end,
// years not ascending.
TzDefinition ReadTzDefinition(std::string_view bytes);

}  // namespace Tarvik::Mail
