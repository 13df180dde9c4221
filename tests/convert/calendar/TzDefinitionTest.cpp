// TZDEFINITION (PidLidAppointmentTimeZoneDefinition*): the key name and the rules year by year.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <tuple>

#include "base/Error.h"
#include "base/Utf8.h"
#include "convert/calendar/TzDefinition.h"
#include "tests/support/TestSupport.h"

namespace Tarvik::Mail {
namespace {

using TestSupport::LittleEndian;

// A TZRULE: {month, week, weekday, hour} of the change to standard and to daylight time.
std::string Rule(int year, int flags, int bias, std::array<int, 4> standard, std::array<int, 4> daylight) {
    // r is {month, week, weekday, hour}, but the eight 16-bit fields are written as {0, month,
    // weekday, week, hour, 0, 0, 0}, so r[2] comes before r[1].
    auto time = [](std::array<int, 4> r) { return LittleEndian({0, r[0], r[2], r[1], r[3], 0, 0, 0}, 2); };
    // Version bytes, three 16-bit fields including flags and year, 14 zero bytes, then bias and
    // two more 32-bit values and the two change times. That is 2 + 6 + 14 + 12 + 16 + 16 = 66
    // bytes per rule.
    return "\x02\x01" + LittleEndian({0x3E, flags, year}, 2) + std::string(14, '\0') +
           LittleEndian({bias, 0, -60}, 4) + time(standard) + time(daylight);
}

std::string Definition(const std::string& key, const std::vector<std::string>& rules) {
    // The header holds a 16-bit field, the key length in UTF-16 units, the UTF-16LE key, then the
    // rule count.
    std::string header = LittleEndian({0x0002, static_cast<int>(Utf8::ToUtf16(key).size())}, 2) +
                         Utf8::ToUtf16LE(key) + LittleEndian({static_cast<int>(rules.size())}, 2);
    // The header is preceded by the version bytes and its own byte size.
    std::string out = "\x02\x01" + LittleEndian({static_cast<int>(header.size())}, 2) + header;
    for (const std::string& r : rules) {
        out += r;
    }
    return out;
}

std::string Eastern() {
    // Two rules: 2006 with flags 0, and 2007 with flags 2, which the test below reads as the
    // effective one.
    return Definition("Eastern Standard Time", {Rule(2006, 0, 300, {10, 5, 0, 2}, {4, 1, 0, 2}),
                                                Rule(2007, 2, 300, {11, 1, 0, 2}, {3, 2, 0, 2})});
}

TEST(TzDefinition, ReadsTheRulesYearByYear) {
    TzDefinition d = ReadTzDefinition(Eastern());
    EXPECT_EQ(d.keyName, "Eastern Standard Time");
    ASSERT_EQ(d.rules.size(), 2u);
    EXPECT_FALSE(d.rules[0].effective);
    EXPECT_TRUE(d.rules[1].effective);

    TzInfo old = d.ForYear(2006);
    EXPECT_EQ(old.id, "Eastern Standard Time");
    EXPECT_EQ(old.stdOffset, -300);
    EXPECT_EQ(old.dstOffset, -240);
    EXPECT_EQ(std::tie(old.dstMonth, old.dstWeek, old.stdMonth, old.stdWeek), std::tuple(4, 1, 10, 5));
    TzInfo now = d.ForYear(2024);
    EXPECT_EQ(std::tie(now.dstMonth, now.dstWeek, now.stdMonth, now.stdWeek), std::tuple(3, 2, 11, 1));
    EXPECT_EQ(d.ForYear(1990).dstMonth, 4);  // before the first rule: the first rule
}

TEST(TzDefinition, RejectsDamagedDefinitions) {
    std::string wrongRuleVersion = Eastern();
    // Each rule is 66 bytes, so size - 66 is the first version byte of the last rule.
    wrongRuleVersion[wrongRuleVersion.size() - 66] = 0x03;
    const std::pair<const char*, std::string> cases[] = {
        {"not version 2.1", "\x01\x01" + Eastern().substr(2)},
        {"a TZRULE at offset", wrongRuleVersion},
        {"cRules 0", Definition("X", {})},
        {"not ascending", Definition("X", {Rule(2007, 0, 0, {}, {}), Rule(2007, 2, 0, {}, {})})},
        {"does not hold a key name", Eastern().replace(2, 2, LittleEndian({9}, 2))},
    };
    for (const auto& [message, bytes] : cases) {
        try {
            ReadTzDefinition(bytes);
            ADD_FAILURE() << message << ": no error";
        } catch (const tvk::Error& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(message));
        }
    }
    std::string whole = Eastern();
    // Every proper prefix, from empty upward, must throw rather than read past the end.
    for (size_t length = 0; length < whole.size(); ++length) {
        EXPECT_THROW(ReadTzDefinition(whole.substr(0, length)), tvk::Error) << length;
    }
}

}  // namespace
}  // namespace Tarvik::Mail
