/*
 * Checks the body of an appointment or task request against a strict grammar. Each checked part
 * becomes an ordered JSON object, and the first deviation throws Faults::InvalidRequest.
 * ParseInvitation sets the order of the holders: one default, then excepts, then cancels, with
 * tasks allowed only the default. It runs a fresh ComponentParser over each holder, and all
 * parsers share one vector that gathers upload tokens in request order. A ComponentParser walks
 * the holder's single m element: time zones, then inv with its dates, people, recurrence and
 * extras, then subject, body and attachments. ElementOrder enforces the child order at each level,
 * and members carry the zone ids and the all-day choice from earlier children to later ones.
 * Finally every component must share the series uid, and the whole result goes to
 * SeriesOccurrences for its check.
 */
#include "testserver/CalendarParser.h"

#include <algorithm>
#include <map>
#include <set>

#include "testserver/CalendarTime.h"
#include "testserver/CalendarZone.h"
#include "testserver/Encoding.h"
#include "testserver/Fault.h"
#include "testserver/SeriesOccurrences.h"

namespace Tarvik::TestServer {

namespace {

using Json = nlohmann::ordered_json;

// Default is the series; an exception changes one occurrence; a cancellation removes one.
enum class ComponentKind { Default, Exception, Cancellation };

// The accepted words of each attribute, compared as exact strings. PartStats serves both a
// holder's ptst and an attendee's ptst.
const std::set<std::string> PartStats = {"NE", "TE", "AC", "DE", "DG"};
const std::set<std::string> Roles = {"CH", "REQ", "OPT", "NON"};
const std::set<std::string> CuTypes = {"IND", "GRO", "RES", "ROO", "UNK"};
const std::set<std::string> AppointmentStatus = {"TENT", "CONF", "CANC"};
const std::set<std::string> TaskStatus = {"NEED", "COMP", "INPR", "CANC", "WAITING", "DEFERRED"};
// The index into this list gives the order in which wkday elements must appear, and wkst is
// checked against the same list.
const std::vector<std::string> WeekDays = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
// The task properties, in the order they are written.
const std::vector<std::string> TaskProperties = {"X-TARVIK-TASK-TOTAL-WORK", "X-TARVIK-TASK-ACTUAL-WORK",
                                                 "X-TARVIK-TASK-COMPANIES", "X-TARVIK-TASK-MILEAGE",
                                                 "X-TARVIK-TASK-BILLING"};

// It is marked noreturn so callers can use a value after the check without a second branch, as
// Required does with *value.
[[noreturn]] void Invalid(const std::string& what) {
    throw Faults::InvalidRequest(what);
}

void OnlyAttributes(const Xml::Node& element, const std::set<std::string>& allowed) {
    for (const auto& [name, value] : element.Attributes()) {
        if (!allowed.contains(name)) {
            Invalid("unexpected attribute " + name + " of " + element.LocalName());
        }
    }
}

std::string Required(const Xml::Node& element, const char* name) {
    std::optional<std::string> value = element.Attribute(name);
    if (!value) {
        Invalid("missing attribute " + std::string(name) + " of " + element.LocalName());
    }
    return *value;
}

std::string OneOf(const Xml::Node& element, const char* name, const std::set<std::string>& words) {
    std::string value = Required(element, name);
    if (!words.contains(value)) {
        Invalid("invalid " + std::string(name) + " \"" + value + "\" of " + element.LocalName());
    }
    return value;
}

// Bounds are inclusive, and text ParseDecimal cannot read faults just like an out-of-range number.
// For example, Number(x, "ival", 1, 999) refuses "0", "1000" and "abc".
int64_t Number(const Xml::Node& element, const char* name, int64_t low, int64_t high) {
    std::string text = Required(element, name);
    std::optional<int64_t> value = ParseDecimal(text);
    if (!value || *value < low || *value > high) {
        Invalid("invalid " + std::string(name) + " \"" + text + "\" of " + element.LocalName());
    }
    return *value;
}

void NoChildren(const Xml::Node& element) {
    if (!element.ChildElements().empty()) {
        Invalid("unexpected content in " + element.LocalName());
    }
}

CalendarDate ParseDate(const std::string& text, const std::string& where) {
    std::optional<CalendarDate> date = ParseCalendarDate(text);
    if (!date) {
        Invalid("invalid date \"" + text + "\" in " + where);
    }
    return *date;
}

// Elements must come in the order of `order`; `repeatable` ones may come several times in a row.
class ElementOrder {
  public:
    ElementOrder(std::vector<std::string> order, std::set<std::string> repeatable, std::string parent)
        : order_(std::move(order)), repeatable_(std::move(repeatable)), parent_(std::move(parent)) {}

