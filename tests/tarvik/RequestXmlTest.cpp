/*
 * Checks that each RPC request class writes the exact XML stored in its golden file, including
 * escaping, attribute order and header layout. The request document is built by the constructor
 * and setters and read back through Document().ToString() or XPath queries. Further tests fix the
 * rules around that text: the order in which the header is stamped, which id attribute a batch
 * uses for each server version, how request bodies move into a batch, refusal of empty contacts,
 * conversion of file times to Unix milliseconds, and the process-wide cycle of calendar folder
 * colours.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tarvik/AccountRequests.h"
#include "tarvik/BatchRequest.h"
#include "tarvik/MailRequests.h"
#include "tarvik/TarvikException.h"
#include "tests/tarvik/Golden.h"

namespace {

using namespace Tarvik::Rpc;
using TestSupport::ExpectGolden;

// File time of the Unix epoch. The cases in MessageDateIsMillisecondsSince1970TruncatedTowardZero
// show that 10000 units make one millisecond, so kSomeDate lies 1234567890123 ms after the epoch.
constexpr uint64_t kUnixEpoch = 116444736000000000;
// 2009-02-13 23:31:30.123 UTC
constexpr uint64_t kSomeDate = kUnixEpoch + 12345678901230000;

// Pairs a golden file name with a factory, so each request is constructed only when its own case
// runs, under its SCOPED_TRACE.
struct GoldenCase {
    const char* file;
    std::function<std::unique_ptr<Request>()> build;
};

// The inputs include characters the XML writer must escape (<, &, quotes) and a non-ASCII letter.
// The golden text therefore fixes how each of them is written, as well as the element layout of
// every request class.
TEST(RequestXml, EveryRequestClassMatchesItsGoldenFile) {
    const GoldenCase cases[] = {
        {"auth.xml", [] { return std::make_unique<AuthRequest>("anna@example.com", "s3cret <&> \"x\""); }},
        {"admin-auth.xml", [] { return std::make_unique<AdminAuthRequest>("admin@example.com", "pw"); }},
        {"get-info.xml", [] { return std::make_unique<GetInfoRequest>(); }},
        {"get-folder.xml", [] { return std::make_unique<GetFolderRequest>(); }},
        {"get-tag.xml", [] { return std::make_unique<GetTagRequest>(); }},
        {"create-folder-mail.xml",
         [] { return std::make_unique<CreateFolderRequest>("Projekte & Ä", 1, FolderKind::Mail); }},
        {"create-folder-contacts.xml",
         [] { return std::make_unique<CreateFolderRequest>("People", 7, FolderKind::Contacts); }},
        {"create-folder-tasks.xml",
         [] { return std::make_unique<CreateFolderRequest>("To do", 15, FolderKind::Tasks); }},
        {"create-folder-other-kind.xml", [] { return std::make_unique<CreateFolderRequest>("Notes", 1, 2); }},
        {"create-tag.xml", [] { return std::make_unique<CreateTagRequest>("Urgent", 5); }},
        {"create-contact.xml",
         [] {
             // Holds a control byte, a CR LF followed by a tab, an empty company and an aid. The
             // golden file records which of these are written and in what form.
             ContactAttributes attributes = {{"firstName", "Anna"},           {"lastName", "Meier\x07Huber"},
                                             {"notes", "line 1\r\n\tline 2"}, {"company", ""},
                                             {"aid", "upload-7:1"},           {"email", "anna@example.com"}};
             return std::make_unique<CreateContactRequest>(attributes, 7, TagIds{3, 12});
         }},
        {"create-contact-image-only.xml",
         [] {
             // An aid with a value is enough on its own. ContactWithoutValuesIsRefused shows that
             // an empty aid does not count as a field.
             return std::make_unique<CreateContactRequest>(ContactAttributes{{"aid", "a:b"}}, 7, TagIds{});
         }},
        {"add-message.xml",
         [] {
             return std::make_unique<AddMessageRequest>("u-1:2", 257, "sfu", TagIds{64, 65}, kSomeDate);
         }},
        {"add-message-minimal.xml",
         [] { return std::make_unique<AddMessageRequest>("u-1:2", 2, "", TagIds{}, kSomeDate); }},
        {"get-account.xml", [] { return std::make_unique<GetAccountRequest>("bob@example.com"); }},
        {"get-domain.xml", [] { return std::make_unique<GetDomainRequest>("example.com"); }},
    };
    for (const GoldenCase& golden : cases) {
        SCOPED_TRACE(golden.file);
        // The document is compared as a whole string, so any change in element or attribute order
        // fails the case named by the trace.
        ExpectGolden(golden.file, golden.build()->Document().ToString());
    }
}

// Setters may be called in any order and more than once. The header must hold one element of each
// kind, carrying the value set last.
TEST(RequestXml, StampedHeaderHoldsEachElementOnceInStampingOrder) {
    GetFolderRequest request;
    request.SetTargetAccount(std::nullopt);  // no account: nothing stamped
    request.SetSessionId("1001");
    request.SetAuthToken("0_abc&def");
    // The second SetSessionId replaces 1001 instead of adding a second sessionId element.
    request.SetSessionId("1002");
    request.SetTargetAccount("bob@example.com");
    // Re-stamping moves sessionId to the end, as the facade's order (session, token, account) wants.
    ExpectGolden("stamped.xml", request.Document().ToString());

    // With nullopt, sessionId and authToken are still written as empty elements, in that order,
    // just before the context closes.
    GetInfoRequest unauthenticated;
    unauthenticated.SetSessionId(std::nullopt);
    unauthenticated.SetAuthToken(std::nullopt);
    EXPECT_NE(unauthenticated.Document().ToString().find("<sessionId/><authToken/></context>"),
              std::string::npos);
}

// The cases fix the rule: a version whose leading number is 5 or more selects requestId, even with
// a leading space or a suffix such as _GA. A lower number, an empty string or text without a
// number selects id. The case 4.99 shows that the minor part is ignored.
TEST(RequestXml, BatchTagsRequestsByTheServerVersionsAttribute) {
    struct {
        const char* version;
        const char* attribute;
    } const cases[] = {
        {"4.5.10", "id"},     {"", "id"},          {"garbage", "id"}, {"5.0.9_GA", "requestId"},
        {"7.1", "requestId"}, {" 5", "requestId"}, {"4.99", "id"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        BatchRequest batch(RequestIdAttribute(c.version));
        AddMessageRequest first("u:1", 2, "", {}, kUnixEpoch);
        AddMessageRequest second("u:2", 2, "", {}, kUnixEpoch);
        // AppendRequest returns 0 on success. Its second argument is the value written into the
        // chosen id attribute.
        ASSERT_EQ(batch.AppendRequest(first, 0), 0);
        ASSERT_EQ(batch.AppendRequest(second, 1), 0);
        std::vector<Tarvik::Xml::Node> added = batch.Document().SelectNodes("//AddMsgRequest");
        ASSERT_EQ(added.size(), 2u);
        EXPECT_EQ(added[0].Attribute(c.attribute), "0");
        EXPECT_EQ(added[1].Attribute(c.attribute), "1");
    }
}

// Appending moves each request's body element into the batch rather than copying it. Session and
// token set after the appends still land in the batch's own header.
TEST(RequestXml, BatchMovesRequestElementsAndLeavesEmptyEnvelopes) {
    BatchRequest batch(RequestIdAttribute("8.0.0"));
    AddMessageRequest message("u-1:2", 257, "f", {64}, kSomeDate);
    CreateContactRequest contact({{"firstName", "Bo\x01"}}, 7, {});
    ASSERT_EQ(batch.AppendRequest(message, 0), 0);
    ASSERT_EQ(batch.AppendRequest(contact, 1), 0);
    batch.SetSessionId("s");
    batch.SetAuthToken("t");
    ExpectGolden("batch.xml", batch.Document().ToString());

    // The source envelope keeps an empty soap:Body, so appending the same request a second time
    // must return non-zero.
    EXPECT_FALSE(message.Document().SelectSingleNode("//soap:Body").FirstChild());
    EXPECT_NE(batch.AppendRequest(message, 2), 0) << "an emptied request cannot be appended again";
}

// Both an empty map and a map whose values are all empty throw. A field therefore counts only when
// its value is non-empty.
TEST(RequestXml, ContactWithoutValuesIsRefused) {
    for (const ContactAttributes& attributes :
         {ContactAttributes{}, ContactAttributes{{"firstName", ""}, {"aid", ""}}}) {
        try {
            CreateContactRequest request(attributes, 7, {});
            ADD_FAILURE() << "no exception";
        } catch (const Tarvik::TarvikException& error) {
            EXPECT_EQ(error.Code(), "contact_no_fields");
            EXPECT_EQ(error.Message(), "Contact has no fields.");
        }
    }
}

// The division truncates toward zero: 9999 units before the epoch give 0, not -1, and only a full
// 10000 units before give -1. File time 0 maps to -11644473600000.
TEST(RequestXml, MessageDateIsMillisecondsSince1970TruncatedTowardZero) {
    struct {
        uint64_t fileTime;
        int64_t expected;
    } const cases[] = {{kUnixEpoch, 0},           {kUnixEpoch + 10000, 1},  {kUnixEpoch + 9999, 0},
                       {kUnixEpoch - 9999, 0},    {kUnixEpoch - 10000, -1}, {0, -11644473600000},
                       {kSomeDate, 1234567890123}};
    for (const auto& c : cases) {
        EXPECT_EQ(FileTimeToUnixMilliseconds(c.fileTime), c.expected) << c.fileTime;
    }
}

// Nine folders wrap the colour: the first seven get 1 to 7, the eighth gets 0 and the ninth gets 1
// again, repeating the first.
TEST(RequestXml, CalendarFoldersCycleThroughEightColors) {
    // The only test that creates calendar folders, so the process's first one is this test's first.
    std::vector<std::string> colors;
    for (int i = 0; i < 9; ++i) {
        CreateFolderRequest request("Calendar " + std::to_string(i), 10, FolderKind::Calendar);
        if (i == 0) {
            // Only the first folder is compared whole, because the later ones differ only in their
            // name and colour.
            ExpectGolden("create-folder-calendar.xml", request.Document().ToString());
        }
        // Dereferences the optional attribute, so every calendar folder must carry a color
        // attribute.
        colors.push_back(*request.Document().SelectSingleNode("//folder").Attribute("color"));
    }
    EXPECT_EQ(colors, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "0", "1"}));
}

}  // namespace
