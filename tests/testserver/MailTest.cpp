// Folders, tags, contacts and messages: what is stored, and what is refused.

#include <gtest/gtest.h>

#include "tests/support/ReferenceServer.h"
#include "tests/testserver/TestClient.h"

namespace TestServerTests {
namespace {

using TestSupport::ReferenceServer;
using TestSupport::ReferenceServerOptions;

// maxTags caps this store at two tags, so a third creation fails. The small account's quota of 700
// with 100 already used leaves exactly 600 bytes, which the quota test fills with two 300-byte
// messages.
const char* MailConfig = R"json({
  "maxTags": 2,
  "accounts": [
    {"name": "user@example.com", "password": "secret"},
    {"name": "other@example.com", "password": "secret"},
    {"name": "small@example.com", "password": "secret", "quota": 700, "used": 100}
  ]
})json";

class MailTest : public ::testing::Test {
  protected:
    void SetUp() override { client.Login("user@example.com"); }

    // The attributes are spliced raw into the element and nothing is escaped, so callers pass
    // ready-quoted XML attributes such as name="x" l="2".
    Answer CreateFolder(const std::string& attributes) {
        return client.Call("<CreateFolderRequest xmlns=\"urn:tarvikMail\"><folder " + attributes +
                           "/></CreateFolderRequest>");
    }
    // The color is fixed at 1, which the tag listing test reads back.
    Answer CreateTag(const std::string& name) {
        return client.Call("<CreateTagRequest xmlns=\"urn:tarvikMail\"><tag name=\"" + name +
                           "\" color=\"1\"/></CreateTagRequest>");
    }
    // The aid attribute carries an upload token from TestClient::UploadToken, and l names the
    // target folder.
    Answer AddMsg(const std::string& attributes) {
        return client.Call("<AddMsgRequest xmlns=\"urn:tarvikMail\"><m " + attributes + "/></AddMsgRequest>");
    }
    // The fields argument is raw XML for the <a n="..."> children, spliced between the cn tags.
    Answer CreateContact(const std::string& attributes, const std::string& fields) {
        return client.Call("<CreateContactRequest xmlns=\"urn:tarvikMail\"><cn " + attributes + ">" + fields +
                           "</cn></CreateContactRequest>");
    }

    // The server is declared before the client because members are built in declaration order and
    // the client is constructed from the server; swapping them would hand the client an unbuilt
    // server.
    ReferenceServer server{ReferenceServerOptions{.config = MailConfig}};
    TestClient client{server};
};

TEST_F(MailTest, FolderTreeHasTheSystemFoldersAndGrows) {
    Answer tree = client.Call("<GetFolderRequest xmlns=\"urn:tarvikMail\"/>");
    // Folder id 1 is the root; the system folders below it are expected to be its direct children.
    EXPECT_EQ(tree.Text("/soap:Envelope/soap:Body/mail:GetFolderResponse/mail:folder/@id"), "1");
    // Each system folder is checked for parent 1 and its view. Folder 3 is expected to yield empty
    // view text.
    for (const auto& [id, view] : std::vector<std::pair<std::string, std::string>>{{"2", "message"},
                                                                                   {"3", ""},
                                                                                   {"4", "message"},
                                                                                   {"5", "message"},
                                                                                   {"6", "message"},
                                                                                   {"7", "contact"},
                                                                                   {"10", "appointment"},
                                                                                   {"15", "task"}}) {
        EXPECT_EQ(tree.Text("//mail:folder[@id=\"" + id + "\"]/@l"), "1") << id;
        EXPECT_EQ(tree.Text("//mail:folder[@id=\"" + id + "\"]/@view"), view) << id;
    }

    // The flag string "#" and color 3 are expected back verbatim in the folder listing below.
    Answer calendar = CreateFolder("name=\"Team\" view=\"appointment\" color=\"3\" f=\"#\" l=\"1\"");
    std::string calendarId = calendar.Text("//mail:folder/@id");
    // The child's parent id comes from the create answer, because the id given to a new folder is
    // not fixed by this test.
    Answer child = CreateFolder("name=\"Sub\" l=\"" + calendarId + "\"");
    tree = client.Call("<GetFolderRequest xmlns=\"urn:tarvikMail\"/>");
    EXPECT_EQ(tree.Text("//mail:folder[@name=\"Team\"]/@color"), "3");
    EXPECT_EQ(tree.Text("//mail:folder[@name=\"Team\"]/@f"), "#");
    EXPECT_EQ(tree.Text("//mail:folder[@name=\"Team\"]/mail:folder/@name"), "Sub");  // nested in the answer
    // The parent link is also exposed as an l attribute, besides the nesting in the answer.
    EXPECT_EQ(tree.Text("//mail:folder[@l=\"" + calendarId + "\"]/@name"), "Sub");
}