    void Next(const std::string& name) {
        // The search starts at the current place, so a name that belongs before an element already
        // seen is not found and faults as misplaced. Names may be skipped. With order {tz, inv,
        // su} and tz repeatable, "tz tz inv su" and "inv" pass, while "inv tz" and "su su" fault.
        auto at = std::find(order_.begin() + static_cast<long>(place_), order_.end(), name);
        if (at == order_.end()) {
            Invalid("unexpected or misplaced element " + name + " in " + parent_);
        }
        // A repeatable name leaves the place at its own index so the same name may follow. Any
        // other name moves the place one past itself.
        place_ = static_cast<size_t>(at - order_.begin()) + (repeatable_.contains(name) ? 0 : 1);
    }

  private:
    std::vector<std::string> order_;
    std::set<std::string> repeatable_;
    std::string parent_;
    // The index in order_ from which names may still come.
    size_t place_ = 0;
};

// A text attribute that is left out rather than written empty.
std::optional<std::string> NonEmpty(const Xml::Node& element, const char* name) {
    std::optional<std::string> value = element.Attribute(name);
    // An absent attribute gives nullopt; one present but empty faults.
    if (value && value->empty()) {
        Invalid("empty " + std::string(name) + " of " + element.LocalName());
    }
    return value;
}

void CheckAddress(const std::string& address) {
    // An address needs an @ that is neither first nor last and may contain no space, <, > or
    // double quote. "@x", "a@" and "a b@x" fault; "a@b@c" passes.
    size_t at = address.find('@');
    if (at == 0 || at == std::string::npos || at + 1 == address.size() ||
        address.find_first_of(" <>\"", 0) != std::string::npos) {
        Invalid("invalid address \"" + address + "\"");
    }
}

// A rule's list attribute, which holds the one value the pattern has.
std::vector<int64_t> SingleValueList(const Xml::Node& element, const char* name, int64_t low, int64_t high) {
    // Zero lies inside every range used here (-31..31, 1..12, -1..5), so it is refused separately.
    // For example, modaylist "0" faults while "-1" passes.
    int64_t value = Number(element, name, low, high);
    if (value == 0) {
        Invalid("invalid " + std::string(name) + " \"0\" of " + element.LocalName());
    }
    return {value};
}

class ComponentParser {
  public:
    // tokens is held by reference and appended to, so the vector must outlive the parser.
    // ParseInvitation passes the result's own vector.
    ComponentParser(ComponentKind kind, bool isTask, std::vector<std::string>& tokens)
        : kind_(kind), isTask_(isTask), tokens_(tokens) {}

    Json Parse(const Xml::Node& holder) {
        Json component;
        component["kind"] = kind_ == ComponentKind::Default     ? "default"
                            : kind_ == ComponentKind::Exception ? "exception"
                                                                : "cancellation";
        // A cancellation holder takes no attributes; default and except need a ptst from
        // PartStats.
        if (kind_ == ComponentKind::Cancellation) {
            OnlyAttributes(holder, {});
        } else {
            OnlyAttributes(holder, {"ptst"});
            component["ptst"] = OneOf(holder, "ptst", PartStats);
        }
        std::vector<Xml::Node> children = holder.ChildElements();
        if (children.size() != 1 || children[0].LocalName() != "m") {
            Invalid(holder.LocalName() + " must hold exactly one m");
        }
        ParseMessage(children[0], component);
        return component;
    }

