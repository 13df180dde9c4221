// Scripted faults: each action of a scenario, as a client meets it on the wire.

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/ReferenceServer.h"
#include "tests/testserver/TestClient.h"

namespace TestServerTests {
namespace {

using TestSupport::ReferenceServer;
using TestSupport::ReferenceServerOptions;

// WithScenario splices a comma-separated list of rule objects into the rules array, so "{a}, {b}"
// becomes {"rules": [{a}, {b}]}, and the reference server receives it as its scenario text.
ReferenceServerOptions WithScenario(const std::string& rules) {
    return ReferenceServerOptions{.scenario = R"({"rules": [)" + rules + "]}"};
}

// AddMsgBatch uploads each message while it builds the batch, so every call counts once per
// message against rules on the "upload" operation before the batch is sent. The items get
// requestIds "0" to count-1 and l="2".
std::string AddMsgBatch(TestClient& client, int count) {
    std::string requests;
    for (int i = 0; i < count; ++i) {
        requests += "<AddMsgRequest xmlns=\"urn:tarvikMail\" requestId=\"" + std::to_string(i) +
                    "\"><m aid=\"" + client.UploadToken(SimpleMessage("m" + std::to_string(i))) +
                    "\" l=\"2\"/></AddMsgRequest>";
    }
    return "<BatchRequest xmlns=\"urn:tarvik\">" + requests + "</BatchRequest>";
}

// StoredMessages counts what the server keeps for the account by reading its dump, not what the
// client was told, so a faulted or lost item shows up here as a missing message.
size_t StoredMessages(const ReferenceServer& server) {
    return server.Dump("user@example.com")["messages"].size();
}

// In the trace, the first rule faults item "1" by its requestId. The third AddMsgRequest of the
// account is item "2", so item "1" still counts as an occurrence although another rule already
// faulted it. Items "0" and "3" are stored, giving 2.
TEST(ScenarioTest, FaultsChosenRequestsInsideBatches) {
    ReferenceServer server{WithScenario(R"(
        {"operation": "AddMsgRequest", "requestId": "1", "action": "fault", "code": "mail.QUOTA_EXCEEDED", "reason": "full"},
        {"operation": "AddMsgRequest", "account": "user@example.com", "occurrence": 3, "action": "fault",
         "code": "service.TEMPORARILY_UNAVAILABLE"},
        {"operation": "GetFolderRequest", "account": "admin@example.com", "action": "fault", "code": "service.FAILURE"})")};
    TestClient client{server};
    client.Login("user@example.com");
    Answer answer = client.Call(AddMsgBatch(client, 4));
    EXPECT_EQ(answer.ItemFaultCode("0"), "");
    EXPECT_EQ(answer.ItemFaultCode("1"), "mail.QUOTA_EXCEEDED");
    EXPECT_EQ(answer.Text("//soap:Fault[@requestId=\"1\"]//soap:Text"), "full");
    EXPECT_EQ(answer.ItemFaultCode("2"), "service.TEMPORARILY_UNAVAILABLE");
    EXPECT_EQ(answer.ItemFaultCode("3"), "");
    EXPECT_EQ(StoredMessages(server), 2u);
    EXPECT_EQ(client.Call("<GetFolderRequest xmlns=\"urn:tarvikMail\"/>").FaultCode(), "")
        << "another account's rule";
    // The last recorded request is the GetFolderRequest, so the one before it is the batch. Its
    // scenario entry lists the actions applied to its items in item order.
    std::vector<nlohmann::json> requests = server.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2]["scenario"],
              "fault mail.QUOTA_EXCEEDED, fault service.TEMPORARILY_UNAVAILABLE");
}

// An httpError rule without a status answers 500 with an HTML page, and by default before the
// request is carried out. With "when": "after" the message is still stored, although the client
// gets 503.
TEST(ScenarioTest, AnswersHttpErrorsBeforeOrAfterCarryingTheRequestOut) {
    ReferenceServer server{WithScenario(R"(
        {"operation": "BatchRequest", "occurrence": 1, "action": "httpError"},
        {"operation": "BatchRequest", "occurrence": 2, "action": "httpError", "status": 503, "when": "after"},
        {"operation": "upload", "occurrence": 3, "action": "answer", "body": "200,'null'"})")};
    TestClient client{server};
    client.Login("user@example.com");
    Answer before = client.Call(AddMsgBatch(client, 1));
    EXPECT_EQ(before.status, 500);
    EXPECT_NE(before.body.find("<html>"), std::string::npos);
    EXPECT_EQ(StoredMessages(server), 0u);
    Answer after = client.Call(AddMsgBatch(client, 1));
    EXPECT_EQ(after.status, 503);
    EXPECT_EQ(StoredMessages(server), 1u);
    // Each of the two batches uploaded one message (occurrences 1 and 2), so this upload is
    // occurrence 3 and gets the scripted body in place of a token.
    EXPECT_EQ(client.Upload(SimpleMessage()).body, "200,'null'") << "an upload answer without token";
}

// A "contains" rule matches text in the request body. The second rule names no operation, so it
// can apply to any request whose body holds the text.
TEST(ScenarioTest, PicksRequestsByWhatTheirBodyHolds) {
    ReferenceServer server{WithScenario(R"(
        {"operation": "upload", "contains": "Subject: poison", "action": "answer", "body": "200,'null'"},
        {"contains": "GetTagRequest", "action": "fault", "code": "service.FAILURE"})")};
    TestClient client{server};
    client.Login("user@example.com");
    // Only the message built with "poison" matches, and the uploads before and after it are
    // answered normally.
    EXPECT_NE(client.Upload(SimpleMessage("fine")).body, "200,'null'");
    EXPECT_EQ(client.Upload(SimpleMessage("poison")).body, "200,'null'");
    EXPECT_NE(client.Upload(SimpleMessage("fine again")).body, "200,'null'");
    EXPECT_EQ(client.Call("<GetTagRequest xmlns=\"urn:tarvikMail\"/>").FaultCode(), "service.FAILURE");
    EXPECT_EQ(client.Call("<GetFolderRequest xmlns=\"urn:tarvikMail\"/>").FaultCode(), "");
}

// Status 0 means no HTTP answer reached the client. The first close is before the request is
// carried out, and "after" closes once it is stored.
TEST(ScenarioTest, ClosesConnectionsBeforeAfterOrInTheMiddleOfTheAnswer) {
    ReferenceServer server{WithScenario(R"(
        {"operation": "BatchRequest", "occurrence": 1, "action": "close"},
        {"operation": "BatchRequest", "occurrence": 2, "action": "close", "when": "after"},
        {"operation": "BatchRequest", "occurrence": 3, "action": "close", "when": "middle"},
        {"operation": "upload", "occurrence": 4, "action": "close"})")};
    TestClient client{server};
    client.Login("user@example.com");
    Answer before = client.Call(AddMsgBatch(client, 1));
    EXPECT_EQ(before.status, 0) << before.body;
    EXPECT_EQ(StoredMessages(server), 0u);
    Answer after = client.Call(AddMsgBatch(client, 1));
    EXPECT_EQ(after.status, 0) << after.body;
    EXPECT_EQ(StoredMessages(server), 1u) << "carried out, but the client never learns of it";
    // Closing in the middle of the answer shows up as a read error on the client, while the
    // message is stored all the same.
    Answer middle = client.Call(AddMsgBatch(client, 1));
    EXPECT_EQ(middle.status, 0) << middle.body;
    EXPECT_EQ(middle.error, httplib::Error::Read);
    EXPECT_EQ(StoredMessages(server), 2u);
    // The three batches uploaded messages 1 to 3, so this upload is occurrence 4 and its
    // connection is closed.
    EXPECT_EQ(client.Upload(SimpleMessage()).status, 0);
    EXPECT_EQ(client.Call("<GetInfoRequest xmlns=\"urn:tarvikAccount\"/>").FaultCode(), "")
        << "later requests are served";
}

// A delay rule holds the answer for at least its ms before it is sent. The elapsed time is
// measured with steady_clock, so changes to the wall clock cannot affect it.
TEST(ScenarioTest, DelaysAndExpiresSessions) {
    ReferenceServer server{WithScenario(R"(
        {"operation": "GetTagRequest", "action": "delay", "ms": 300},
        {"operation": "GetFolderRequest", "occurrence": 2, "action": "expireSession"},
        {"operation": "upload", "occurrence": 2, "action": "expireSession"})")};
    TestClient client{server};
    client.Login("user@example.com");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Call("<GetTagRequest xmlns=\"urn:tarvikMail\"/>").FaultCode(), "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    const std::string getFolder = "<GetFolderRequest xmlns=\"urn:tarvikMail\"/>";
    EXPECT_EQ(client.Call(getFolder).FaultCode(), "");
    // The second GetFolderRequest expires the session, and every later request fails the same way
    // until the client logs in again.
    EXPECT_EQ(client.Call(getFolder).FaultCode(), "service.AUTH_EXPIRED");
    EXPECT_EQ(client.Call(getFolder).FaultCode(), "service.AUTH_EXPIRED") << "the session stays expired";
    client.Login("user@example.com");
    EXPECT_EQ(client.Call(getFolder).FaultCode(), "");

    // The upload rule counts uploads alone; the first passes, and the second expires the upload
    // session.
    EXPECT_EQ(client.Upload(SimpleMessage()).status, 200);
    EXPECT_EQ(client.Upload(SimpleMessage()).body, "401,'authtoken expired'");
    EXPECT_EQ(client.Upload(SimpleMessage()).body, "401,'authtoken expired'");
}

// A "lose" rule answers as a success but does not keep what the request stored. All three items
// report no fault, yet item "1" is missing.
TEST(ScenarioTest, LosesWhatARequestStoredWhileAnsweringItAsASuccess) {
    ReferenceServer server{WithScenario(R"(
        {"operation": "AddMsgRequest", "requestId": "1", "action": "lose"},
        {"operation": "CreateFolderRequest", "action": "lose"})")};
    TestClient client{server};
    client.Login("user@example.com");
    Answer answer = client.Call(AddMsgBatch(client, 3));
    for (const char* id : {"0", "1", "2"}) {
        EXPECT_EQ(answer.ItemFaultCode(id), "") << id;
    }
    EXPECT_EQ(StoredMessages(server), 2u);
    // The messages went to folder l="2", whose n attribute reports the 2 messages actually kept,
    // not the 3 the client was told of.
    EXPECT_EQ(
        client.Call(R"(<GetFolderRequest xmlns="urn:tarvikMail"/>)").Text("//mail:folder[@id=\"2\"]/@n"), "2")
        << "the folder count tells the loss";
    Answer folder = client.Call(
        R"(<CreateFolderRequest xmlns="urn:tarvikMail"><folder name="Kept?" l="1"/></CreateFolderRequest>)");
    EXPECT_EQ(folder.FaultCode(), "");
    // The folder's name is searched in the dumped folders' JSON text; finding no match means the
    // created folder was not kept.
    EXPECT_EQ(server.Dump("user@example.com")["folders"].dump().find("Kept?"), std::string::npos);
}

TEST(ScenarioTest, ServerRefusesToStartWithAFaultyScenario) {
    // The rule has no "code" key, and building the server from it must throw before any client can
    // connect.
    EXPECT_THROW(ReferenceServer{WithScenario(R"({"action": "fault", "cod": "x"})")}, std::runtime_error);
}

}  // namespace
}  // namespace TestServerTests
