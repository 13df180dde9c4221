/*
 * Tests AddressResolver, which turns sender addresses into mail addresses, partly against a local
 * slapd holding three entries. SMTP addresses pass through unchanged, other types such as X400
 * fail, and EX addresses are looked up in the directory named by DirectoryAccess. The resolver may
 * rewrite params.settings, either normalising the path or taking the dialog's answer, and sets
 * params.declined when it switches resolution off. ScriptedPrompt answers in place of the dialog.
 * DirectoryTest starts a server for each test and points params at it before the test builds its
 * resolver.
 */
#include "convert/address/AddressResolver.h"

#include <gtest/gtest.h>

#include <memory>

#include "convert/address/LdapDirectory.h"
#include "tests/support/SlapdServer.h"

using namespace Tarvik::MAPI;
using TestSupport::SlapdServer;

namespace {

// Alice's address matches her legacyExchangeDN verbatim, while Bob's only matches after being
// reversed into the comma-joined LDAP form held in distinguishedName.
const char* const aliceDn = "/o=Example/ou=First Administrative Group/cn=Recipients/cn=alice";
const char* const bobDn = "/o=Example/ou=First Administrative Group/cn=Recipients/cn=bob";

// Alice is found by her legacyExchangeDN; Bob, as in Active Directory, by the LDAP form of his
// Exchange address; Carol has no mail.
const char* const directoryEntries = R"(dn: dc=example,dc=org
objectClass: dcObject
objectClass: organization
o: Example
dc: example

dn: ou=people,dc=example,dc=org
objectClass: organizationalUnit
ou: people

dn: cn=alice,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
objectClass: exchangeRecipient
cn: alice
sn: Alice
mail: alice@example.org
legacyExchangeDN: /o=Example/ou=First Administrative Group/cn=Recipients/cn=alice

dn: cn=bob,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
objectClass: extensibleObject
cn: bob
sn: Bob
mail: bob@example.org
distinguishedName: cn=bob,cn=Recipients,ou=First Administrative Group,o=Example

dn: cn=carol,ou=people,dc=example,dc=org
objectClass: inetOrgPerson
objectClass: exchangeRecipient
cn: carol
sn: Carol
legacyExchangeDN: /o=Example/ou=First Administrative Group/cn=Recipients/cn=carol
)";

// Builds an EX-type sender address and leaves the third member empty.
SenderAddress Exchange(const std::string& address) {
    return {"EX", address, {}};
}

// Answers the directory dialog from a script and counts how often it was shown.
class ScriptedPrompt : public IDirectoryPrompt {
  public:
    // Returned on every call; an empty optional means the dialog was cancelled, which the
    // declining tests rely on.
    std::optional<DirectorySettings> answer;
    int asked = 0;
    // Keeps the settings the dialog was last prefilled with, so a test can check that the failing
    // values were shown.
    DirectorySettings shownWith;

    // Records the call before answering, so tests can check both how often the resolver asked and
    // what it offered.
    std::optional<DirectorySettings> AskForDirectory(const DirectorySettings& current) override {
        ++asked;
        shownWith = current;
        return answer;
    }
};

class DirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory tests need the slapd binary; without it they are skipped rather than
        // failed.
        if (!SlapdServer::Available()) {
            GTEST_SKIP() << "slapd is not installed";
        }
        SlapdServer::Options options;
        // The extra schema lets the server accept the exchangeRecipient class and legacyExchangeDN
        // attribute that directoryEntries uses.
        options.extraSchemas = {TestSupport::SourceDir() / "tests/convert/address/exchange.schema"};
        options.ldif = directoryEntries;
        server = std::make_unique<SlapdServer>(options);
        // Every test starts from the server's own URI; tests that need another path overwrite it
        // before creating their resolver.
        params.settings.server = server->Uri();
    }

    DirectoryAccess params;
    ScriptedPrompt prompt;
    std::unique_ptr<SlapdServer> server;
};

}  // namespace

TEST(AddressResolver, SmtpAddressesNeedNoDirectoryAndOtherTypesFail) {
    DirectoryAccess params;
    // With asked still 0 and declined still false at the end, the test shows that no directory
    // lookup happened.
    params.settings.server = "LDAP://127.0.0.1:1";  // would fail and ask if it were used
    ScriptedPrompt prompt;
    AddressResolver resolver(params, true, &prompt);
    EXPECT_EQ(resolver.Resolve({"SMTP", "someone@example.org", {}}), "someone@example.org");
    // An empty SMTP address comes back as an empty string, which is a value and not a failure.
    EXPECT_EQ(resolver.Resolve({"SMTP", "", {}}), "");
    EXPECT_FALSE(resolver.Resolve({"X400", "c=de;a= ;p=Org;", {}}));
    // The type match is case-sensitive: lower-case smtp counts as an unknown type.
    EXPECT_FALSE(resolver.Resolve({"smtp", "lower-case type", {}}));
    EXPECT_EQ(prompt.asked, 0);
    EXPECT_FALSE(params.declined);
}