  private:
    void ParseMessage(const Xml::Node& m, Json& component) {
        OnlyAttributes(m, {});
        Json timezones = Json::array();
        // tz may repeat; inv, su, mp and attach come at most once each, in this order.
        ElementOrder order({"tz", "inv", "su", "mp", "attach"}, {"tz"}, "m");
        for (const Xml::Node& child : m.ChildElements()) {
            std::string name = child.LocalName();
            order.Next(name);
            if (name == "tz") {
                if (isTask_) {
                    Invalid("a task has no time zones");
                }
                timezones.push_back(ParseTimezone(child));
            } else if (name == "inv") {
                // Setting timezones when inv is reached does two jobs. It records the zones listed
                // before it, and the key serves as the mark that inv was seen, which is checked
                // after the loop. ElementOrder keeps any tz from following inv.
                component["timezones"] = timezones;
                ParseInv(child, component);
            } else if (name == "su") {
                NoChildren(child);
                OnlyAttributes(child, {});
                if (child.Text().empty()) {
                    Invalid("empty su");
                }
                component["subject"] = child.Text();
            } else if (name == "mp") {
                component["body"] = ParseBody(child);
            } else {
                component["attachments"] = ParseAttach(child);
            }
        }
        if (!component.contains("timezones")) {
            Invalid("m without inv");
        }
    }

    Json ParseTimezone(const Xml::Node& tz) {
        OnlyAttributes(tz, {"id", "stdoff", "dayoff"});
        Json zone;
        std::string id = Required(tz, "id");
        // zoneIds_ collects the ids of this m, so a repeated id faults and date elements can check
        // that the zone they name exists.
        if (id.empty() || !zoneIds_.insert(id).second) {
            Invalid("empty or repeated time zone id \"" + id + "\"");
        }
        // Zone names are sent with ":" as "." and ";" as " /".
        if (id.find_first_of(":;") != std::string::npos) {
            Invalid("time zone id with \":\" or \";\": " + id);
        }
        zone["id"] = id;
        // The offsets are limited to -840..840.
        zone["stdoff"] = Number(tz, "stdoff", -14 * 60, 14 * 60);
        std::vector<Xml::Node> rules = tz.ChildElements();
        // Dayoff decides the rules. With dayoff there must be exactly a standard rule and then a
        // daylight rule, in that order. Without dayoff there may be no rules at all.
        if (tz.Attribute("dayoff")) {
            zone["dayoff"] = Number(tz, "dayoff", -14 * 60, 14 * 60);
            if (rules.size() != 2 || rules[0].LocalName() != "standard" ||
                rules[1].LocalName() != "daylight") {
                Invalid("time zone " + id + " with daylight saving needs standard and daylight rules");
            }
            zone["standard"] = ParseTransition(rules[0]);
            zone["daylight"] = ParseTransition(rules[1]);
        } else if (!rules.empty()) {
            Invalid("time zone " + id + " has rules but no dayoff");
        }
        return zone;
    }

    static Json ParseTransition(const Xml::Node& rule) {
        OnlyAttributes(rule, {"week", "wkday", "mon", "hour", "min", "sec"});
        NoChildren(rule);
        Json transition;
        // The week ranges over -1..4, with 0 refused.
        transition["week"] = Number(rule, "week", -1, 4);
        if (transition["week"] == 0) {
            Invalid("invalid week \"0\" of " + rule.LocalName());
        }
        transition["wkday"] = Number(rule, "wkday", 1, 7);
        transition["mon"] = Number(rule, "mon", 1, 12);
        transition["hour"] = Number(rule, "hour", 0, 23);
        transition["min"] = Number(rule, "min", 0, 59);
        transition["sec"] = Number(rule, "sec", 0, 59);
        return transition;
    }

