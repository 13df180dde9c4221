/*
 * Expands a calendar series, given in its parsed JSON form, into its occurrences and checks or
 * lists them together with the changed and cancelled occurrences. The constructor takes the
 * default component's zones, its all-day flag and its start, if there is one. Expand runs each
 * recurrence rule through libical up to a bound, sorts the results by wall-clock time and drops
 * duplicate keys. Check requires each exception or cancellation to name its own occurrence. Dump
 * lists the start keys for two years from the series start, with exceptions moved and
 * cancellations removed. Keys are formatted instants for timed dates and days for all-day ones.
 */
#include "testserver/SeriesOccurrences.h"

#include <libical/ical.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "testserver/Fault.h"

namespace Tarvik::TestServer {

namespace {

using Json = nlohmann::ordered_json;

constexpr int64_t Day = 86400;

// Joins array items with commas, strings as they are and other values as JSON: ["MO","FR"] gives
// "MO,FR" and [1,15] gives "1,15".
std::string Joined(const Json& values) {
    std::string text;
    for (const Json& value : values) {
        text += (text.empty() ? "" : ",") + (value.is_string() ? value.get<std::string>() : value.dump());
    }
    return text;
}

// The rule as an iCalendar RRULE. The end date is left out: it is a day of the series' zone, which
// the expansion compares itself.
std::string RuleText(const Json& rule) {
    static const std::map<std::string, std::string> frequencies = {
        {"DAI", "DAILY"}, {"WEE", "WEEKLY"}, {"MON", "MONTHLY"}, {"YEA", "YEARLY"}};
    std::string text = "FREQ=" + frequencies.at(rule["freq"].get<std::string>());
    // Parts are appended in this fixed order whatever the JSON order. For example
    // {"freq":"WEE","interval":2,"byday":["MO","FR"]} gives "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR".
    static const std::vector<std::pair<const char*, const char*>> parts = {
        {"interval", "INTERVAL"}, {"byday", "BYDAY"},       {"bymonthday", "BYMONTHDAY"},
        {"bymonth", "BYMONTH"},   {"bysetpos", "BYSETPOS"}, {"wkst", "WKST"},     {"count", "COUNT"}};
    for (const auto& [key, name] : parts) {
        if (rule.contains(key)) {
            const Json& value = rule[key];
            text += std::string(";") + name + "=" + (value.is_array()    ? Joined(value)
                                                     : value.is_string() ? value.get<std::string>()
                                                                         : value.dump());
        }
    }
    return text;
}

// Parses the element's "d" text, or gives service.INVALID_REQUEST quoting that text.
CalendarDate CheckedDate(const Json& dateElement) {
    std::optional<CalendarDate> date = ParseCalendarDate(dateElement["d"].get<std::string>());
    if (!date) {
        throw Faults::InvalidRequest("invalid date \"" + dateElement["d"].get<std::string>() + "\"");
    }
    return *date;
}

// Exceptions come first, then cancellations. The pointers point into `parsed` and stay valid only
// while it lives.
std::vector<const Json*> ChangedAndCancelled(const Json& parsed) {
    std::vector<const Json*> components;
    for (const char* list : {"exceptions", "cancellations"}) {
        for (const Json& component : parsed[list]) {
            components.push_back(&component);
        }
    }
    return components;
}

}  // namespace

// start_ stays empty without a "start", and Expand, WindowEnd and SeriesKey dereference it, so
// Check and Dump test for it before calling them.
SeriesOccurrences::SeriesOccurrences(const Json& parsed)
    : parsed_(parsed),
      series_(parsed["default"]),
      zones_(series_["timezones"]),
      allDay_(series_["allDay"].get<bool>()) {
    if (series_.contains("start")) {
        start_ = CheckedDate(series_["start"]);
        startZone_ = ZoneOf(series_["start"]);
    }
}

// A timed date is turned into an instant with the component's own zones; an all-day date is keyed
// by its day.
std::string SeriesOccurrences::KeyOf(const Json& dateElement, const ComponentZones& zones) {
    CalendarDate date = CheckedDate(dateElement);
    return date.timed ? FormatInstant(zones.Instant(date, ZoneOf(dateElement))) : FormatDay(date);
}

// Unlike KeyOf, this uses the series' zones and the start's zone.
std::string SeriesOccurrences::SeriesKey(const CalendarDate& wallClock) const {
    return wallClock.timed ? FormatInstant(zones_.Instant(wallClock, startZone_)) : FormatDay(wallClock);
}

void SeriesOccurrences::ExpandRule(const Json& rule, int64_t last, std::vector<Occurrence>& into) const {
    std::string text = RuleText(rule);
    icalrecurrencetype recurrence = icalrecurrencetype_from_string(text.c_str());
    // The year is moved by LibicalYearShift of the bound's year, taken from the first four
    // characters of its formatted instant. Each result is moved back by the same shift below.
    int shift = LibicalYearShift(std::stoi(FormatInstant(last).substr(0, 4)));
    icaltimetype first = icaltime_null_time();
    first.year = start_->year - shift;
    first.month = start_->month;
    first.day = start_->day;
    first.hour = start_->hour;
    first.minute = start_->minute;
    first.second = start_->second;
    // An all-day start is given to libical as a date without a time.
    first.is_date = start_->timed ? 0 : 1;
    std::unique_ptr<icalrecur_iterator, void (*)(icalrecur_iterator*)> iterator(
        recurrence.freq == ICAL_NO_RECURRENCE ? nullptr : icalrecur_iterator_new(recurrence, first),
        icalrecur_iterator_free);
    // A rule that libical parses as no recurrence has no iterator, and the request is rejected
    // with the rule text.
    if (!iterator) {
        throw Faults::InvalidRequest("recurrence rule that cannot be expanded: " + text);
    }
    std::optional<int64_t> lastDay;
    if (rule.contains("until")) {
        CalendarDate until = *ParseCalendarDate(rule["until"].get<std::string>());
        lastDay = DaysSinceEpoch(until.year, until.month, until.day);
    }
    for (icaltimetype next = icalrecur_iterator_next(iterator.get()); !icaltime_is_null_time(next);
         next = icalrecur_iterator_next(iterator.get())) {
        CalendarDate wallClock{next.year + shift, next.month,  next.day,      next.hour,
                               next.minute,       next.second, start_->timed, start_->utc};
        // Stops at the first occurrence past the bound in wall-clock seconds, or past the "until"
        // day, so this relies on libical returning occurrences in ascending order.
        if (FieldSeconds(wallClock) > last ||
            (lastDay && DaysSinceEpoch(wallClock.year, next.month, next.day) > *lastDay)) {
            return;
        }
        into.push_back(Occurrence{wallClock, SeriesKey(wallClock)});
    }
}

// The occurrences of all rules are merged. The stable sort keeps rule order among equal times, and
// std::unique drops only adjacent equal keys, so the same instant produced by two rules appears
// once.
std::vector<SeriesOccurrences::Occurrence> SeriesOccurrences::Expand(int64_t last) const {
    std::vector<Occurrence> occurrences;
    for (const Json& rule : series_["recurrence"]) {
        ExpandRule(rule, last, occurrences);
    }
    std::stable_sort(occurrences.begin(), occurrences.end(), [](const Occurrence& a, const Occurrence& b) {
        return FieldSeconds(a.wallClock) < FieldSeconds(b.wallClock);
    });
    auto same = [](const Occurrence& a, const Occurrence& b) { return a.key == b.key; };
    occurrences.erase(std::unique(occurrences.begin(), occurrences.end(), same), occurrences.end());
    return occurrences;
}

// Returns a pointer into `occurrences`, valid while that vector is unchanged, or null when no
// occurrence fits; the first fit in time order wins.
const SeriesOccurrences::Occurrence* SeriesOccurrences::Find(const std::vector<Occurrence>& occurrences,
                                                             const Json& exceptId,
                                                             const ComponentZones& zones) const {
    CalendarDate id = CheckedDate(exceptId);
    // A time names the occurrence at that instant; a day (an all-day item, or an occurrence made
    // all-day) the occurrence on that day of the series' zone.
    bool byInstant = id.timed && !allDay_;
    // For example, in an all-day series an exceptId of 2024-05-03 at 10:00 is still compared only
    // as the day 2024-05-03.
    std::string wanted = byInstant ? KeyOf(exceptId, zones) : FormatDay(id);
    for (const Occurrence& occurrence : occurrences) {
        if ((byInstant ? occurrence.key : FormatDay(occurrence.wallClock)) == wanted) {
            return &occurrence;
        }
    }
    return nullptr;
}

// Returns the minimum int64 when there are no components, so the std::max at each call site picks
// the other bound.
int64_t SeriesOccurrences::LastRecurrenceId() const {
    int64_t last = std::numeric_limits<int64_t>::min();
    for (const Json* component : ChangedAndCancelled(parsed_)) {
        // Zones differ from UTC by less than a day.
        last = std::max(last, FieldSeconds(CheckedDate((*component)["exceptId"])) + Day);
    }
    return last;
}

// For a start of 2024-03-10 09:30 the window ends at 2026-03-10 09:30 in wall-clock seconds.
int64_t SeriesOccurrences::WindowEnd() const {
    // Two years on the calendar: 29 February then ends on 1 March.
    return DaysSinceEpoch(start_->year + 2, start_->month, start_->day) * Day + start_->hour * 3600 +
           start_->minute * 60 + start_->second;
}

void SeriesOccurrences::Check() const {
    std::vector<const Json*> components = ChangedAndCancelled(parsed_);
    bool recurring = series_.contains("recurrence") && start_;
    if (!components.empty() && !recurring) {
        throw Faults::InvalidRequest("changed or cancelled occurrences of an item without recurrence");
    }
    if (!recurring) {
        return;
    }
    // The expansion reaches at least one day past the latest exceptId, so any occurrence a
    // component names lies within it.
    std::vector<Occurrence> occurrences = Expand(std::max(FieldSeconds(*start_), LastRecurrenceId()));
    std::set<const Occurrence*> named;
    for (const Json* component : components) {
        const Json& exceptId = (*component)["exceptId"];
        const Occurrence* occurrence = Find(occurrences, exceptId, ComponentZones((*component)["timezones"]));
        std::string id = exceptId["d"].get<std::string>();
        if (occurrence == nullptr) {
            throw Faults::InvalidRequest("exceptId " + id + " is no occurrence of the series");
        }
        // Counts twice whether the two components are both exceptions, both cancellations or one
        // of each.
        if (!named.insert(occurrence).second) {
            throw Faults::InvalidRequest("occurrence " + id + " is changed or cancelled twice");
        }
    }
}

// Returns an empty array without a start, and a single key for an item that does not recur.
Json SeriesOccurrences::Dump() const {
    Json starts = Json::array();
    if (!start_) {
        return starts;
    }
    if (!series_.contains("recurrence")) {
        starts.push_back(SeriesKey(*start_));
        return starts;
    }
    std::vector<Occurrence> occurrences = Expand(std::max(WindowEnd(), LastRecurrenceId()));
    // Cancellations are applied after exceptions, so when both name one occurrence the occurrence
    // is dropped.
    std::map<const Occurrence*, std::optional<std::string>> replaced;  // nothing: cancelled
    for (const Json& exception : parsed_["exceptions"]) {
        ComponentZones zones(exception["timezones"]);
        if (const Occurrence* occurrence = Find(occurrences, exception["exceptId"], zones)) {
            // An exception that names no occurrence is skipped here; Check is what rejects it.
            replaced[occurrence] = KeyOf(exception["start"], zones);
        }
    }
    for (const Json& cancellation : parsed_["cancellations"]) {
        if (const Occurrence* occurrence =
                Find(occurrences, cancellation["exceptId"], ComponentZones(cancellation["timezones"]))) {
            replaced[occurrence] = std::nullopt;
        }
    }
    std::vector<std::string> keys;
    for (const Occurrence& occurrence : occurrences) {
        // The expansion may run past the window to reach late exceptIds, and it is cut here. Since
        // the list is sorted, the first occurrence at or after the window end ends the loop. A
        // moved start is kept even when it lies beyond the window.
        if (FieldSeconds(occurrence.wallClock) >= WindowEnd()) {
            break;
        }
        auto change = replaced.find(&occurrence);
        if (change == replaced.end()) {
            keys.push_back(occurrence.key);
        } else if (change->second) {
            keys.push_back(*change->second);
        }
    }
    // Sorted as text, so a moved occurrence takes its place by its new key.
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) {
        starts.push_back(key);
    }
    return starts;
}

}  // namespace Tarvik::TestServer
