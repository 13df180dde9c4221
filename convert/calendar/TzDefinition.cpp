/*
 * Parses a time zone definition blob into a TzDefinition and picks the rule for a year.
 * ReadTzDefinition checks the header version and size, reads the UTF-16LE key name and the rule
 * count, then reads each fixed 66-byte rule through ReadRule. ReadRule takes the rule's flags and
 * year and passes its bias part to ReadZoneRecord. Every malformed case ends in Damaged, which
 * throws. ForYear then scans the parsed rules and relies on the parser having enforced ascending
 * years and at least one rule.
 */
#include "convert/calendar/TzDefinition.h"

#include <fmt/format.h>

#include "base/Error.h"
#include "base/Utf8.h"

namespace Tarvik::Mail {

namespace {

constexpr uint8_t kMajorVersion = 0x02;
constexpr uint8_t kMinorVersion = 0x01;
constexpr uint16_t kEffectiveFlag = 0x0002;
constexpr size_t kRuleSize = 66;
// Inside a TZRULE: versions, reserved, flags, year, 14 unused bytes, then the three biases.
constexpr size_t kRuleFlagsAt = 4;
constexpr size_t kRuleYearAt = 6;
constexpr size_t kRuleBiasAt = 22;
constexpr size_t kRuleStandardDateAt = 12;  // after the biases
constexpr size_t kRuleDaylightDateAt = 28;
constexpr size_t kMaxRules = 1024;

[[noreturn]] void Damaged(const std::string& what) {
    throw tvk::Error(tvk::ErrorKind::Source, "damaged time zone definition: " + what);
}

// This little-endian 16-bit read throws instead of reading past the end; at + 2 equal to the size
// is still allowed.
uint16_t CheckedU16(std::string_view b, size_t at) {
    if (at + 2 > b.size()) {
        Damaged(fmt::format("it ends at {} bytes, inside a field at offset {}", b.size(), at));
    }
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

void CheckVersion(std::string_view b, size_t at, const char* what) {
    if (b.size() < at + 2 || static_cast<uint8_t>(b[at]) != kMajorVersion ||
        static_cast<uint8_t>(b[at + 1]) != kMinorVersion) {
        Damaged(fmt::format("{} at offset {} is not version 2.1", what, at));
    }
}

TzDefinitionRule ReadRule(std::string_view rule) {
    TzDefinitionRule r;
    r.effective = (CheckedU16(rule, kRuleFlagsAt) & kEffectiveFlag) != 0;
    r.year = CheckedU16(rule, kRuleYearAt);
    // The record handed on is the 44 bytes from the biases to the rule's end, and the date offsets
    // are relative to it. The standard date therefore sits at byte 34 of the rule and the daylight
    // date at byte 50, which ends exactly at 66.
    r.zone = ReadZoneRecord(rule.substr(kRuleBiasAt), kRuleStandardDateAt, kRuleDaylightDateAt);
    return r;
}

}  // namespace

TzDefinition ReadTzDefinition(std::string_view b) {
    CheckVersion(b, 0, "the definition");
    size_t rulesAt = 4 + size_t{CheckedU16(b, 2)};
    size_t keyCharacters = CheckedU16(b, 6);
    // The rules start right after the key name and the count word. A key of 23 characters puts
    // them at 8 + 46 + 2 = 56, which holds only if cbHeader is 52; the count is then read just
    // before them.
    if (8 + keyCharacters * 2 + 2 != rulesAt) {
        Damaged(fmt::format("cbHeader {} does not hold a key name of {} characters", rulesAt - 4, keyCharacters));
    }
    TzDefinition d;
    d.keyName = Utf8::FromUtf16LE(b.substr(8, keyCharacters * 2));
    size_t count = CheckedU16(b, rulesAt - 2);
    // At least one rule is required, so ForYear can take rules.front(). Two rules starting at
    // offset 56 need at least 56 + 132 = 188 bytes.
    if (count == 0 || count > kMaxRules || rulesAt + count * kRuleSize > b.size()) {
        Damaged(fmt::format("cRules {} does not fit in {} bytes", count, b.size()));
    }
    for (size_t i = 0; i < count; ++i) {
        size_t at = rulesAt + i * kRuleSize;
        CheckVersion(b, at, "a TZRULE");
        d.rules.push_back(ReadRule(b.substr(at, kRuleSize)));
        // Years must rise strictly, so a duplicate year is rejected too.
        if (i > 0 && d.rules[i].year <= d.rules[i - 1].year) {
            Damaged(fmt::format("TZRULE years are not ascending at rule {}", i));
        }
    }
    return d;
}

TzInfo TzDefinition::ForYear(int year) const {
    // Starting from the first rule gives a year before all rules a rule too. The scan keeps the
    // last rule whose year is not after `year`: with rules for 2006 and 2007, 2010 picks 2007 and
    // 2000 picks 2006.
    const TzDefinitionRule* chosen = &rules.front();
    for (const TzDefinitionRule& r : rules) {
        if (r.year <= year) {
            chosen = &r;
        }
    }
    TzInfo z = chosen->zone;
    z.id = keyName;
    return z;
}

}  // namespace Tarvik::Mail