    void ParseInv(const Xml::Node& inv, Json& component) {
        std::set<std::string> allowed = {"method", "fb",    "transp", "allDay", "name",
                                         "loc",    "class", "uid",    "status"};
        if (isTask_) {
            allowed.insert({"percentComplete", "priority", "completed"});
        }
        OnlyAttributes(inv, allowed);
        bool cancellation = kind_ == ComponentKind::Cancellation;
        // A cancellation must lack method, and every other kind must have it. This single
        // comparison covers both: it faults when the two agree.
        if (cancellation == inv.Attribute("method").has_value()) {
            Invalid(cancellation ? "a cancellation has no method" : "inv needs method");
        }
        if (!cancellation) {
            component["method"] = OneOf(inv, "method", {"REQUEST"});
        }
        component["fb"] = OneOf(inv, "fb", {"F", "B", "T", "O"});
        component["transp"] = OneOf(inv, "transp", {"O", "T"});
        // The all-day choice is kept in a member because the date elements, parsed later among
        // inv's children, must agree with it.
        allDay_ = OneOf(inv, "allDay", {"0", "1"}) == "1";
        // A task's dates must be days, so a task requires allDay "1".
        if (isTask_ && !allDay_) {
            Invalid("a task's dates are days (allDay \"1\")");
        }
        component["allDay"] = allDay_;
        component["name"] = Required(inv, "name");
        component["location"] = Required(inv, "loc");
        if (inv.Attribute("class")) {
            component["class"] = OneOf(inv, "class", {"PRI", "PUB", "CON"});
        }
        if (std::optional<std::string> uid = inv.Attribute("uid")) {
            if (uid->empty()) {
                Invalid("empty uid");
            }
            component["uid"] = *uid;
        }
        if (isTask_) {
            component["status"] = OneOf(inv, "status", TaskStatus);
            component["percentComplete"] = Number(inv, "percentComplete", 0, 100);
            component["priority"] = Number(inv, "priority", 0, 9);
            if (std::optional<std::string> completed = inv.Attribute("completed")) {
                // completed must parse as a UTC time. It is stored as the original text, not in a
                // normalized form.
                CalendarDate date = ParseDate(*completed, "completed");
                if (!date.utc) {
                    Invalid("completed must be a UTC time");
                }
                component["completed"] = *completed;
            }
        } else if (inv.Attribute("status")) {
            component["status"] = OneOf(inv, "status", AppointmentStatus);
        }
        ParseInvChildren(inv, component);
    }

    void ParseInvChildren(const Xml::Node& inv, Json& component) {
        // Only at and xprop may repeat; each other child may appear once at most, in this order.
        ElementOrder order({"s", "e", "exceptId", "or", "at", "recur", "xprop", "alarm"}, {"at", "xprop"},
                           "inv");
        Json attendees = Json::array();
        Json xprops = Json::array();
        for (const Xml::Node& child : inv.ChildElements()) {
            std::string name = child.LocalName();
            order.Next(name);
            if (name == "s" || name == "e" || name == "exceptId") {
                static const std::map<std::string, const char*> keys = {
                    {"s", "start"}, {"e", "end"}, {"exceptId", "exceptId"}};
                component[keys.at(name)] = ParseDateElement(child);
            } else if (name == "or") {
                component["organizer"] = ParseOrganizer(child);
            } else if (name == "at") {
                attendees.push_back(ParseAttendee(child));
            } else if (name == "recur") {
                if (kind_ != ComponentKind::Default) {
                    Invalid("only the series carries a recurrence rule");
                }
                component["recurrence"] = ParseRecur(child);
            } else if (name == "xprop") {
                xprops.push_back(ParseTaskProperty(child));
            } else {
                if (isTask_) {
                    Invalid("a task has no alarm");
                }
                component["alarm"] = ParseAlarm(child);
            }
        }
        if (!attendees.empty()) {
            component["attendees"] = attendees;
        }
        if (!xprops.empty()) {
            component["xprops"] = xprops;
        }
        // Dates are compared only after all children are read, since s, e and exceptId may each be
        // absent.
        CheckDates(component);
    }

    void CheckDates(const Json& component) {
        bool cancellation = kind_ == ComponentKind::Cancellation;
        // A cancellation gives a start, no end, and a start identical to its exceptId. The
        // comparison is of whole JSON objects, so both d and tz must match.
        if (cancellation && (!component.contains("start") || component.contains("end"))) {
            Invalid("a cancellation has a start and no end");
        }
        // Only a task may go without a start.
        if (!isTask_ && !component.contains("start")) {
            Invalid("an appointment needs a start");
        }
        // This single test covers both cases: the series must lack exceptId, and exceptions and
        // cancellations must have it.
        if ((kind_ == ComponentKind::Default) == component.contains("exceptId")) {
            Invalid(kind_ == ComponentKind::Default ? "the series has no exceptId"
                                                    : "an exception or cancellation needs exceptId");
        }
        if (cancellation && component["start"] != component["exceptId"]) {
            Invalid("a cancellation starts at its exceptId");
        }
        if (component.contains("start") && component.contains("end") &&
            Moment(component["end"], component) < Moment(component["start"], component)) {
            Invalid("end before start");
        }
    }