TEST(AddressResolver, ConsoleRunWithoutDirectoryFailsAtOnceAndStaysOn) {
    DirectoryAccess params;
    ScriptedPrompt prompt;
    // With false as the second argument and no server configured, each EX lookup fails at once
    // without asking. Declined stays false, so the second call fails in the same way instead of
    // being switched off.
    AddressResolver resolver(params, false, &prompt);
    EXPECT_FALSE(resolver.Resolve(Exchange(aliceDn)));
    EXPECT_FALSE(resolver.Resolve(Exchange(aliceDn)));
    EXPECT_EQ(prompt.asked, 0);
    EXPECT_FALSE(params.declined);
}

TEST(AddressResolver, DecliningTheDialogSwitchesResolutionOff) {
    DirectoryAccess params;
    ScriptedPrompt prompt;  // answers "cancel"
    // The first EX lookup opens the dialog, and its empty answer sets declined. Bob then fails
    // without a second dialog, so asked stays at 1.
    AddressResolver resolver(params, true, &prompt);
    EXPECT_FALSE(resolver.Resolve(Exchange(aliceDn)));
    EXPECT_FALSE(resolver.Resolve(Exchange(bobDn)));
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_TRUE(params.declined);
}

TEST(LdapDirectory, FilterEscapesTheAddress) {
    // The filter ORs two tests: the address reversed into its comma-joined LDAP form against
    // distinguishedName, and the address verbatim against legacyExchangeDN.
    EXPECT_EQ(ExchangeAddressFilter("/o=Org/ou=Site/cn=Recipients/cn=user"),
              "(|(distinguishedName=cn=user,cn=Recipients,ou=Site,o=Org)"
              "(legacyExchangeDN=/o=Org/ou=Site/cn=Recipients/cn=user))");
    // Filter metacharacters become backslash hex escapes: * becomes \2a, ) becomes \29 and (
    // becomes \28. As a result, the address cannot add terms such as mail=* to the filter.
    EXPECT_EQ(ExchangeAddressFilter("/o=A/cn=*)(mail=*"),
              "(|(distinguishedName=cn=\\2a\\29\\28mail=\\2a,o=A)(legacyExchangeDN=/o=A/"
              "cn=\\2a\\29\\28mail=\\2a))");
    // In the distinguishedName form the comma is DN-escaped with a backslash, and that backslash
    // is then filter-escaped to \5c. The legacyExchangeDN form needs neither escape.
    EXPECT_EQ(ExchangeAddressFilter("/o=A/cn=Smith, John"),
              "(|(distinguishedName=cn=Smith\\5c, John,o=A)(legacyExchangeDN=/o=A/cn=Smith, John))");
    EXPECT_EQ(DirectoryPath("dc1.example.org"), "LDAP://dc1.example.org");
    EXPECT_EQ(DirectoryPath("ldaps://dc1.example.org:636"), "ldaps://dc1.example.org:636");
    EXPECT_EQ(DirectoryPath("LDAP://dc1/dc=example,dc=org"), "LDAP://dc1/dc=example,dc=org");
}

TEST_F(DirectoryTest, ResolvesByLegacyDnOrItsLdapForm) {
    // The server is given as a bare host and port, without a scheme.
    params.settings.server = "127.0.0.1:" + std::to_string(server->Port());
    AddressResolver resolver(params, true, &prompt);
    EXPECT_EQ(resolver.Resolve(Exchange(aliceDn)), "alice@example.org");
    EXPECT_EQ(resolver.Resolve(Exchange(bobDn)), "bob@example.org");
    EXPECT_EQ(params.settings.server, "LDAP://127.0.0.1:" + std::to_string(server->Port()));
    EXPECT_EQ(prompt.asked, 0);
}

