#pragma once
// The occurrences of a calendar item as the server sees them: the series' recurrence rules expanded
// by libical from its start, in the wall-clock time of the series' zone (so an occurrence keeps its
// local hour across a daylight-saving change), then moved by its changed occurrences (except) and
// removed by its cancelled ones (cancel). A single item has its one start.
//
// Times of day are UTC instants ("2013-03-04T08:00:00Z"); an all-day item's occurrences are days
// ("2013-03-04"). Only occurrences whose original start lies within two years of the series start
// are listed, so that the list never depends on the current date.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "testserver/CalendarTime.h"
#include "testserver/CalendarZone.h"

namespace Tarvik::TestServer {

class SeriesOccurrences {
  public:
    // `parsed` is a checked invitation: {"default": component, "exceptions": [...], "cancellations": [...]}.
    explicit SeriesOccurrences(const nlohmann::ordered_json& parsed);

    // Refuses (service.INVALID_REQUEST) a rule libical cannot expand, changed or cancelled
    // occurrences of an item without rule, a recurrence id given twice, and one that is no
    // occurrence of the series.
    void Check() const;

    // The starts as the dump lists them, in order.
    nlohmann::ordered_json Dump() const;

  private:
    struct Occurrence {
        CalendarDate wallClock;  // in the series' zone (or UTC)
        std::string key;         // instant or day, as listed
    };

    static std::string KeyOf(const nlohmann::ordered_json& dateElement, const ComponentZones& zones);
    std::string SeriesKey(const CalendarDate& wallClock) const;
    // The series' occurrences from its start while their wall-clock time is at most `last`
    // (seconds as FieldSeconds counts them).
    std::vector<Occurrence> Expand(int64_t last) const;
    void ExpandRule(const nlohmann::ordered_json& rule, int64_t last, std::vector<Occurrence>& into) const;
    // The occurrence a recurrence id names, or nullptr.
    const Occurrence* Find(const std::vector<Occurrence>& occurrences, const nlohmann::ordered_json& exceptId,
                           const ComponentZones& zones) const;
    int64_t LastRecurrenceId() const;
    int64_t WindowEnd() const;

    const nlohmann::ordered_json& parsed_;
    const nlohmann::ordered_json& series_;
    ComponentZones zones_;
    bool allDay_;
    std::optional<CalendarDate> start_;
    std::optional<std::string> startZone_;
};

}  // namespace Tarvik::TestServer