    // Where a checked date lies, for comparing the dates of one component: days count whole.
    int64_t Moment(const Json& dateElement, const Json& component) const {
        // The d text already passed ParseDateElement, so it parses here. All dates of one
        // component are either days or times, so the two branches never meet in one comparison.
        CalendarDate date = *ParseCalendarDate(dateElement["d"].get<std::string>());
        if (!date.timed) {
            // A day becomes the seconds at its start; for example, day 1 after the epoch gives
            // 86400.
            return DaysSinceEpoch(date.year, date.month, date.day) * 86400;
        }
        return ComponentZones(component["timezones"]).Instant(dateElement);
    }

    // A day, a UTC time ("Z", no zone) or a wall-clock time of a zone this m defines.
    Json ParseDateElement(const Xml::Node& element) {
        OnlyAttributes(element, {"d", "tz"});
        NoChildren(element);
        std::string text = Required(element, "d");
        CalendarDate date = ParseDate(text, element.LocalName());
        // The date must match the item's kind. An all-day item needs dates without time, and a
        // timed item needs a time; either mismatch faults.
        if (date.timed == allDay_) {
            Invalid(std::string(allDay_ ? "an all-day item has dates without time: "
                                        : "a timed item needs date and time: ") +
                    text);
        }
        Json value{{"d", text}};
        std::optional<std::string> tz = element.Attribute("tz");
        // A named zone must be one defined by a tz earlier in this m and cannot be combined with a
        // UTC time. A timed, non-UTC date with no zone faults.
        if (tz) {
            if (!zoneIds_.contains(*tz)) {
                Invalid("time zone " + *tz + " is not defined in this component");
            }
            if (date.utc) {
                Invalid("a UTC time with a time zone: " + text);
            }
            value["tz"] = *tz;
        } else if (date.timed && !date.utc) {
            Invalid("a local time without time zone: " + text);
        }
        return value;
    }

    static Json ParseOrganizer(const Xml::Node& element) {
        OnlyAttributes(element, {"d", "a"});
        NoChildren(element);
        Json person = DisplayName(element);
        person["address"] = Required(element, "a");
        CheckAddress(person["address"]);
        return person;
    }

    static Json ParseAttendee(const Xml::Node& element) {
        OnlyAttributes(element, {"d", "a", "role", "cutype", "ptst"});
        NoChildren(element);
        Json person = DisplayName(element);
        person["address"] = Required(element, "a");
        CheckAddress(person["address"]);
        person["role"] = OneOf(element, "role", Roles);
        if (element.Attribute("cutype")) {
            person["cutype"] = OneOf(element, "cutype", CuTypes);
        }
        person["ptst"] = OneOf(element, "ptst", PartStats);
        return person;
    }

    // {"name": d} when given; display names are sent without double quotes.
    static Json DisplayName(const Xml::Node& element) {
        Json person = Json::object();
        // An empty d faults through NonEmpty, while an absent one leaves the object without a
        // name.
        if (std::optional<std::string> name = NonEmpty(element, "d")) {
            if (name->find('"') != std::string::npos) {
                Invalid("display name with a double quote: " + *name);
            }
            person["name"] = *name;
        }
        return person;
    }

    // The task properties: known names, in their order, each once.
    Json ParseTaskProperty(const Xml::Node& xprop) {
        if (!isTask_) {
            Invalid("xprop is for tasks");
        }
        OnlyAttributes(xprop, {"name", "value"});
        NoChildren(xprop);
        std::string name = Required(xprop, "name");
        auto known = std::find(TaskProperties.begin(), TaskProperties.end(), name);
        auto place = static_cast<size_t>(known - TaskProperties.begin());
        // The index into TaskProperties must not be below the one after the previous xprop. This
        // refuses unknown names, repeats and misplaced order alike. For example, COMPANIES then
        // TOTAL-WORK faults.
        if (known == TaskProperties.end() || place < nextTaskProperty_) {
            Invalid("unknown, repeated or misplaced xprop " + name);
        }
        nextTaskProperty_ = place + 1;
        std::string value = Required(xprop, "value");
        // The first two properties, TOTAL-WORK and ACTUAL-WORK, must be positive decimals.
        // value_or(0) makes unreadable text fail: "0", "-5" and "x" fault, while "12" passes.
        bool work = place < 2;
        if (value.empty() || (work && ParseDecimal(value).value_or(0) <= 0)) {
            Invalid("invalid value \"" + value + "\" of xprop " + name);
        }
        return Json{{"name", name}, {"value", value}};
    }

