#pragma once
// The time zone of a described appointment: a Windows-style rule set, by the name of one of a few
// well-known zones or spelled out, and the records Outlook stores it in.

#include <string>

#include <nlohmann/json.hpp>

#include "convert/calendar/WindowsZone.h"

namespace pstgen {

struct DescribedZone {
    std::string keyName;      // "W. Europe Standard Time"
    std::string description;  // PidLidTimeZoneDescription, "(UTC+01:00) Amsterdam, Berlin, ..."
    Tarvik::Mail::WindowsZone rules;
};

// "W. Europe Standard Time", "Eastern Standard Time", "GMT Standard Time", "AUS Eastern Standard Time",
// "India Standard Time", "UTC", or {"name", "description", "bias", "standard_bias", "daylight_bias",
// "standard": {"month", "week", "weekday", "hour", "minute"}, "daylight": {...}} with biases in
// minutes west of UTC as Windows counts them. Throws pst::Error for an unknown name or bad rules.
DescribedZone ParseZone(const nlohmann::json& zone);

// PidLidTimeZoneStruct: the 48-byte TZREG record.
std::string TimeZoneStruct(const Tarvik::Mail::WindowsZone& rules);
// A TZDEFINITION holding the zone's rules as its one effective rule.
std::string TimeZoneDefinition(const DescribedZone& zone);

}  // namespace pstgen
