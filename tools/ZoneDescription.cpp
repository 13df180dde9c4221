/*
 * Builds time zone rule sets for described appointments and writes them as binary records.
 * ParseZone takes either a built-in zone's name, looked up by exact key name, or a JSON object of
 * biases and two transition rules. In both cases it checks the result with HasValidRules.
 * TimeZoneStruct and TimeZoneDefinition then serialise the rules through BlobWriter. Both share
 * WriteBiases and WriteRuleTime, so biases and rules have the same layout in each record.
 */
#include "tools/ZoneDescription.h"

#include "pst/Error.h"
#include "tools/BlobWriter.h"

namespace pstgen {

using nlohmann::json;
using Tarvik::Mail::RuleTime;
using Tarvik::Mail::WindowsZone;

namespace {

constexpr uint16_t kTzDefinitionVersion = 0x0102;  // major 2, minor 1
constexpr uint16_t kValidKeyName = 0x0002;
constexpr uint16_t kEffectiveRule = 0x0002;
// 62 bytes follow the size field of the rule: flags 2, year 2, start 14, biases 12, and the two
// rules 16 each.
constexpr uint16_t kTzRuleSize = 0x003E;

struct KnownZone {
    const char* keyName;
    const char* description;
    WindowsZone rules;
};

// Their rules as Windows has them today.
const KnownZone kKnownZones[] = {
    {"W. Europe Standard Time",
     "(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna",
     {-60, 0, -60, {10, 0, 5, 3, 0, 0}, {3, 0, 5, 2, 0, 0}}},
    {"Eastern Standard Time",
     "(UTC-05:00) Eastern Time (US & Canada)",
     {300, 0, -60, {11, 0, 1, 2, 0, 0}, {3, 0, 2, 2, 0, 0}}},
    {"GMT Standard Time",
     "(UTC+00:00) Dublin, Edinburgh, Lisbon, London",
     {0, 0, -60, {10, 0, 5, 2, 0, 0}, {3, 0, 5, 1, 0, 0}}},
    {"AUS Eastern Standard Time",
     "(UTC+10:00) Canberra, Melbourne, Sydney",
     {-600, 0, -60, {4, 0, 1, 3, 0, 0}, {10, 0, 1, 2, 0, 0}}},
    {"India Standard Time", "(UTC+05:30) Chennai, Kolkata, Mumbai, New Delhi", {-330, 0, 0, {}, {}}},
    {"UTC", "(UTC) Coordinated Universal Time", {0, 0, 0, {}, {}}},
};

// A missing or non-object rule gives the same all-zero rule that the built-in zones without
// daylight saving use. The seconds are always 0.
RuleTime ParseRule(const json& rule) {
    if (!rule.is_object()) {
        return {};
    }
    return {rule.value("month", 0), rule.value("weekday", 0), rule.value("week", 0),
            rule.value("hour", 0),  rule.value("minute", 0),  0};
}

DescribedZone ParseRuleSet(const json& z) {
    DescribedZone zone;
    // The name defaults to "Custom Standard Time", and the description defaults to the name.
    zone.keyName = z.value("name", std::string("Custom Standard Time"));
    zone.description = z.value("description", zone.keyName);
    zone.rules.bias = z.value("bias", 0);
    zone.rules.standardBias = z.value("standard_bias", 0);
    zone.rules.daylightBias = z.value("daylight_bias", 0);
    // A missing key yields a JSON null, which ParseRule turns into the empty rule.
    zone.rules.standardDate = ParseRule(z.value("standard", json()));
    zone.rules.daylightDate = ParseRule(z.value("daylight", json()));
    return zone;
}

// 16 bytes in SYSTEMTIME order: year 0, month, day of week, day, hour, minute, second,
// milliseconds 0. The JSON "week" lands in the day field, which for a transition rule holds the
// week of the month.
void WriteRuleTime(BlobWriter& out, const RuleTime& t) {
    out.U16(0).U16(t.month).U16(t.dayOfWeek).U16(t.day).U16(t.hour).U16(t.minute).U16(t.second).U16(0);
}

// The signed biases are written as their 32-bit two's-complement patterns, so -60 becomes
// 0xFFFFFFC4.
void WriteBiases(BlobWriter& out, const WindowsZone& z) {
    out.U32(static_cast<uint32_t>(z.bias))
        .U32(static_cast<uint32_t>(z.standardBias))
        .U32(static_cast<uint32_t>(z.daylightBias));
}

}  // namespace

DescribedZone ParseZone(const json& z) {
    DescribedZone zone;
    if (z.is_string()) {
        const std::string name = z.get<std::string>();
        const KnownZone* known = nullptr;
        // The comparison is exact and case-sensitive. The loop keeps the last match, and the key
        // names in the table differ, so at most one matches.
        for (const KnownZone& k : kKnownZones) {
            known = name == k.keyName ? &k : known;
        }
        if (known == nullptr) {
            throw pst::Error("description: unknown zone \"" + name + "\" (spell its rules out instead)");
        }
        zone = {known->keyName, known->description, known->rules};
    } else {
        zone = ParseRuleSet(z);
    }
    // The built-in zones are validated too.
    if (!Tarvik::Mail::HasValidRules(zone.rules)) {
        throw pst::Error("description: the rules of zone \"" + zone.keyName + "\" are not valid");
    }
    return zone;
}

// The layout is 12 bytes of biases, 2 padding, 16 for the standard rule, 2 padding and 16 for the
// daylight rule, 48 bytes in all.
std::string TimeZoneStruct(const WindowsZone& rules) {
    BlobWriter out;
    WriteBiases(out, rules);
    out.U16(0);
    WriteRuleTime(out, rules.standardDate);
    out.U16(0);
    WriteRuleTime(out, rules.daylightDate);
    return out.Bytes();
}

std::string TimeZoneDefinition(const DescribedZone& zone) {
    BlobWriter key;
    key.Wide(zone.keyName);
    BlobWriter out;
    // The header size covers the bytes after the size field up to and including the rule count:
    // flags, the key as BlobWriter::Wide writes it, and the count.
    const uint16_t headerSize = static_cast<uint16_t>(2 + key.Bytes().size() + 2);  // flags, key, rule count
    out.U16(kTzDefinitionVersion).U16(headerSize).U16(kValidKeyName).Raw(key.Bytes()).U16(1);
    // The header of the single rule: version, size, effective-rule flag, and 1601 as the rule's
    // year.
    out.U16(kTzDefinitionVersion).U16(kTzRuleSize).U16(kEffectiveRule).U16(1601);
    out.Raw(std::string(14, '\0'));  // the rule's start as a SYSTEMTIME: unused
    WriteBiases(out, zone.rules);
    WriteRuleTime(out, zone.rules.standardDate);
    WriteRuleTime(out, zone.rules.daylightDate);
    return out.Bytes();
}

}  // namespace pstgen