    static Json ParseRecur(const Xml::Node& recur) {
        OnlyAttributes(recur, {});
        std::vector<Xml::Node> adds = recur.ChildElements();
        // recur holds exactly one add, and that add holds at least one child.
        if (adds.size() != 1 || adds[0].LocalName() != "add" || adds[0].ChildElements().empty()) {
            Invalid("recur must hold one add with rules");
        }
        Json rules = Json::array();
        for (const Xml::Node& rule : adds[0].ChildElements()) {
            if (rule.LocalName() != "rule") {
                Invalid("unexpected element " + rule.LocalName() + " in add");
            }
            rules.push_back(ParseRule(rule));
        }
        return rules;
    }

    // One rule of a pattern: its frequency, then the parts of that pattern in their order, then its
    // end (until or count, or none for a series without end).
    static Json ParseRule(const Xml::Node& rule) {
        OnlyAttributes(rule, {"freq"});
        Json parsed{{"freq", OneOf(rule, "freq", {"DAI", "WEE", "MON", "YEA"})}};
        // No part repeats, so a rule has each part at most once, in this order.
        ElementOrder order({"interval", "byday", "bymonthday", "bymonth", "bysetpos", "wkst", "until", "count"},
                           {}, "rule");
        for (const Xml::Node& part : rule.ChildElements()) {
            std::string name = part.LocalName();
            order.Next(name);
            if (name == "byday") {
                OnlyAttributes(part, {});
                // byday is handled before NoChildren because it is the only part that holds
                // elements, the wkday children.
                parsed[name] = ParseWeekdays(part);
                continue;
            }
            NoChildren(part);
            if (name == "interval") {
                OnlyAttributes(part, {"ival"});
                parsed[name] = Number(part, "ival", 1, 999);
            } else if (name == "bymonthday") {
                OnlyAttributes(part, {"modaylist"});
                parsed[name] = SingleValueList(part, "modaylist", -31, 31);
            } else if (name == "bymonth") {
                OnlyAttributes(part, {"molist"});
                parsed[name] = SingleValueList(part, "molist", 1, 12);
            } else if (name == "bysetpos") {
                OnlyAttributes(part, {"poslist"});
                parsed[name] = SingleValueList(part, "poslist", -1, 5);
            } else if (name == "wkst") {
                // wkst depends on freq, which is set from the rule's own attribute before any part
                // is read.
                if (parsed["freq"] != "WEE") {
                    Invalid("wkst is for weekly rules");
                }
                OnlyAttributes(part, {"day"});
                parsed[name] = OneOf(part, "day", {WeekDays.begin(), WeekDays.end()});
            } else if (name == "until") {
                OnlyAttributes(part, {"d"});
                std::string until = Required(part, "d");
                // until must be a day without time.
                if (ParseDate(until, "until").timed) {
                    Invalid("until is a day: " + until);
                }
                parsed[name] = until;
            } else {
                // Since ElementOrder puts until before count, a count after an until is the only
                // way both can occur, and that combination faults here.
                if (parsed.contains("until")) {
                    Invalid("a rule ends either on a date or after a count");
                }
                OnlyAttributes(part, {"num"});
                parsed[name] = Number(part, "num", 1, 100000);
            }
        }
        CheckPattern(parsed);
        return parsed;
    }

