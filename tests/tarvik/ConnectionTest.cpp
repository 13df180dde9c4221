/*
 * Drives Connection against a scripted HTTP responder on the loopback address and checks the exact
 * exchange, the reuse of kept-alive connections and the error codes that transport failures
 * become. Each test gets a fresh temporary directory that serves as the connection's work
 * directory and holds the run log, which SetUp opens and TearDown closes. Tests then read that log
 * and the request copies left there after failures. SendError turns a failing Send into its
 * RpcException code, so tables of expected codes can be checked in a loop. The last test reads the
 * connect timeout from the user settings store.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "runtime/Log.h"
#include "runtime/SettingsStore.h"
#include "tarvik/AccountRequests.h"
#include "tarvik/Connection.h"
#include "tarvik/RpcException.h"
#include "tarvik/Vocabulary.h"
#include "tests/support/ScriptedHttpResponder.h"
#include "tests/tarvik/ClientOptions.h"
#include "tests/tarvik/Golden.h"
#include "tests/tarvik/TlsChannel.h"

namespace {

using namespace std::chrono_literals;
using Tarvik::Rpc::Connection;
using Tarvik::Rpc::RpcException;
using TestSupport::ScriptedHttpResponder;

using TestSupport::Scenario;

class ConnectionTest : public ::testing::Test {
  protected:
    // The log is opened inside this test's own work_, so the log checks see only this test's
    // lines.
    void SetUp() override { OpenLogFile((work_ / "run.log").string()); }
    void TearDown() override { CloseLogFile(); }

    // The error code of a failed Send, or 0.
    static uint32_t SendError(Connection& connection, std::string_view xml) {
        // Only RpcException is turned into a code; any other exception escapes and fails the test,
        // and a Send that returns gives 0.
        try {
            connection.Send(xml);
        } catch (const RpcException& error) {
            return error.ErrorCode();
        }
        return 0;
    }

    TestSupport::TempDir work_;
};

TEST_F(ConnectionTest, SendsExactBytesOnOneKeptAliveConnectionAndReturnsFaultBodies) {
    // The scenario file scripts the replies; the test ends by requiring no responder problems and
    // a single connection for both requests.
    ScriptedHttpResponder server(Scenario("soap-keep-alive.http"));
    Connection connection(TestSupport::LoopbackOptions(server.Port(), work_.Path()));

    Tarvik::Rpc::GetInfoRequest request;
    Tarvik::Xml::Document answer = connection.ExecuteAndParse(request);
    answer.SetSelectionNamespaces(Tarvik::Rpc::ResponseNamespaces(false));
    // A fault answer still comes back as a parsed document rather than an exception; its code is
    // read with the response namespaces selected.
    EXPECT_EQ(answer.SelectSingleNode("//l:Code").Text(), "service.AUTH_EXPIRED");

    // The non-ASCII character checks that the body goes out as its exact bytes, on the same
    // kept-alive connection as the first request.
    EXPECT_EQ(connection.Send("<x>ü</x>"), "<ok/>");

    EXPECT_EQ(server.Problems(), std::vector<std::string>());
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(ConnectionTest, RequestMeetingAStaleKeptAliveConnectionIsSentAgainOnANewOne) {
    ScriptedHttpResponder server(Scenario("stale-connection.http"));
    Connection connection(TestSupport::LoopbackOptions(server.Port(), work_.Path()));
    // Two connections in all show that the second request was sent again on a new connection after
    // the kept-alive one went stale.
    EXPECT_EQ(connection.Send("<GetInfoRequest/>"), "<one/>");
    EXPECT_EQ(connection.Send("<GetFolderRequest/>"), "<two/>");
    EXPECT_EQ(server.Problems(), std::vector<std::string>());
    EXPECT_EQ(server.Connections(), 2);
}

TEST_F(ConnectionTest, TransportFailuresBecomeWinHttpCodesAndDumpTheRequestMasked) {
    ScriptedHttpResponder server(Scenario("transport-failures.http"));
    Connection connection(TestSupport::LoopbackOptions(server.Port(), work_.Path()));
    // The one-second timeout keeps the "no answer" case, last in the table, from waiting for the
    // default timeout.
    connection.SetTimeout(1s);
    const std::string request =
        "<AuthRequest><account by=\"name\">anna</account><password>secret</password><password>old</password>"
        "</AuthRequest>";

    // An HTML error page is no transport failure; it parses to an empty document.
    const std::string& page = connection.Send(request);
    // The HTML page is returned as text, and Parse gives an empty optional for it, which is how a
    // caller sees it is no answer.
    EXPECT_NE(page.find("502 Bad Gateway"), std::string::npos);
    EXPECT_FALSE(Tarvik::Xml::Document::Parse(page));

    struct {
        const char* what;
        uint32_t code;
    } const failures[] = {{"closed without answer", 12030},
                          {"reset", 12030},
                          {"reset mid-answer", 12030},
                          {"not HTTP", 12152},
                          {"no answer", 12002}};
    // The failures are met in the scenario's order; on a mismatch the message also shows the run
    // log, to tell what the connection reported.
    for (const auto& failure : failures) {
        EXPECT_EQ(SendError(connection, request), failure.code) << failure.what << "\n"
                                                                << TestSupport::ReadFile(work_ / "run.log");
    }
    EXPECT_EQ(server.Problems(), std::vector<std::string>());

    // Each failure left a numbered copy of the request, readable by the user only, password masked.
    std::vector<int> numbers;
    for (const auto& entry : std::filesystem::directory_iterator(work_.Path())) {
        std::smatch match;
        std::string name = entry.path().filename().string();
        // Only files named like "3-RPCErrorRequest.xml" count; their number prefix is collected to
        // check that the numbers run without gaps.
        if (std::regex_match(name, match, std::regex("([0-9]+)-RPCErrorRequest\\.xml"))) {
            numbers.push_back(std::stoi(match[1]));
            // Both password elements are masked with the same seven asterisks, whatever the length
            // of the password.
            EXPECT_EQ(TestSupport::ReadFile(entry.path()),
                      "<AuthRequest><account by=\"name\">anna</account><password>*******</password>"
                      "<password>*******</password></AuthRequest>");
            struct stat status {};
            stat(entry.path().c_str(), &status);
            // Only the permission bits are compared; 0600 is read and write for the owner alone.
            EXPECT_EQ(status.st_mode & 0777, 0600u) << name;
        }
    }
    std::sort(numbers.begin(), numbers.end());
    ASSERT_EQ(numbers.size(), 5u);
    // Five sorted numbers whose first and last are 4 apart, such as 7 to 11, can only be
    // consecutive.
    EXPECT_EQ(numbers.back() - numbers.front(), 4) << "consecutive numbers";

    std::string log = TestSupport::ReadFile(work_ / "run.log");
    // The log names where the request was dumped, a path that starts with the work directory.
    EXPECT_NE(log.find("RPC Error:- WinHttpReceiveResponse failed. The RPC request is logged as " +
                       work_.Path().string() + "/"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("RPC Error:- WinHttpQueryDataAvailable failed."), std::string::npos) << log;
}

// The log-ons as the client sends them: their password elements are in the account and the admin
// namespace.
TEST_F(ConnectionTest, RefusedConnectionIsCannotConnectAndTheDumpedLogonsHideTheirPasswords) {
    // FreePort gives a port that nothing listens on, so each send is refused with 12029.
    Connection connection(TestSupport::LoopbackOptions(TestSupport::FreePort(), work_.Path()));
    Tarvik::Rpc::AuthRequest account("anna", "pw-of-anna");
    Tarvik::Rpc::AdminAuthRequest admin("root", "pw-of-root");
    for (const Tarvik::Rpc::Request* request : {static_cast<const Tarvik::Rpc::Request*>(&account),
                                                static_cast<const Tarvik::Rpc::Request*>(&admin)}) {
        // Each request is serialised from its own Document, so the dumps show the passwords in the
        // namespaces the client really uses.
        EXPECT_EQ(SendError(connection, request->Document().ToString()), 12029u);
    }
    std::string log = TestSupport::ReadFile(work_ / "run.log");
    EXPECT_NE(log.find("RPC Error:- WinHttpSendRequest failed."), std::string::npos) << log;

    int dumps = 0;
    // Every file in the directory, the run log included, is searched for the passwords, not just
    // the dumps.
    for (const auto& entry : std::filesystem::directory_iterator(work_.Path())) {
        std::string text = TestSupport::ReadFile(entry.path());
        EXPECT_EQ(text.find("pw-of-"), std::string::npos) << entry.path() << "\n" << text;
        if (entry.path().filename().string().ends_with("-RPCErrorRequest.xml")) {
            dumps += 1;
            EXPECT_NE(text.find(">*******</password>"), std::string::npos) << text;
        }
    }
    // One dump for each of the two refused log-ons.
    EXPECT_EQ(dumps, 2);
}

TEST_F(ConnectionTest, UntrustedCertificateFailsUnlessCertificateErrorsAreIgnored) {
    // The responder's channels come from a TLS server whose certificate is not trusted.
    TestSupport::UntrustedTlsServer tls;
    ScriptedHttpResponder server(Scenario("tls.http"), {}, tls.Channels());

    Tarvik::Rpc::ConnectionOptions options = TestSupport::LoopbackOptions(server.Port(), work_.Path());
    options.secure = true;
    Connection strict(options);
    // The strict connection fails with 12175 and gets no answer.
    EXPECT_EQ(SendError(strict, "<GetInfoRequest/>"), 12175u);

    options.ignoreCertificateErrors = true;
    // The same options plus ignoreCertificateErrors let the second connection get the scripted
    // answer from the same TLS server.
    Connection lenient(options);
    EXPECT_EQ(lenient.Send("<GetInfoRequest/>"), "<ok/>");
    EXPECT_EQ(server.Problems(), std::vector<std::string>());
}

TEST_F(ConnectionTest, TimeoutComesFromTheSettingInMinutes) {
    // The user settings store outlives this test, so the value is deleted before and after,
    // leaving no timeout behind for other tests.
    SettingsStore& settings = SettingsStore::User();
    settings.DeleteValue("Software\\Tarvik", "WConnectTimeout");
    // Without the value the timeout is 900000 ms, fifteen minutes.
    EXPECT_EQ(Connection(Tarvik::Rpc::ConnectionOptions{}).Timeout(), 900000ms);
    settings.WriteDword("Software\\Tarvik", "WConnectTimeout", 2);
    // The setting counts minutes: 2 × 60000 ms gives 120000 ms.
    EXPECT_EQ(Connection(Tarvik::Rpc::ConnectionOptions{}).Timeout(), 120000ms);
    settings.WriteDword("Software\\Tarvik", "WConnectTimeout", 0);
    // A setting of zero gives a zero timeout, not the default.
    EXPECT_EQ(Connection(Tarvik::Rpc::ConnectionOptions{}).Timeout(), 0ms);
    settings.DeleteValue("Software\\Tarvik", "WConnectTimeout");
}

}  // namespace