TEST_F(MailTest, RefusesDuplicateAndInvalidFolders) {
    // Projects is created first, so the duplicate cases below have an existing name to collide
    // with.
    ASSERT_EQ(CreateFolder("name=\"Projects\" l=\"2\"").FaultCode(), "");
    struct Case {
        std::string attributes;
        const char* code;
    } cases[] = {
        {"name=\"PROJECTS\" l=\"2\"", "mail.ALREADY_EXISTS"},  // names compare without case
        {"name=\"Inbox\" l=\"1\"", "mail.ALREADY_EXISTS"},
        {"name=\"a:b\" l=\"2\"", "mail.INVALID_NAME"},
        {"name=\"a/b\" l=\"2\"", "mail.INVALID_NAME"},
        {"name=\" padded\" l=\"2\"", "mail.INVALID_NAME"},
        {"name=\"\" l=\"2\"", "mail.INVALID_NAME"},
        {"name=\"" + std::string(129, 'x') + "\" l=\"2\"", "mail.INVALID_NAME"},
        {"name=\"Lost\" l=\"9999\"", "mail.NO_SUCH_FOLDER"},
        {"name=\"Lost\" l=\"-1\"", "mail.NO_SUCH_FOLDER"},
        {"name=\"Odd\" view=\"wiki\" l=\"2\"", "service.INVALID_REQUEST"},
        {"name=\"Odd\" color=\"12\" l=\"2\"", "service.INVALID_REQUEST"},
        {"name=\"Odd\"", "service.INVALID_REQUEST"},
    };
    // Every case is expected to fail, so none adds a folder that would change the outcome of a
    // later case.
    for (const Case& c : cases) {
        EXPECT_EQ(CreateFolder(c.attributes).FaultCode(), c.code) << c.attributes;
    }
    // The same name under folder 5 is accepted, so name uniqueness is scoped to the parent folder.
    EXPECT_EQ(CreateFolder("name=\"Projects\" l=\"5\"").FaultCode(), "") << "another parent";
}

TEST_F(MailTest, TagsAreUniqueAndLimited) {
    Answer red = CreateTag("Red");
    // Tag ids start at 64 in this test.
    EXPECT_EQ(red.Text("//mail:tag/@id"), "64");
    EXPECT_EQ(CreateTag("red").FaultCode(), "mail.ALREADY_EXISTS");
    EXPECT_EQ(CreateTag("a:b").FaultCode(), "mail.INVALID_NAME");
    // Blue gets id 65, as read back below, although "red" and "a:b" were refused between the two
    // creations. Refused creations therefore use up no id.
    EXPECT_EQ(CreateTag("Blue").FaultCode(), "");
    // Green is refused because Red and Blue already reach maxTags of 2.
    EXPECT_EQ(CreateTag("Green").FaultCode(), "mail.TOO_MANY_TAGS");
    Answer tags = client.Call("<GetTagRequest xmlns=\"urn:tarvikMail\"/>");
    EXPECT_EQ(tags.Text("//mail:tag[@name=\"Blue\"]/@id"), "65");
    EXPECT_EQ(tags.Text("//mail:tag[@id=\"64\"]/@color"), "1");
}

TEST_F(MailTest, AddsMessagesWithFlagsTagsAndDate) {
    CreateTag("Red");
    CreateTag("Blue");
    std::string mime = SimpleMessage("Quarterly report");
    // Tags are passed as ids in the order 65,64, and the dump is expected to show the names Blue
    // then Red. d is in milliseconds.
    Answer added =
        AddMsg("aid=\"" + client.UploadToken(mime) + "\" l=\"2\" d=\"1362492189000\" f=\"urs\" t=\"65,64\"");
    EXPECT_FALSE(added.Text("//mail:AddMsgResponse/mail:m/@id").empty()) << added.body;

    // Dump reads stored state straight from the server, so the checks below see what was kept
    // rather than what the API echoes.
    nlohmann::ordered_json messages = server.Dump("user@example.com")["messages"];
    ASSERT_EQ(messages.size(), 1u);
    // Folder 2 is reported by path as /Inbox.
    EXPECT_EQ(messages[0]["folder"], "/Inbox");
    EXPECT_EQ(messages[0]["flags"], "urs");
    EXPECT_EQ(messages[0]["tags"], nlohmann::ordered_json::array({"Blue", "Red"}));
    EXPECT_EQ(messages[0]["date"], 1362492189000);
    EXPECT_EQ(messages[0]["dateUtc"], "2013-03-05T14:03:09.000Z");
    EXPECT_EQ(messages[0]["subject"], "Quarterly report");
    EXPECT_EQ(messages[0]["mime"], mime);
    // The stored size is the byte length of the uploaded MIME text.
    EXPECT_EQ(messages[0]["size"], mime.size());
}