    // The patterns: daily and weekly (days optional), monthly on a day or on the n-th weekday,
    // yearly on a day of a month or on the n-th weekday of a month.
    static void CheckPattern(const Json& rule) {
        // Each allowed pattern is its part names joined by single spaces, in the fixed order of
        // the loop below. wkst, until and count are left out. For example, a monthly rule with
        // interval and bymonthday gives "interval bymonthday" and passes, while a yearly rule with
        // an interval faults.
        static const std::map<std::string, std::set<std::string>> patterns = {
            {"DAI", {"interval", "interval byday"}},
            {"WEE", {"interval", "interval byday"}},
            {"MON", {"interval bymonthday", "interval byday bysetpos"}},
            {"YEA", {"bymonthday bymonth", "byday bymonth bysetpos"}}};
        std::string parts;
        for (const char* part : {"interval", "byday", "bymonthday", "bymonth", "bysetpos"}) {
            if (rule.contains(part)) {
                parts += (parts.empty() ? "" : " ") + std::string(part);
            }
        }
        const std::string& freq = rule["freq"].get_ref<const std::string&>();
        if (!patterns.at(freq).contains(parts)) {
            std::string allowed;
            for (const std::string& pattern : patterns.at(freq)) {
                allowed += (allowed.empty() ? "" : " or ") + pattern;
            }
            // The fault lists every accepted pattern of that frequency, joined by "or".
            Invalid("a " + freq + " rule with \"" + parts + "\" (it takes " + allowed + ")");
        }
    }

    // wkday elements, Sunday first, each day once.
    static Json ParseWeekdays(const Xml::Node& byday) {
        Json days = Json::array();
        size_t next = 0;
        for (const Xml::Node& day : byday.ChildElements()) {
            if (day.LocalName() != "wkday") {
                Invalid("unexpected element " + day.LocalName() + " in byday");
            }
            OnlyAttributes(day, {"day"});
            NoChildren(day);
            std::string name = Required(day, "day");
            auto known = std::find(WeekDays.begin(), WeekDays.end(), name);
            // A day whose index is below the one after the previous day is repeated or out of
            // order. For example, MO WE passes, while WE MO and MO MO fault.
            if (known == WeekDays.end() || static_cast<size_t>(known - WeekDays.begin()) < next) {
                Invalid("unknown, repeated or misplaced wkday \"" + name + "\"");
            }
            next = static_cast<size_t>(known - WeekDays.begin()) + 1;
            days.push_back(name);
        }
        if (days.empty()) {
            Invalid("byday without wkday");
        }
        return days;
    }

    static Json ParseAlarm(const Xml::Node& alarm) {
        OnlyAttributes(alarm, {"action"});
        Json parsed{{"action", OneOf(alarm, "action", {"DISPLAY", "AUDIO", "EMAIL"})}};
        std::vector<Xml::Node> triggers = alarm.ChildElements();
        if (triggers.size() != 1 || triggers[0].LocalName() != "trigger") {
            Invalid("alarm must hold one trigger");
        }
        OnlyAttributes(triggers[0], {});
        std::vector<Xml::Node> rels = triggers[0].ChildElements();
        if (rels.size() != 1 || rels[0].LocalName() != "rel") {
            Invalid("trigger must hold one rel");
        }
        const Xml::Node& rel = rels[0];
        OnlyAttributes(rel, {"related", "neg", "w", "d", "h", "m", "s"});
        NoChildren(rel);
        parsed["related"] = OneOf(rel, "related", {"START", "END"});
        // neg is optional, but when present it must be "0" or "1". Only "1" marks the trigger as
        // before.
        parsed["before"] = rel.Attribute("neg").has_value() && OneOf(rel, "neg", {"0", "1"}) == "1";
        int64_t minutes = 0;
        static const std::vector<std::pair<const char*, int64_t>> units = {
            {"w", 7 * 1440}, {"d", 1440}, {"h", 60}, {"m", 1}};
        for (const auto& [unit, factor] : units) {
            if (rel.Attribute(unit)) {
                minutes += Number(rel, unit, 0, 1000000) * factor;
            }
        }
        parsed["minutes"] = minutes;
        if (rel.Attribute("s")) {
            parsed["seconds"] = Number(rel, "s", 0, 59);
        }
        return parsed;
    }

    // The body: plain text, plain text with HTML as alternatives, or a calendar text.
    static Json ParseBody(const Xml::Node& mp) {
        std::string type = OneOf(mp, "ct", {"text/plain", "text/calendar", "multipart/alternative"});
        if (type != "multipart/alternative") {
            // A single part is stored under "text" or "calendar". BodyContent checks its
            // attributes and its one content child.
            return Json{{type == "text/plain" ? "text" : "calendar", BodyContent(mp)}};
        }
        OnlyAttributes(mp, {"ct"});
        std::vector<Xml::Node> parts = mp.ChildElements();
        if (parts.size() != 2 || parts[0].LocalName() != "mp" || parts[1].LocalName() != "mp" ||
            OneOf(parts[0], "ct", {"text/plain"}).empty() || OneOf(parts[1], "ct", {"text/html"}).empty()) {
            Invalid("multipart/alternative must hold a text/plain and a text/html mp");
        }
        return Json{{"text", BodyContent(parts[0])}, {"html", BodyContent(parts[1])}};
    }

