/*
 * Writes the "task" part of a JSON item description as task properties on a message spec. AddTask
 * reads each key and appends properties. Most go through PutNamed in the task or common named
 * property set; importance goes in as a plain tag. A recurrence is parsed by ParseRecurrence
 * against the task's start day and encoded into a blob. Errors throw pst::Error, prefixed here
 * with "description: task:".
 */
#include "tools/TaskDescription.h"

#include "base/FileTime.h"
#include "pst/Error.h"
#include "pst/PropTags.h"
#include "tools/CalendarTimes.h"
#include "tools/PropertyNames.h"
#include "tools/RecurrenceBlobWriter.h"
#include "tools/RecurrenceDescription.h"

namespace pstgen {

using nlohmann::json;
using pst::PropertyList;

namespace {

constexpr const char* kTask = "PSETID_Task";
// The position of "complete" in the status list below.
constexpr int32_t kStatusComplete = 2;

[[noreturn]] void FailTask(const std::string& what) {
    throw pst::Error("description: task: " + what);
}

// Task dates are days: Outlook keeps them as midnight UTC of the day.
pst::Value DayValue(const json& day) {
    // The chain is: ParseDay gives pattern minutes, FromBlobMinutes turns them into Unix seconds,
    // and FileTime makes those a SysTime value.
    return pst::TimeValue(FileTime::FromUnixSeconds(FromBlobMinutes(ParseDay(day.get<std::string>()))));
}

}  // namespace

void AddTask(pst::PstWriter& writer, const json& t, pst::MessageSpec& message) {
    PropertyList& p = message.properties;
    // IndexOfName maps the name against this list, whose order gives the numbers, so "waiting" is
    // 3. A missing status is 0, "not-started".
    int32_t status =
        t.contains("status")
            ? IndexOfName(t["status"], {"not-started", "in-progress", "complete", "waiting", "deferred"},
                          "status")
            : 0;
    PutNamed(writer, p, kTask, 0x8101, pst::LongValue(status));                     // PidLidTaskStatus
    // The complete flag is derived from the status only; there is no separate key for it.
    PutNamed(writer, p, kTask, 0x811C, pst::BoolValue(status == kStatusComplete));  // PidLidTaskComplete
    // "percent" is read as an integer from 0 to 100 and stored as a fraction, so 50 becomes 0.5.
    PutNamed(writer, p, kTask, 0x8102,
             pst::DoubleValue(pst::PropType::Double, t.value("percent", 0) / 100.0));
    // Each of the three dates is optional and is written only when present.
    for (const auto& [key, id] :
         {std::pair<const char*, uint32_t>{"start", 0x8104}, {"due", 0x8105}, {"completed", 0x810F}}) {
        if (t.contains(key)) {
            PutNamed(writer, p, kTask, id, DayValue(t[key]));
        }
    }
    // Both efforts are stored as given, with 0 when absent.
    PutNamed(writer, p, kTask, 0x8111, pst::LongValue(t.value("work", 0)));  // PidLidTaskEstimatedEffort
    PutNamed(writer, p, kTask, 0x8110, pst::LongValue(t.value("actual_work", 0)));  // PidLidTaskActualEffort
    if (t.contains("companies")) {
        // Each company name is encoded as Unicode text, and its raw bytes become one element of a
        // multi-valued Unicode property.
        std::vector<pst::Bytes> companies;
        for (const json& c : t["companies"]) {
            companies.push_back(pst::TextValue(c.get<std::string>()).Raw());
        }
        PutNamed(writer, p, kSetCommon, 0x8539,
                 pst::Value::Multi(pst::PropType::Unicode, std::move(companies)));
    }
    for (const auto& [key, id] : {std::pair<const char*, uint32_t>{"mileage", 0x8534}, {"billing", 0x8535}}) {
        if (t.contains(key)) {
            PutNamed(writer, p, kSetCommon, id, pst::TextValue(t[key].get<std::string>()));
        }
    }
    if (t.contains("owner")) {
        PutNamed(writer, p, kTask, 0x811F, pst::TextValue(t["owner"].get<std::string>()));  // PidLidTaskOwner
    }
    if (t.contains("importance")) {
        // Uses the same name-to-position mapping: low, normal and high become 0, 1 and 2.
        p.emplace_back(pst::Tag::Importance,
                       pst::LongValue(IndexOfName(t["importance"], {"low", "normal", "high"}, "importance")));
    }
    // The recurring flag is always written, false when there is no recurrence.
    PutNamed(writer, p, kTask, 0x8126, pst::BoolValue(t.contains("recurrence")));  // PidLidTaskFRecurring
    if (t.contains("recurrence")) {
        // The start gives the pattern its start day, and ParseRecurrence requires that day to be
        // the series' first occurrence.
        if (!t.contains("start")) {
            FailTask("a recurring task needs a start");
        }
        // The encoded blob arrives as a std::string and is copied byte for byte into the binary
        // value.
        std::string blob = EncodeRecurrencePattern(
            ParseRecurrence(t["recurrence"], ParseDay(t["start"].get<std::string>())));
        PutNamed(writer, p, kTask, 0x8116,
                 pst::BinaryValue(pst::Bytes(blob.begin(), blob.end())));  // PidLidTaskRecurrence
    }
}

}  // namespace pstgen