TEST_F(MailTest, RefusesMessagesItCannotStoreFaithfully) {
    TestClient other{server};
    other.Login("other@example.com");
    std::string othersUpload = other.UploadToken(SimpleMessage());
    std::string used = client.UploadToken(SimpleMessage());
    // A message is added up front for two reasons: it gives the "upload used up" case an already
    // consumed token, and it sets the baseline count of one checked at the end.
    ASSERT_EQ(AddMsg("aid=\"" + used + "\" l=\"2\"").FaultCode(), "");
    CreateTag("Red");
    struct Case {
        const char* name;
        std::string content;  // uploaded for the request unless `token` is given
        std::string attributes;
        const char* code;
        // Left empty, the case uploads its content to get a fresh token.
        std::string token = {};
    } cases[] = {
        {"unknown upload", "", "l=\"2\"", "mail.NO_SUCH_UPLOAD", "0000:feed"},
        {"upload used up", "", "l=\"2\"", "mail.NO_SUCH_UPLOAD", used},
        {"another account's upload", "", "l=\"2\"", "mail.NO_SUCH_UPLOAD", othersUpload},
        {"not MIME", "just some text without headers", "l=\"2\"", "mail.MESSAGE_PARSE_ERROR"},
        {"broken multipart",
         "Subject: x\r\nContent-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\n\r\nbody\r\n", "l=\"2\"",
         "mail.MESSAGE_PARSE_ERROR"},
        {"no such folder", SimpleMessage(), "l=\"4711\"", "mail.NO_SUCH_FOLDER"},
        {"unmapped folder", SimpleMessage(), "l=\"-1\"", "mail.NO_SUCH_FOLDER"},
        {"root folder", SimpleMessage(), "l=\"1\"", "mail.CANNOT_CONTAIN"},
        {"unknown flag", SimpleMessage(), "l=\"2\" f=\"uZ\"", "service.INVALID_REQUEST"},
        {"unknown tag", SimpleMessage(), "l=\"2\" t=\"64,99\"", "mail.NO_SUCH_TAG"},
        {"tag list with blank", SimpleMessage(), "l=\"2\" t=\"64, 64\"", "mail.NO_SUCH_TAG"},
        {"date not a number", SimpleMessage(), "l=\"2\" d=\"yesterday\"", "service.INVALID_REQUEST"},
        {"no folder", SimpleMessage(), "", "service.INVALID_REQUEST"},
    };
    for (const Case& c : cases) {
        // A fresh upload per case means the only thing that can cause the fault is the aspect
        // under test.
        std::string token = c.token.empty() ? client.UploadToken(c.content) : c.token;
        Answer answer = AddMsg("aid=\"" + token + "\" " + c.attributes);
        EXPECT_EQ(answer.FaultCode(), c.code) << c.name << ": " << answer.body;
    }
    // The count is still one, so none of the refused requests stored anything.
    EXPECT_EQ(server.Dump("user@example.com")["messages"].size(), 1u);
}

TEST_F(MailTest, EnforcesTheQuota) {
    // Login switches the same client from the account SetUp chose to the small-quota one.
    client.Login("small@example.com");
    // The message is padded with 'x' to exactly 300 bytes, which requires the simple message to be
    // shorter than 300 bytes.
    std::string message = SimpleMessage("fits") + std::string(300 - SimpleMessage("fits").size(), 'x');
    EXPECT_EQ(AddMsg("aid=\"" + client.UploadToken(message) + "\" l=\"2\"").FaultCode(), "");
    Answer info = client.Call("<GetInfoRequest xmlns=\"urn:tarvikAccount\"/>");
    EXPECT_EQ(info.Text("//account:used"), "400");  // 100 configured + 300 stored
    // This would take usage to 400 + 304 = 704, which is over 700, so it is refused.
    Answer over = AddMsg("aid=\"" + client.UploadToken(message + "more") + "\" l=\"2\"");
    EXPECT_EQ(over.FaultCode(), "mail.QUOTA_EXCEEDED");
    // 400 + 300 = 700 is accepted, so a store that lands exactly on the quota is allowed.
    EXPECT_EQ(AddMsg("aid=\"" + client.UploadToken(message) + "\" l=\"2\"").FaultCode(), "")
        << "exactly full";
    // With usage now at 700, even a one-field contact is refused, so contacts count against the
    // quota too.
    EXPECT_EQ(CreateContact("l=\"7\"", "<a n=\"firstName\">X</a>").FaultCode(), "mail.QUOTA_EXCEEDED");
}