    static std::string BodyContent(const Xml::Node& mp) {
        OnlyAttributes(mp, {"ct"});
        std::vector<Xml::Node> content = mp.ChildElements();
        if (content.size() != 1 || content[0].LocalName() != "content") {
            Invalid("mp " + mp.Attribute("ct").value_or("") + " must hold one content");
        }
        OnlyAttributes(content[0], {});
        NoChildren(content[0]);
        return content[0].Text();
    }

    Json ParseAttach(const Xml::Node& attach) {
        OnlyAttributes(attach, {"aid"});
        NoChildren(attach);
        std::string list = Required(attach, "aid");
        Json attachments = Json::array();
        size_t start = 0;
        // The list splits on commas, and an empty piece faults. That covers an empty list and a
        // leading, trailing or doubled comma: "a,,b" faults, while "a,b" gives two tokens.
        while (true) {
            size_t comma = list.find(',', start);
            std::string token = list.substr(start, comma - start);
            if (token.empty()) {
                Invalid("empty upload token in attach");
            }
            // Each token also goes into the shared vector, in request order, for the caller to
            // resolve into uploads.
            tokens_.push_back(token);
            attachments.push_back(Json{{"aid", token}});
            if (comma == std::string::npos) {
                return attachments;
            }
            start = comma + 1;
        }
    }

    ComponentKind kind_;
    bool isTask_;
    std::vector<std::string>& tokens_;
    std::set<std::string> zoneIds_;
    // Set by ParseInv from inv's attributes before the date children are read.
    bool allDay_ = false;
    // The index in TaskProperties from which the next xprop may come.
    size_t nextTaskProperty_ = 0;
};

}  // namespace

ParsedInvitation ParseInvitation(const Xml::Node& request, bool isTask) {
    ParsedInvitation result;
    Json exceptions = Json::array();
    Json cancellations = Json::array();
    Json series;
    for (const Xml::Node& holder : request.ChildElements()) {
        std::string name = holder.LocalName();
        // Holders must come in this order: exactly one default first, then excepts (none after a
        // cancel), then cancels. A task takes the default alone. For example, "default cancel
        // except" faults on the except.
        if (name == "default" && series.is_null() && exceptions.empty() && cancellations.empty()) {
            series = ComponentParser(ComponentKind::Default, isTask, result.attachmentTokens).Parse(holder);
        } else if (name == "except" && !series.is_null() && cancellations.empty() && !isTask) {
            exceptions.push_back(
                ComponentParser(ComponentKind::Exception, isTask, result.attachmentTokens).Parse(holder));
        } else if (name == "cancel" && !series.is_null() && !isTask) {
            cancellations.push_back(
                ComponentParser(ComponentKind::Cancellation, isTask, result.attachmentTokens).Parse(holder));
        } else {
            Invalid("unexpected or misplaced element " + name + " in " + request.LocalName());
        }
    }
    if (series.is_null()) {
        Invalid(request.LocalName() + " without default");
    }
    // With no uid on the series, the result's uid is empty.
    result.uid = series.value("uid", "");
    for (const Json* list : {&exceptions, &cancellations}) {
        for (const Json& component : *list) {
            // Each exception and cancellation must carry the series uid. A component without uid
            // reads as empty, so it matches a series without uid.
            if (component.value("uid", "") != result.uid) {
                Invalid("a changed or cancelled occurrence with another uid than its series");
            }
        }
    }
    result.parsed["default"] = series;
    result.parsed["exceptions"] = exceptions;
    result.parsed["cancellations"] = cancellations;
    // The whole invitation is checked by SeriesOccurrences only after every component has passed
    // on its own.
    SeriesOccurrences(result.parsed).Check();
    return result;
}

}  // namespace Tarvik::TestServer