TEST_F(DirectoryTest, MissesFailButKeepResolutionOn) {
    AddressResolver resolver(params, true, &prompt);
    // An unknown address, an entry without mail (Carol), a bare wildcard and an empty address all
    // fail without switching resolution off. The final Alice lookup shows that the directory is
    // still in use.
    EXPECT_FALSE(resolver.Resolve(Exchange("/o=Example/cn=Recipients/cn=nobody")));
    EXPECT_FALSE(
        resolver.Resolve(Exchange("/o=Example/ou=First Administrative Group/cn=Recipients/cn=carol")));
    EXPECT_FALSE(resolver.Resolve(Exchange("*")));  // a wildcard matches nobody
    EXPECT_FALSE(resolver.Resolve(Exchange("")));
    EXPECT_EQ(resolver.Resolve(Exchange(aliceDn)), "alice@example.org");
    EXPECT_FALSE(params.declined);
}

TEST_F(DirectoryTest, CachesWhatItFound) {
    AddressResolver resolver(params, true, &prompt);
    EXPECT_EQ(resolver.Resolve(Exchange(aliceDn)), "alice@example.org");
    // With the server stopped, only the cache can answer the repeated Alice lookup.
    server->Stop();
    EXPECT_EQ(resolver.Resolve(Exchange(aliceDn)), "alice@example.org");
    // An address not yet known fails now, without switching resolution off.
    EXPECT_FALSE(resolver.Resolve(Exchange(bobDn)));
    EXPECT_FALSE(params.declined);
}

TEST_F(DirectoryTest, BindsWithTheConfiguredAccountAndASearchBaseFromThePath) {
    // The part after the host names the search base, and the root account authenticates the bind;
    // Alice is still found under ou=people.
    params.settings.server = server->Uri() + "/ou=people,dc=example,dc=org";
    params.settings.user = server->RootDn();
    params.settings.password = server->RootPassword();
    AddressResolver resolver(params, true, &prompt);
    EXPECT_EQ(resolver.Resolve(Exchange(aliceDn)), "alice@example.org");
}

TEST_F(DirectoryTest, AsksOnceWhenBindingFailsAndUsesTheAnswer) {
    params.settings.user = server->RootDn();
    // The bind with this password fails, so the dialog is shown once, prefilled with these
    // settings. Its answer replaces params.settings, and the second lookup uses it without asking
    // again.
    params.settings.password = "wrong";
    prompt.answer = DirectorySettings{server->Uri(), server->RootDn(), server->RootPassword()};
    AddressResolver resolver(params, true, &prompt);
    EXPECT_EQ(resolver.Resolve(Exchange(aliceDn)), "alice@example.org");
    EXPECT_EQ(resolver.Resolve(Exchange(bobDn)), "bob@example.org");
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_EQ(prompt.shownWith.password, "wrong");
    EXPECT_EQ(params.settings.password, server->RootPassword());
}

TEST_F(DirectoryTest, SwitchesOffWhenBindingFailsAgain) {
    params.settings.user = server->RootDn();
    params.settings.password = "wrong";
    // The dialog's answer also fails to bind. The resolver does not ask again but sets declined;
    // after that EX lookups fail, while SMTP addresses still pass through.
    prompt.answer = DirectorySettings{server->Uri(), server->RootDn(), "still wrong"};
    AddressResolver resolver(params, true, &prompt);
    EXPECT_FALSE(resolver.Resolve(Exchange(aliceDn)));
    EXPECT_TRUE(params.declined);
    EXPECT_FALSE(resolver.Resolve(Exchange(bobDn)));
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_EQ(resolver.Resolve({"SMTP", "still@works.org", {}}), "still@works.org");
}

TEST_F(DirectoryTest, AsksForADirectoryWhenNoneIsConfigured) {
    // An empty server counts as unconfigured, so even the first lookup asks, and the server from
    // the answer is kept in params.
    params.settings.server.clear();
    prompt.answer = DirectorySettings{server->Uri(), "", ""};
    AddressResolver resolver(params, true, &prompt);
    EXPECT_EQ(resolver.Resolve(Exchange(aliceDn)), "alice@example.org");
    EXPECT_EQ(params.settings.server, server->Uri());
    EXPECT_EQ(prompt.asked, 1);
}

TEST_F(DirectoryTest, UnreachableOrTlsMismatchedServersFailTheBind) {
    for (std::string path :
         {"ldaps://127.0.0.1:" + std::to_string(server->Port()), std::string("LDAP://127.0.0.1:1")}) {
        DirectoryAccess fresh;
        fresh.settings.server = path;
        AddressResolver resolver(fresh, false);  // nobody to ask
        EXPECT_FALSE(resolver.Resolve(Exchange(aliceDn))) << path;
        EXPECT_TRUE(fresh.declined) << path;
    }
}