TEST_F(MailTest, CreatesContactsWithPictures) {
    CreateTag("Red");
    // The length is given explicitly so the picture is exactly 15 bytes, which the image size
    // check below expects.
    std::string picture("\xff\xd8\xff\xe0 jpeg bytes", 15);
    std::string image = client.UploadToken(picture);
    // The empty notes field and the image do not appear among the dumped attributes below. The
    // image is reported separately with its size.
    Answer created = CreateContact("l=\"7\" t=\"64\"",
                                   "<a n=\"email\">ann@example.org</a><a n=\"firstName\">Ann</a>"
                                   "<a n=\"birthday\">1970-12-31</a><a n=\"fileAs\">8:Ann Smith</a>"
                                   "<a n=\"image\" aid=\"" +
                                       image + "\"/><a n=\"notes\"></a>");
    EXPECT_FALSE(created.Text("//mail:CreateContactResponse/mail:cn/@id").empty()) << created.body;
    // The quoted display name keeps its comma and escaped quotes inside one member. The &lt; and
    // &gt; are XML escapes for the angle brackets.
    EXPECT_FALSE(CreateContact("l=\"7\"",
                               "<a n=\"type\">group</a><a n=\"nickname\">Team</a>"
                               "<a n=\"dlist\">a@x.org,\"Doe, John (\\\"JD\\\")\" &lt;john@x.org&gt;</a>")
                     .Text("//mail:cn/@id")
                     .empty());

    nlohmann::ordered_json contacts = server.Dump("user@example.com")["contacts"];
    ASSERT_EQ(contacts.size(), 2u);
    // The dump order of the two contacts is not relied on; Ann is picked as the one with a
    // firstName.
    const auto& ann = contacts[0]["attributes"].contains("firstName") ? contacts[0] : contacts[1];
    EXPECT_EQ(ann["folder"], "/Contacts");
    EXPECT_EQ(ann["tags"], nlohmann::ordered_json::array({"Red"}));
    // The attributes are compared as a whole object, so any extra stored field, such as notes or
    // image, would fail this check.
    EXPECT_EQ(ann["attributes"],
              nlohmann::ordered_json::parse(R"({"birthday": "1970-12-31", "email": "ann@example.org",
                                                                  "fileAs": "8:Ann Smith", "firstName": "Ann"})"));
    EXPECT_EQ(ann["image"]["size"], 15);
}

TEST_F(MailTest, RefusesContactsWithoutFieldsOrWithUnknownOnes) {
    TestClient other{server};
    other.Login("other@example.com");
    // A token from another account is expected to be invisible to this client.
    std::string othersUpload = other.UploadToken("someone else's picture");
    // A contact whose only field is an empty notes field counts as having no fields, and the fault
    // text says so.
    Answer empty = CreateContact("l=\"7\"", "<a n=\"notes\"></a>");
    EXPECT_EQ(empty.FaultCode(), "service.INVALID_REQUEST");
    EXPECT_EQ(empty.Text("//soap:Reason/soap:Text"), "invalid request: contact must have fields");
    struct Case {
        std::string attributes;
        std::string fields;
        const char* code;
    } cases[] = {
        {"l=\"7\"", "<a n=\"shoeSize\">44</a>", "service.INVALID_REQUEST"},
        {"l=\"7\"", "<a n=\"aid\">x</a>", "service.INVALID_REQUEST"},
        {"l=\"7\"", "<a n=\"email\">a@b</a><a n=\"email\">c@d</a>", "service.INVALID_REQUEST"},
        {"l=\"7\"", "<a n=\"birthday\">31.12.1970</a>", "service.INVALID_REQUEST"},
        {"l=\"7\"", "<a n=\"fileAs\">9</a>", "service.INVALID_REQUEST"},
        // A name with a comma that is not quoted splits one member into two, one of them no address.
        {"l=\"7\"", "<a n=\"type\">group</a><a n=\"dlist\">Doe, John &lt;john@x.org&gt;</a>",
         "service.INVALID_REQUEST"},
        {"l=\"7\"", "<a n=\"image\" aid=\"0000:none\"/>", "mail.NO_SUCH_UPLOAD"},
        {"l=\"7\"", "<a n=\"firstName\">X</a><a n=\"image\" aid=\"" + othersUpload + "\"/>", "mail.NO_SUCH_UPLOAD"},
        {"l=\"77\"", "<a n=\"firstName\">X</a>", "mail.NO_SUCH_FOLDER"},
        {"l=\"7\" t=\"64\"", "<a n=\"firstName\">X</a>", "mail.NO_SUCH_TAG"},
    };
    // No tag exists in this test, so t="64" names an unknown tag. fileAs "9" is refused here while
    // "8:Ann Smith" is accepted elsewhere.
    for (const Case& c : cases) {
        EXPECT_EQ(CreateContact(c.attributes, c.fields).FaultCode(), c.code) << c.fields;
    }
    // No case stored a contact, including the cases that failed only on their upload, folder or
    // tag.
    EXPECT_EQ(server.Dump("user@example.com")["contacts"].size(), 0u);
}

}  // namespace
}  // namespace TestServerTests
