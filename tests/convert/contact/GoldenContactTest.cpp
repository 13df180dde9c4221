// Golden contact conversions: each golden/<case>.json holds the items of a Contacts folder (pstgen's
// format, with one-off entry ids written as ContactFixture describes) and, under "tz", the time
// zone the conversion runs in. The items are written to a PST file, opened through the MAPI layer
// as an import opens them and converted; every item's attributes, content size and invalid list
// members must equal golden/<case>.expected.json, keyed by the item's subject. Exchange addresses
// are resolved in a real slapd holding one person, alice (/o=Example/.../cn=alice).
// TVK_UPDATE_GOLDEN=1 rewrites the expected files (review the difference before committing it).

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "convert/address/AddressResolver.h"
#include "mapi/platform/MapiInterfaces.h"
#include "tests/convert/contact/ContactFixture.h"
#include "tests/support/SlapdServer.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace Tarvik::MAPI;
using TestSupport::SlapdServer;

namespace {

fs::path GoldenDir() {
    return TestSupport::SourceDir() / "tests/convert/contact/golden";
}

nlohmann::ordered_json Describe(const ContactFixture::Converted& item) {
    nlohmann::ordered_json attributes = nlohmann::ordered_json::object();
    for (const auto& [name, value] : ContactAttributes(item.record)) {
        attributes[name] = value;
    }
    nlohmann::ordered_json described = {{"attributes", attributes}, {"contentSize", item.record.contentSize}};
    if (!item.invalidMembers.empty()) {
        described["invalidMembers"] = item.invalidMembers;
    }
    return described;
}

// Runs the conversion in the zone `tz` and restores the zone afterwards.
class ZoneScope {
  public:
    explicit ZoneScope(const std::string& tz) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        setenv("TZ", tz.c_str(), 1);
        tzset();
    }
    ~ZoneScope() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    std::optional<std::string> old_;
};

class GoldenContact : public testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite() {
        if (SlapdServer::Available()) {
            directory_ = std::make_unique<SlapdServer>(SlapdServer::ExchangeRecipients());
        }
    }
    static void TearDownTestSuite() { directory_.reset(); }

    void SetUp() override {
        if (!directory_) {
            GTEST_SKIP() << "slapd is not installed";
        }
        setenv("TVKIMPORT_REGISTRY", (dir_ / "registry.ini").c_str(), 1);
        MAPIInitialize(0);
    }
    void TearDown() override {
        MAPIUninitialize();
        unsetenv("TVKIMPORT_REGISTRY");
    }

    static std::unique_ptr<SlapdServer> directory_;
    TestSupport::TempDir dir_;
};
std::unique_ptr<SlapdServer> GoldenContact::directory_;

}  // namespace

TEST_P(GoldenContact, MatchesTheExpectedAttributes) {
    nlohmann::json input = nlohmann::json::parse(TestSupport::ReadFile(GoldenDir() / (GetParam() + ".json")));
    fs::path expectedPath = GoldenDir() / (GetParam() + ".expected.json");
    fs::path pst = dir_ / "case.pst";
    ContactFixture::WriteContactsPst(input["messages"], pst);

    DirectoryAccess access{{directory_->Uri(), "", ""}, false};
    AddressResolver addresses(access, false);
    nlohmann::ordered_json converted = nlohmann::ordered_json::object();
    {
        ZoneScope zone(input.value("tz", "UTC0"));
        for (const ContactFixture::Converted& item : ContactFixture::ConvertContacts(pst, addresses)) {
            ASSERT_FALSE(converted.contains(item.subject)) << "two items with the subject " << item.subject;
            converted[item.subject] = Describe(item);
        }
    }
    ASSERT_EQ(converted.size(), input["messages"].size());
    if (std::getenv("TVK_UPDATE_GOLDEN") != nullptr) {
        TestSupport::WriteFile(expectedPath, converted.dump(2) + "\n");
    }
    ASSERT_TRUE(fs::exists(expectedPath)) << expectedPath << " is missing (TVK_UPDATE_GOLDEN=1 writes it)";
    nlohmann::ordered_json expected = nlohmann::ordered_json::parse(TestSupport::ReadFile(expectedPath));
    for (const auto& [subject, item] : expected.items()) {
        EXPECT_EQ(converted.value(subject, nlohmann::ordered_json()), item) << GetParam() << ": " << subject;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenContact, testing::ValuesIn(TestSupport::GoldenCaseNames(GoldenDir())),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
