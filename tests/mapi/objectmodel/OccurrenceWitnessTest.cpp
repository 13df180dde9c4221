// The occurrences of every series in the pstgen fixtures of tests/mapi/fixtures, as the blob implies
// them, equal libical's expansion of the series as an RRULE with EXDATEs in its zone.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/mapi/objectmodel/IcalWitness.h"
#include "tests/mapi/source/SourceFixture.h"
#include "tests/support/TestSupport.h"

namespace Tarvik::Mapi {
namespace {

// Both expansions stop at this many occurrences, so series that never end are compared on their
// first 400 dates.
constexpr size_t kLimit = 400;

TEST(OccurrenceWitness, EverySeriesOfTheFixturesAgreesWithLibical) {
    SourceFixture::PrepareSource();
    size_t witnessed = 0;
    for (const char* fixture : {"calendar-items", "objectmodel-items"}) {
        auto pst = SourceFixture::Open(SourceFixture::BuildPst(fixture));
        ASSERT_TRUE(pst);
        std::ifstream in(TestSupport::SourceDir() / "tests/mapi/fixtures" / (std::string(fixture) + ".json"));
        const nlohmann::json description = nlohmann::json::parse(in);
        for (const nlohmann::json& folder : description["folders"]) {
            for (const nlohmann::json& m : folder["messages"]) {
                const std::string kind = m["class"];
                // Only appointments and tasks are checked, since only they can carry a recurrence;
                // the mail and contacts in the same fixtures are skipped.
                if (kind != "IPM.Appointment" && kind != "IPM.Task") {
                    continue;
                }
                SCOPED_TRACE(fixture + (": " + m["subject"].get<std::string>()));
                auto message = SourceFixture::OpenItemBySubject(*pst, folder["name"], m["subject"]);
                ASSERT_TRUE(message);
                std::optional<Testing::Series> series = Testing::SeriesOfItem(*message, kind);
                // Items for which SeriesOfItem gives no series are not recurring and are skipped
                // without being counted.
                if (!series) {
                    continue;
                }
                auto& [recurrence, zone] = *series;
                std::vector<int64_t> ours = Testing::BlobOccurrences(recurrence, zone, kLimit);
                EXPECT_FALSE(ours.empty());
                // On a mismatch the series is printed as iCalendar text, so the RRULE and EXDATEs
                // that libical expanded can be read directly.
                EXPECT_EQ(ours, Testing::LibicalOccurrences(recurrence, zone, kLimit))
                    << Testing::SeriesAsICalendar(recurrence, zone);
                ++witnessed;
            }
        }
    }
    // Counting the compared series stops the test from passing when every item is silently
    // skipped; the two fixtures together hold ten recurring series.
    EXPECT_EQ(witnessed, 10u);
}

}  // namespace
}  // namespace Tarvik::Mapi
