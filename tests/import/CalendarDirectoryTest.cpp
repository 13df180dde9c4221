// The organizer and attendee rules with Exchange addresses resolved through a real directory (slapd)
// by the resolver the import uses: a meeting whose organizer and attendees are known only by their
// Exchange addresses gets their SMTP addresses; one the directory does not know is dropped; with no
// organizer among the recipients, the delegate's principal (sent-representing) is resolved.

#include <gtest/gtest.h>

#include <memory>

#include "convert/address/AddressResolver.h"
#include "convert/calendar/AppointmentConverter.h"
#include "import/CalendarItemReader.h"
#include "tests/convert/calendar/CalendarFixture.h"
#include "tests/support/SlapdServer.h"

namespace Tarvik::Import {

namespace {

using nlohmann::json;
using TestSupport::SlapdServer;

constexpr const char* kAliceDn = "/o=Example/ou=Site/cn=Recipients/cn=alice";
constexpr const char* kBobDn = "/o=Example/ou=Site/cn=Recipients/cn=bob";

// Wraps a message description in a fixed one-hour appointment, so each test varies only the
// recipients or the sender.
json Meeting(json message) {
    return {{"appointment",
             {{"subject", "Directory meeting"},
              {"start", "2026-02-10T08:00:00Z"},
              {"end", "2026-02-10T09:00:00Z"},
              {"uid", "0A"},
              {"message", std::move(message)}}}};
}

// Builds an EX-type recipient whose only address is the Exchange one, so an SMTP address can come
// only from the directory.
json ExchangeRecipient(const char* name, const char* dn, int flags, int type) {
    return {{"name", name}, {"addrType", "EX"}, {"email", dn}, {"entryId", "01"}, {"flags", flags}, {"type", type}};
}

class CalendarDirectoryTest : public ::testing::Test {
  protected:
    // The test is skipped instead of failing where slapd is missing; the directory URI must be set
    // before the resolver is built from the access settings.
    void SetUp() override {
        if (!SlapdServer::Available()) {
            GTEST_SKIP() << "slapd is not installed";
        }
        directory = std::make_unique<SlapdServer>(SlapdServer::ExchangeRecipients());
        access.settings.server = directory->Uri();
        addresses = std::make_unique<Tarvik::MAPI::AddressResolver>(access, false);
        rules.organizer.accountAddress = "user@example.com";
    }

    // ConvertAppointment resolves addresses through LookupOf over the directory resolver; only the
    // resulting invite set is kept.
    Tarvik::Mail::InviteSet Convert(const json& description) {
        return Tarvik::Mail::ConvertAppointment(Tarvik::Mail::Testing::AppointmentFromJson(description), rules,
                                                LookupOf(*addresses))
            .set;
    }

    std::unique_ptr<SlapdServer> directory;
    Tarvik::MAPI::DirectoryAccess access;
    std::unique_ptr<Tarvik::MAPI::AddressResolver> addresses;
    Tarvik::Mail::CalendarOptions rules;
};

// Alice, with flags 3, becomes the organizer and Bob the single attendee with his display name;
// the recipient the directory does not know is dropped, leaving one attendee.
TEST_F(CalendarDirectoryTest, ExchangeAddressesOfOrganizerAndAttendeesBecomeTheirSmtpAddresses) {
    Tarvik::Mail::InviteSet set = Convert(Meeting(
        {{"recipients",
          {ExchangeRecipient("Alice", kAliceDn, 3, 1), ExchangeRecipient("Bob", kBobDn, 1, 1),
           ExchangeRecipient("Gone", "/o=Example/ou=Site/cn=Recipients/cn=gone", 1, 2)}}}));
    const Tarvik::Mail::Comp& series = set.series.components.at(0);
    ASSERT_TRUE(series.organizer);
    EXPECT_EQ(series.organizer->address, "alice@example.org");
    ASSERT_EQ(series.attendees.size(), 1u);
    EXPECT_EQ(series.attendees[0].address, "bob@example.org");
    EXPECT_EQ(series.attendees[0].displayName, "Bob");
}

// Bob sends on behalf of Alice; with no organizer among the recipients, Alice's represented
// Exchange address is resolved to her SMTP address and becomes the organizer.
TEST_F(CalendarDirectoryTest, WithoutAnOrganizerAmongTheRecipientsTheDelegatesPrincipalIsResolved) {
    Tarvik::Mail::InviteSet set = Convert(Meeting({{"sender",
                                                    {{"name", "Bob"},
                                                     {"email", kBobDn},
                                                     {"entryId", "01"},
                                                     {"addrType", "EX"},
                                                     {"repName", "Alice"},
                                                     {"repEmail", kAliceDn},
                                                     {"repEntryId", "02"},
                                                     {"repAddrType", "EX"}}}}));
    const Tarvik::Mail::Comp& series = set.series.components.at(0);
    ASSERT_TRUE(series.organizer);
    EXPECT_EQ(series.organizer->address, "alice@example.org");
}

}  // namespace

}  // namespace Tarvik::Import
