/*
 * Turns JSON case descriptions into the appointment, task, option and lookup values the calendar
 * converters take, and prints request XML as an indented outline. Every date goes through Seconds,
 * which reads a wall-clock text at fixed positions. FileTimeOf then treats the result as a UTC
 * instant, and MinutesOf treats it as local minutes since 1601 as recurrence blobs store them.
 * PatternFromJson and ChangeFromJson fill a recurrence and its exceptions, and AppointmentFromJson
 * and TaskFromJson join these with the zone, messages and item fields. The zone must be read
 * before exception messages, because their keys are converted through it.
 */
#include "tests/convert/calendar/CalendarFixture.h"

#include <algorithm>
#include <chrono>
#include <sstream>

#include "base/FileTime.h"
#include "convert/calendar/CalendarTime.h"
#include "convert/calendar/MachineZone.h"

namespace Tarvik::Mail::Testing {

namespace {

using nlohmann::json;
using Tarvik::Mapi::BlobMinutes;

// Minutes from 1601 to 1970. MinutesOf adds this to Unix minutes to get blob minutes.
constexpr int64_t kMinutesTo1970 = FileTime::kUnixEpochSeconds / 60;

// "yyyy-mm-dd[Thh:mm[:ss]][Z]" as seconds since 1970 of that wall-clock time.
int64_t Seconds(const std::string& text) {
    using namespace std::chrono;
    // Fields are read at fixed offsets, so "yyyy-mm-dd" must be zero-padded; sys_days yields days
    // since 1970.
    int y = std::stoi(text.substr(0, 4));
    unsigned mo = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
    unsigned d = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
    int64_t seconds = sys_days{year{y} / month{mo} / day{d}}.time_since_epoch().count() * int64_t{86400};
    // A time is added only from 16 characters on ("yyyy-mm-ddThh:mm"). The 'T' and any 'Z' are
    // never checked, so no zone offset is ever applied: "1970-01-02T01:30" gives 86400 + 5400 =
    // 91800.
    if (text.size() >= 16) {
        seconds += std::stoi(text.substr(11, 2)) * 3600 + std::stoi(text.substr(14, 2)) * 60;
    }
    // Seconds count only when a colon follows the minutes, so "hh:mmZ" (17 characters) adds none.
    if (text.size() >= 19 && text[16] == ':') {
        seconds += std::stoi(text.substr(17, 2));
    }
    return seconds;
}

int64_t FileTimeOf(const std::string& iso) {
    return FileTime::FromUnixSeconds(Seconds(iso));
}

// Integer division drops any seconds; "1970-01-02" gives 1440 + kMinutesTo1970.
BlobMinutes MinutesOf(const std::string& local) {
    return static_cast<BlobMinutes>(Seconds(local) / 60 + kMinutesTo1970);
}

// An absent key gives nullopt; a present key of another JSON type makes get throw.
std::optional<std::string> Text(const json& j, const char* key) {
    return j.contains(key) ? std::optional<std::string>(j[key].get<std::string>()) : std::nullopt;
}

std::optional<int32_t> Number(const json& j, const char* key) {
    return j.contains(key) ? std::optional<int32_t>(j[key].get<int32_t>()) : std::nullopt;
}

// Bit 0 is SU through bit 6 for SA, so ["MO", "WE"] gives 2 | 8 = 10. A repeated day sets the same
// bit again.
uint32_t DayMask(const json& days) {
    static const std::vector<std::string> kDays{"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    uint32_t mask = 0;
    for (const json& day : days) {
        auto at = std::find(kDays.begin(), kDays.end(), day.get<std::string>());
        mask |= 1u << static_cast<unsigned>(at - kDays.begin());
    }
    return mask;
}

TzInfo ZoneOf(const json& j) {
    TzInfo z;
    z.id = j.value("id", "");
    int32_t bias = j.value("bias", 0);
    int32_t daylightBias = j.value("daylightBias", 0);
    // Offsets are negated biases: bias 300 and daylightBias -60 give stdOffset -300 and dstOffset
    // -240.
    z.stdOffset = -bias;
    z.dstOffset = -bias - daylightBias;
    // Both rules are read as [week, weekday, month, hour, minute]. Without "standard", the rule
    // fields keep the TzInfo defaults.
    if (j.contains("standard")) {
        const json& s = j["standard"];
        z.stdWeek = s[0], z.stdWeekday = s[1], z.stdMonth = s[2], z.stdHour = s[3], z.stdMinute = s[4];
        const json& d = j["daylight"];
        z.dstWeek = d[0], z.dstWeekday = d[1], z.dstMonth = d[2], z.dstHour = d[3], z.dstMinute = d[4];
    }
    return z;
}

Tarvik::Mapi::RecurFrequency FrequencyOf(const std::string& name) {
    using F = Tarvik::Mapi::RecurFrequency;
    // Any name other than the first three falls through to Yearly.
    return name == "daily" ? F::Daily : name == "weekly" ? F::Weekly : name == "monthly" ? F::Monthly : F::Yearly;
}

Tarvik::Mapi::PatternType PatternOf(const std::string& name) {
    using P = Tarvik::Mapi::PatternType;
    // Any unrecognised name falls through to MonthEnd.
    return name == "day"        ? P::Day
           : name == "week"     ? P::Week
           : name == "month"    ? P::Month
           : name == "monthNth" ? P::MonthNth
                                : P::MonthEnd;
}

Tarvik::Mapi::RecurrencePattern PatternFromJson(const json& j) {
    Tarvik::Mapi::RecurrencePattern p;
    p.frequency = FrequencyOf(j.at("frequency"));
    p.patternType = PatternOf(j.at("pattern"));
    p.period = j.value("period", 1u);
    p.dayOfWeekMask = DayMask(j.value("days", json::array()));
    p.nthWeek = j.value("nth", 0u);
    p.dayOfMonth = j.value("dayOfMonth", 0u);
    std::string end = j.value("end", "never");
    using E = Tarvik::Mapi::EndType;
    // Only "date" and "count" choose an end; any other text means Never.
    p.endType = end == "date" ? E::AfterDate : end == "count" ? E::AfterOccurrences : E::Never;
    p.occurrenceCount = j.value("count", 0u);
    p.startDate = MinutesOf(j.at("startDate"));
    p.endDate = j.contains("endDate") ? MinutesOf(j["endDate"]) : Tarvik::Mapi::kNoEndDate;
    for (const json& day : j.value("deleted", json::array())) {
        p.deletedInstanceDates.push_back(MinutesOf(day));
    }
    // A change both deletes its original day and adds the day of its new start. The first 10
    // characters give that day's midnight in blob minutes.
    for (const json& change : j.value("changes", json::array())) {
        p.deletedInstanceDates.push_back(MinutesOf(change.at("original")));
        p.modifiedInstanceDates.push_back(MinutesOf(change.at("start").get<std::string>().substr(0, 10)));
    }
    // Both lists are sorted, whatever order the JSON gives them in.
    std::sort(p.deletedInstanceDates.begin(), p.deletedInstanceDates.end());
    std::sort(p.modifiedInstanceDates.begin(), p.modifiedInstanceDates.end());
    return p;
}

Tarvik::Mapi::ExceptionChange ChangeFromJson(const json& j, uint32_t startTime) {
    using namespace Tarvik::Mapi;
    ExceptionChange c;
    c.startDateTime = MinutesOf(j.at("start"));
    c.endDateTime = MinutesOf(j.at("end"));
    // The original start is the original day plus the series start time: day "2016-08-23" with
    // startTime 480 gives that midnight + 480, that is 08:00.
    c.originalStartDate = MinutesOf(j.at("original")) + startTime;
    if (j.contains("subject")) {
        // Each override flag is set only when its key is present, so absent keys leave the series
        // value in force.
        c.overrideFlags |= kOverrideSubject;
        c.subject = j["subject"];
    }
    if (j.contains("location")) {
        c.overrideFlags |= kOverrideLocation;
        c.location = j["location"];
    }
    if (j.contains("busy")) {
        c.overrideFlags |= kOverrideBusyStatus;
        c.busyStatus = j["busy"];
    }
    if (j.contains("reminder")) {
        // A reminder sets two flags and turns the reminder on.
        c.overrideFlags |= kOverrideReminderDelta | kOverrideReminder;
        c.reminderDelta = j["reminder"];
        c.reminderSet = 1;
    }
    if (j.contains("allDay")) {
        c.overrideFlags |= kOverrideSubType;
        c.subType = j["allDay"].get<bool>() ? 1 : 0;
    }
    return c;
}

Tarvik::Mapi::AppointmentRecurrencePattern AppointmentPatternFromJson(const json& j) {
    Tarvik::Mapi::AppointmentRecurrencePattern r;
    r.pattern = PatternFromJson(j);
    r.startTimeOffset = j.value("startTime", 0u);
    r.endTimeOffset = j.value("endTime", 0u);
    for (const json& change : j.value("changes", json::array())) {
        // Exceptions stay in JSON order, while the pattern's date lists are sorted.
        r.exceptions.push_back(ChangeFromJson(change, r.startTimeOffset));
    }
    return r;
}

RecipientRow RowFromJson(const json& j) {
    // Aggregate initialisation is positional, so the argument order must match the RecipientRow
    // fields.
    return RecipientRow{Text(j, "addrType"), Text(j, "entryId"), Text(j, "name"),  Text(j, "email"),
                        Text(j, "smtp"),     Number(j, "track"), Number(j, "flags"), Number(j, "type")};
}

CalendarMessage MessageFromJson(const json& j) {
    CalendarMessage m;
    for (const json& row : j.value("recipients", json::array())) {
        m.recipients.push_back(RowFromJson(row));
    }
    json s = j.value("sender", json::object());
    // A missing "sender" yields an empty object, and so all fields are nullopt.
    m.sender = SenderProperties{Text(s, "name"),     Text(s, "email"),   Text(s, "entryId"),    Text(s, "addrType"),
                                Text(s, "repEmail"), Text(s, "repName"), Text(s, "repEntryId"), Text(s, "repAddrType")};
    m.isPrivate = j.value("private", false);
    m.plainText = j.value("body", "");
    m.html = Text(j, "html");
    m.uploadTokens = j.value("attachments", std::vector<std::string>{});
    return m;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    // Each pair of hex digits becomes one byte ("0102" gives 1, 2). A lone trailing digit is
    // ignored, and a non-hex pair makes stoi throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

std::string VcalUid(const std::string& uid) {
    // 52 zero bytes; the replace keeps the size while writing "vCal-Uid" at bytes 40-47. The UID
    // and a closing zero follow, so UID "abc" gives 56 bytes.
    std::string id(52, '\0');
    id.replace(40, 8, "vCal-Uid");
    return id + uid + '\0';
}

// Writes one element per line, indented two spaces per depth. Names, attributes and text are
// written as they are. A childless element with empty text self-closes; an element with children
// prints only the children.
void OutlineInto(std::ostringstream& out, Xml::Node element, int depth) {
    out << std::string(static_cast<size_t>(depth) * 2, ' ') << '<' << element.Name();
    for (const auto& [name, value] : element.Attributes()) {
        out << ' ' << name << "=\"" << value << '"';
    }
    std::vector<Xml::Node> children = element.ChildElements();
    if (children.empty()) {
        std::string text = element.Text();
        out << (text.empty() ? "/>" : ">" + text + "</" + element.Name() + ">") << '\n';
        return;
    }
    out << ">\n";
    for (Xml::Node child : children) {
        OutlineInto(out, child, depth + 1);
    }
    out << std::string(static_cast<size_t>(depth) * 2, ' ') << "</" << element.Name() << ">\n";
}

}  // namespace

AppointmentSource AppointmentFromJson(const json& d) {
    const json& j = d.at("appointment");
    AppointmentSource s;
    Tarvik::Mapi::AppointmentItem& item = s.item;
    item.subject = j.value("subject", "");
    item.location = j.value("location", "");
    if (j.contains("start")) {
        item.start = FileTimeOf(j["start"]);
    }
    if (j.contains("end")) {
        item.end = FileTimeOf(j["end"]);
    }
    // -1 when absent.
    item.durationMinutes = j.value("duration", -1);
    item.allDay = j.value("allDay", false);
    item.busyStatus = j.value("busy", 2);
    item.responseStatus = j.value("response", 0);
    // Presence of "reminder" alone turns the reminder on; its value is the minutes.
    item.reminderSet = j.contains("reminder");
    item.reminderMinutes = j.value("reminder", 0);
    item.isPrivate = j.value("private", false);
    item.entryId = "\x01\x02";
    if (j.contains("zone")) {
        s.zone = ZoneOf(j["zone"]);
    }
    if (j.contains("recurrence")) {
        s.recurrence = AppointmentPatternFromJson(j["recurrence"]);
        // Set only with a recurrence. "recurring": false lets a case carry a pattern on a
        // non-recurring item.
        item.isRecurring = j.value("recurring", true);
    }
    // "vcalUid" wins over "uid". Without either, the id is a single zero byte.
    s.cleanGlobalObjectId = j.contains("vcalUid") ? VcalUid(j["vcalUid"]) : FromHex(j.value("uid", "00"));
    s.message = MessageFromJson(j.value("message", json::object()));
    for (const json& e : j.value("exceptionMessages", json::array())) {
        // Each exception message is keyed by the FILETIME of its original local start, converted
        // through s.zone. This relies on the zone having been read above.
        int64_t replaceTime = FileTimeFromZoneMinutes(MinutesOf(e.at("original")), s.zone);
        s.exceptionMessages.emplace(replaceTime, MessageFromJson(e.at("message")));
    }
    return s;
}

TaskSource TaskFromJson(const json& d) {
    const json& j = d.at("task");
    TaskSource s;
    Tarvik::Mapi::TaskItem& item = s.item;
    s.entryId = FromHex(j.value("entryId", ""));
    item.subject = j.value("subject", "");
    item.status = j.value("status", 0);
    // Percent 50 becomes 0.5.
    item.percentComplete = j.value("percent", 0) / 100.0;
    auto day = [&j](const char* key) {
        // Dates are read as UTC midnights.
        return j.contains(key) ? std::optional<int64_t>(FileTimeOf(j[key])) : std::nullopt;
    };
    item.startDate = day("start");
    item.dueDate = day("due");
    item.dateCompleted = day("completed");
    item.totalWorkMinutes = j.value("totalWork", 0);
    item.actualWorkMinutes = j.value("actualWork", 0);
    item.companies = j.value("companies", std::vector<std::string>{});
    item.mileage = j.value("mileage", "");
    item.billing = j.value("billing", "");
    item.importance = j.value("importance", 1);
    item.owner = j.value("owner", "");
    if (j.contains("recurrence")) {
        s.recurrence = PatternFromJson(j["recurrence"]);
        // Unlike appointments, a task with a recurrence is always marked recurring.
        item.isRecurring = true;
    }
    s.message = MessageFromJson(j.value("message", json::object()));
    return s;
}

CalendarOptions OptionsFromJson(const json& d) {
    CalendarOptions options;
    options.organizer.accountAddress = d.value("account", "user@example.org");
    options.organizer.convertOrganizer = d.value("convertOrganizer", false);
    for (const json& pair : d.value("organizerAddresses", json::array())) {
        // Each pair is [account, old address].
        options.organizer.organizerAddresses.emplace_back(pair[0], pair[1]);
    }
    options.exceptionThreshold = d.value("threshold", kDefaultExceptionThreshold);
    return options;
}

AddressLookup LookupFromJson(const json& d) {
    std::map<std::string, std::string> directory = d.value("directory", std::map<std::string, std::string>{});
    AddressLookup lookup;
    // The directory is captured by value, so the lookup outlives the JSON. SMTP addresses come
    // back unchanged, any other type is looked up by address with an empty string when unknown,
    // and the third argument is ignored.
    lookup.resolve = [directory](const std::string& type, const std::string& address, const std::string&) {
        if (type == "SMTP") {
            return address;
        }
        auto found = directory.find(address);
        return found != directory.end() ? found->second : std::string();
    };
    return lookup;
}

double MachineDateOf(const std::string& isoUtc) {
    // The text is read as a UTC instant and converted in the process's current TZ, so results
    // depend on the zone set by the caller.
    return MachineDateFromUtc(Seconds(isoUtc)).date;
}

std::string Outline(Xml::Node element) {
    std::ostringstream out;
    OutlineInto(out, element, 0);
    return out.str();
}

}  // namespace Tarvik::Mail::Testing
