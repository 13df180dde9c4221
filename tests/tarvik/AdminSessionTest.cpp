/*
 * Tests Tarvik::Admin::AdminSession against a ScriptedHttpResponder replaying
 * scenarios/admin-session.http on a loopback port. The fixture gives each test its own work
 * directory and run.log. The first test checks administrator authentication, account and domain
 * lookups, and a logged warning. The second checks that AdminSession::Open replaces the current
 * session.
 */
#include <gtest/gtest.h>

#include "runtime/Log.h"
#include "tarvik/AdminSession.h"
#include "tarvik/TarvikFaults.h"
#include "tests/support/ScriptedHttpResponder.h"
#include "tests/tarvik/ClientOptions.h"
#include "tests/tarvik/Golden.h"

namespace {

using Tarvik::Admin::AdminSession;
using TestSupport::ScriptedHttpResponder;

class AdminSessionTest : public ::testing::Test {
  protected:
    // The log goes into the test's own TempDir so the first test can read back what the session
    // logged.
    void SetUp() override { OpenLogFile((work_ / "run.log").string()); }
    void TearDown() override { CloseLogFile(); }

    TestSupport::TempDir work_;
};

TEST_F(AdminSessionTest, ChecksTheAdministratorAndLooksUpTheAccountAndItsDomain) {
    ScriptedHttpResponder server(TestSupport::TarvikTestDir() / "scenarios" / "admin-session.http");
    AdminSession& admin = AdminSession::Open(TestSupport::LoopbackOptions(server.Port(), work_.Path()));
    ASSERT_TRUE(admin.AdminAuthenticate("admin@example.com", "secret"));
    EXPECT_FALSE(admin.Info().isAdmin);
    EXPECT_TRUE(admin.Info().isDomainAdmin);
    EXPECT_EQ(admin.Info().serverVersion, "8.0.2");
    EXPECT_EQ(admin.AccountName(), "admin@example.com");

    std::unique_ptr<Tarvik::Admin::Account> account = admin.GetAdminAccount("bob");
    EXPECT_EQ(account->name, "bob@example.com");
    EXPECT_EQ(account->id, "4e1d-77");
    EXPECT_EQ(account->attributes,
              (std::map<std::string, std::string>{{"tarvikMailHost", "mail1"}, {"cn", "Bob"}}));
    EXPECT_NE(TestSupport::ReadFile(work_ / "run.log").find("Unable to fetch value for description"),
              std::string::npos);

    // An unknown domain gives an empty string, not an exception.
    EXPECT_EQ(admin.GetDomainPublicHostname("example.com"), "mail.example.com");
    EXPECT_EQ(admin.GetDomainPublicHostname("example.org"), "");
    EXPECT_THROW(admin.GetAdminAccount("nobody@example.com"), Tarvik::TarvikAccountException::NoSuchAccount);
    EXPECT_EQ(server.Problems(), std::vector<std::string>());
}

TEST_F(AdminSessionTest, OpeningAnotherSessionDropsTheFirstWithItsTokens) {
    ScriptedHttpResponder server(TestSupport::TarvikTestDir() / "scenarios" / "admin-session.http");
    AdminSession& first = AdminSession::Open(TestSupport::LoopbackOptions(server.Port(), work_.Path()));
    ASSERT_TRUE(first.AdminAuthenticate("admin@example.com", "secret"));
    // The second session points at port 1 and is never authenticated, so a missing token shows
    // that nothing carried over from the first.
    AdminSession& second = AdminSession::Open(TestSupport::LoopbackOptions(1, work_.Path()));
    EXPECT_EQ(AdminSession::Current(), &second);
    EXPECT_EQ(second.Session().authToken, std::nullopt);
    EXPECT_EQ(second.Connection().Port(), 1u);
}

}  // namespace
