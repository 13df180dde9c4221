// The newer-version check: versions compared component by component, the download link taken only
// from the server the login talks to, and the whole check after a login over HTTPS whose certificate
// the user first refuses, then accepts: the downloads page is fetched over the same HTTPS port with
// the accepted certificate, and its link is offered only when the page has one.

#include <gtest/gtest.h>

#include "import/wizard/NewerVersionCheck.h"
#include "runtime/Text.h"
#include "tests/wizard/WizardTestSupport.h"

namespace Tarvik::Import::Wizard::Test {

namespace {

TEST(NewerVersion, ComparesComponentsAsNumbers) {
    struct Case {
        const char* own;
        const char* server;
        bool newer;
    };
    for (const Case& c :
         {Case{"7.9", "7.10", true}, Case{"7.10", "7.9", false}, Case{"7.1.3", "7.1.4_GA", true},
          Case{"7.1.4", "7.1.4_GA_2555", false}, Case{"7.1", "6.0.10", false},
          Case{"1.0.0", "8.8.15_GA_4007", true}, Case{"1.0.0", "", false}, Case{"1.0.0", "GA", false},
          Case{"1.0", "1.0.0.1", true}}) {
        EXPECT_EQ(IsServerNewer(c.own, c.server), c.newer) << c.own << " against " << c.server;
    }
}

TEST(NewerVersion, OffersOnlyAMarkedLinkOnTheSameServer) {
    // Relative links are resolved against this page, e.g. "w.deb" becomes
    // .../tarvik/downloads/w.deb.
    QUrl page("https://mail.example.org:8443/tarvik/downloads/index.html");
    struct Case {
        const char* html;
        const char* offered;  // nullptr: nothing
    };
    // A link is offered only when its text holds "REROZA" in capitals, it is https, and its host
    // and port equal the page's. The host matches regardless of case. A link to another host,
    // another port or plain http, or an unterminated href, yields nothing.
    for (const Case& c : {Case{R"(<A HREF="/downloads/REROZA-2.0.deb">REROZA Import Wizard 2.0</A>)",
                               "https://mail.example.org:8443/downloads/REROZA-2.0.deb"},
                          Case{R"(<a href="other.zip">Other tool</a><a href="w.deb">REROZA wizard</a>)",
                               "https://mail.example.org:8443/tarvik/downloads/w.deb"},
                          Case{R"(<A HREF="https://MAIL.example.org:8443/w.deb">REROZA</A>)",
                               "https://mail.example.org:8443/w.deb"},
                          Case{R"(<A HREF="/w.deb">Import wizard</A>)", nullptr},
                          Case{R"(<A HREF="/w.deb">reroza wizard</A>)", nullptr},
                          Case{R"(<A HREF="http://mail.example.org:8443/w.deb">REROZA</A>)", nullptr},
                          Case{R"(<A HREF="https://evil.example.net/w.deb">REROZA</A>)", nullptr},
                          Case{R"(<A HREF="//evil.example.net/w.deb">REROZA</A>)", nullptr},
                          Case{R"(<A HREF="https://mail.example.org/w.deb">REROZA</A>)", nullptr},
                          Case{R"(<A HREF="/w.deb)", nullptr}, Case{"", nullptr}}) {
        std::optional<QUrl> link = FindDownloadLink(c.html, page);
        if (c.offered == nullptr) {
            // gtest builds the streamed message only when the expectation fails, that is when a
            // link was found, so dereferencing it here is reached only with a value.
            EXPECT_FALSE(link) << c.html << " offered " << link->toString().toStdString();
        } else {
            ASSERT_TRUE(link) << c.html;
            EXPECT_EQ(link->toString().toStdString(), c.offered) << c.html;
        }
    }
}

// Server version 9.0.1_GA is newer than the wizard's version, so the check fetches the downloads
// page, which this config serves as the given HTML.
std::string ConfigWithDownloads(const std::string& page) {
    nlohmann::json config = nlohmann::json::parse(TestSupport::ReferenceServer::DefaultConfig());
    config["serverVersion"] = "9.0.1_GA";
    config["downloadsPage"] = page;
    return config.dump();
}

class VersionCheckOverTls : public WizardTest {
  protected:
    // Each fixture starts the reference server over TLS with its own downloads page.
    explicit VersionCheckOverTls(const std::string& page)
        : WizardTest(TestSupport::ReferenceServerOptions{.config = ConfigWithDownloads(page), .tls = true}) {}

    // Refuses the certificate once, then accepts it.
    void LogOn() {
        // LogOn: answering No keeps the wizard on the destination page with one message and
        // acceptInvalidCertificate false. Yes reaches the MAPI logon page after the question is
        // shown once more, with both TLS flags set.
        ASSERT_EQ(Next(), kDestinationPage);
        FillDestination();
        answerer.Queue(QMessageBox::No);
        EXPECT_EQ(Next(), kDestinationPage);
        std::vector<ShownMessage> shown = TakeMessages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "Invalid Certificate");
        EXPECT_NE(shown[0].text.find("Continue with the invalid certificate?"), std::string::npos);
        EXPECT_FALSE(params.acceptInvalidCertificate);

        answerer.Queue(QMessageBox::Yes);
        EXPECT_EQ(Next(), kMapiLogonPage);
        EXPECT_EQ(TakeMessages().size(), 1u) << "asked again";
        EXPECT_TRUE(params.acceptInvalidCertificate);
        EXPECT_TRUE(params.sslEnabled);
    }
};

class VersionCheckWithLink : public VersionCheckOverTls {
  protected:
    // Only the second link carries the mark, so it is the one expected to be offered.
    VersionCheckWithLink()
        : VersionCheckOverTls(
              R"(<html><body><A HREF="/downloads/elsewhere.zip">Other</A>)"
              R"(<A HREF="/downloads/wizard-9.0.deb">REROZA Import Wizard</A></body></html>)") {}
};

TEST_F(VersionCheckWithLink, OffersTheLinkOverTheLoginsConnection) {
    LogOn();
    ASSERT_EQ(answerer.downloadOffers.size(), 1u);
    EXPECT_EQ(answerer.downloadOffers[0],
              "https://127.0.0.1:" + std::to_string(server.Port()) + "/downloads/wizard-9.0.deb");
}

class VersionCheckWithoutLink : public VersionCheckOverTls {
  protected:
    // The marked link points to another host and the same-host link lacks the mark, so neither may
    // be offered.
    VersionCheckWithoutLink()
        : VersionCheckOverTls(R"(<html><A HREF="https://evil.example.net/w.deb">REROZA</A>)"
                              R"(<A HREF="/downloads/w.deb">Wizard</A></html>)") {}
};

TEST_F(VersionCheckWithoutLink, OffersNothing) {
    LogOn();
    EXPECT_TRUE(answerer.downloadOffers.empty());
}

}  // namespace

}  // namespace Tarvik::Import::Wizard::Test
