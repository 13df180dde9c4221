/*
 * Tests the multipart upload of a message. The client streams a form made of a request-id part and
 * one binary part to a scripted HTTP responder. It sends the auth cookie that admin mode selects,
 * and reads the upload token from the third field of the reply. A refused upload writes its
 * content to a private dump file and logs that file's path, an expired token raises AuthExpired,
 * and the mailbox logs on again and retries. Smaller tests fix the shape of the boundary, the
 * parsing of tokens, the escaping of part headers and the naming of dump files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "runtime/Log.h"
#include "tarvik/Connection.h"
#include "tarvik/DumpFiles.h"
#include "tarvik/Mailbox.h"
#include "tarvik/MessageStream.h"
#include "tarvik/TarvikFaults.h"
#include "tarvik/Upload.h"
#include "tests/support/ScriptedHttpResponder.h"
#include "tests/tarvik/ClientOptions.h"
#include "tests/tarvik/Golden.h"

namespace {

using namespace Tarvik::Mail;
using TestSupport::ScriptedHttpResponder;

using TestSupport::Scenario;

// Header of the binary message part. Its length enters kEnvelopeLength, so any change here also
// changes the sizes that fill exactly one MiB.
constexpr std::string_view kDefaultPartHeader =
    "Content-Disposition: form-data; name=\"kvlib32\"; filename=\"kvlib32.bin\"\r\n"
    "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n";
// Length of a string from MakeUploadBoundary, which BoundaryHasItsFixedShape checks.
constexpr size_t kBoundaryLength = 28;
// The form's bytes around the content: "--B", the request-id part, "--B", the part header; "--B--".
constexpr size_t kEnvelopeLength = 2 * kBoundaryLength + 79 + kDefaultPartHeader.size() + kBoundaryLength + 8;
constexpr size_t kOneMiB = 1048576;

// Each fixture test opens its run log inside its own temporary directory and closes it afterwards.
// Log() therefore sees only this test's lines, and the connections built with work_.Path() write
// their dumps into the same directory.
class UploadTest : public ::testing::Test {
  protected:
    void SetUp() override { OpenLogFile((work_ / "run.log").string()); }
    void TearDown() override { CloseLogFile(); }

    // Rereads the whole file on every call, so the result includes everything logged up to that
    // moment.
    std::string Log() const { return TestSupport::ReadFile(work_ / "run.log"); }

    // Collects the dump files that failed uploads wrote, recognised by their upload_request
    // prefix.
    std::vector<std::filesystem::path> UploadDumps() const {
        std::vector<std::filesystem::path> dumps;
        for (const auto& entry : std::filesystem::directory_iterator(work_.Path())) {
            if (entry.path().filename().string().starts_with("upload_request")) {
                dumps.push_back(entry.path());
            }
        }
        return dumps;
    }

    TestSupport::TempDir work_;
};

// Bytes of every value, with a CR LF pair straddling the first megabyte when the content is longer.
std::string Content(size_t size) {
    // Starts zero-filled; every byte is then overwritten by the loop.
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // i * 7 alone would repeat every 256 bytes. Adding i / 251 shifts the sequence by one
        // every 251 bytes, so a dropped or duplicated block does not line up with the expected
        // bytes.
        content[i] = static_cast<char>(i * 7 + i / 251);
    }
    // The pair is written only when content is larger than kOneMiB; at exactly kOneMiB, index
    // kOneMiB would be past the end.
    if (size > kOneMiB) {
        content[kOneMiB - 1] = '\r';
        content[kOneMiB] = '\n';
    }
    return content;
}

TEST_F(UploadTest, StreamsTheFormFromAFileByteForByteAtEverySize) {
    // The sizes are: empty; tiny; content that makes the whole form exactly one MiB; one byte more
    // than that; and content itself over one MiB, carrying the CR LF pair across the megabyte.
    const size_t sizes[] = {0, 5, kOneMiB - kEnvelopeLength, kOneMiB - kEnvelopeLength + 1, kOneMiB + 3};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string content = Content(size);
        std::filesystem::path file = work_ / "message.eml";
        TestSupport::WriteFile(file, content);
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // Reads through the descriptor. The test closes it itself once the upload has returned.
        FileMessageStream message(fd);

        // CONTENT, COOKIE and REPLY are substituted into upload.http. Problems() must come back
        // empty for the request to have matched.
        ScriptedHttpResponder server(
            Scenario("upload.http"),
            {{"CONTENT", content}, {"COOKIE", "TV_AUTH_TOKEN"}, {"REPLY", "200,'null','a1b2:c3-d4'"}});
        Tarvik::Rpc::Connection connection(TestSupport::LoopbackOptions(server.Port(), work_.Path()));
        // The result is the third field of REPLY, with its quotes removed.
        EXPECT_EQ(DoFileUpload(std::nullopt, connection, "tok-1", message), "a1b2:c3-d4");
        close(fd);
        EXPECT_EQ(server.Problems(), std::vector<std::string>());
    }
}

// The cookie depends on options.adminMode alone. The account is not an administrator, yet
// TV_ADMIN_AUTH_TOKEN is expected.
TEST_F(UploadTest, AdminModeAuthenticatesWithTheAdminCookieEvenForAnOrdinaryAccount) {
    ScriptedHttpResponder server(
        Scenario("upload.http"),
        {{"CONTENT", "x"}, {"COOKIE", "TV_ADMIN_AUTH_TOKEN"}, {"REPLY", "200,'null','t'"}});
    Tarvik::Rpc::ConnectionOptions options = TestSupport::LoopbackOptions(server.Port(), work_.Path());
    options.adminMode = true;  // the account turned out not to be an administrator
    Tarvik::Rpc::Connection connection(options);
    EXPECT_EQ(DoFileUpload(std::nullopt, connection, "tok-1", tvk::MemorySource("x")), "t");
    EXPECT_EQ(server.Problems(), std::vector<std::string>());
}

// A 500 reply returns nullopt instead of throwing. The reply is logged, the content is dumped once
// with owner read and write permission only, and the dump's path is logged.
TEST_F(UploadTest, RefusedUploadIsLoggedAndItsContentKeptPrivately) {
    ScriptedHttpResponder server(
        Scenario("upload.http"),
        {{"CONTENT", "the message"}, {"COOKIE", "TV_AUTH_TOKEN"}, {"REPLY", "500,quota\nretry later"}});
    Tarvik::Rpc::Connection connection(TestSupport::LoopbackOptions(server.Port(), work_.Path()));
    EXPECT_EQ(DoFileUpload(std::nullopt, connection, "tok-1", tvk::MemorySource("the message")),
              std::nullopt);
    // The reply's bare LF appears in the log as CR LF.
    EXPECT_NE(Log().find("HTTP Response: 500,quota\r\nretry later"), std::string::npos) << Log();
    std::vector<std::filesystem::path> dumps = UploadDumps();
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(TestSupport::ReadFile(dumps[0]), "the message");
    EXPECT_EQ(std::filesystem::status(dumps[0]).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_NE(Log().find("DoFileUpload Failed: Request file is: " + dumps[0].string()), std::string::npos);
}

// A 401 whose text says the token expired throws AuthExpired. Its message is the reply text
// prefixed with "DoFileUpload:".
TEST_F(UploadTest, ExpiredTokenRaisesAuthExpiredAndMissingTokenSendsNothing) {
    ScriptedHttpResponder server(
        Scenario("upload.http"),
        {{"CONTENT", "m"}, {"COOKIE", "TV_AUTH_TOKEN"}, {"REPLY", "401,'authtoken expired'"}});
    Tarvik::Rpc::Connection connection(TestSupport::LoopbackOptions(server.Port(), work_.Path()));
    try {
        DoFileUpload(std::nullopt, connection, "tok-1", tvk::MemorySource("m"));
        ADD_FAILURE() << "no exception";
    } catch (const Tarvik::TarvikServiceException::AuthExpired& expired) {
        EXPECT_EQ(expired.Code(), "service.AUTH_EXPIRED");
        EXPECT_EQ(expired.Message(), "DoFileUpload:authtoken expired");
    }
    EXPECT_EQ(server.Problems(), std::vector<std::string>());

    // A missing token, an empty token and one containing CR LF each return nullopt before any
    // request is sent. The responder's single recorded request is therefore the 401 above.
    for (const std::optional<std::string>& token :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        EXPECT_EQ(DoFileUpload(std::nullopt, connection, token, tvk::MemorySource("m")), std::nullopt);
    }
    EXPECT_EQ(DoFileUpload(std::nullopt, connection, "t\r\nX-Injected: 1", tvk::MemorySource("m")),
              std::nullopt);
    EXPECT_NE(Log().find("DoFileUpload NULL authtoken.  Make sure the domain name exists."),
              std::string::npos);
    EXPECT_EQ(server.Requests().size(), 1u);
}

// The script expires the token three times. AddMessage logs on again for trials 1 to 3 and then
// gives up with "message not added". The session keeps the token from the last logon.
TEST_F(UploadTest, ThreeExpiriesMeanThreeLogonsThenNoToken) {
    ScriptedHttpResponder server(Scenario("upload-relogon.http"));
    Mailbox mailbox(TestSupport::LoopbackOptions(server.Port(), work_.Path()));
    ASSERT_TRUE(mailbox.Authenticate("anna@example.com", "pw"));
    try {
        mailbox.AddMessage(tvk::MemorySource("Subject: hi\r\nX-Test: 1\r\n\r\nbody"), 2, "", {}, 0,
                           std::nullopt);
        ADD_FAILURE() << "no exception";
    } catch (const Tarvik::TarvikException& error) {
        EXPECT_EQ(error.Code(), "message not added");
    }
    EXPECT_EQ(server.Problems(), std::vector<std::string>());
    EXPECT_EQ(mailbox.Session().authToken, "t4");
    for (int trial = 1; trial <= 3; ++trial) {
        EXPECT_NE(Log().find("**INFO**AuthToken Expired: ReLogon Trial:" + std::to_string(trial)),
                  std::string::npos);
    }
}

// Both boundaries use the same time, so any difference must come from the counter. Each of the
// four 4-character groups from position 12 holds a digit from 0 to 7 in its third place and '0' in
// its fourth.
TEST(UploadForm, BoundaryHasItsFixedShape) {
    const time_t now = 1700000000;
    std::string first = MakeUploadBoundary(now);
    std::string second = MakeUploadBoundary(now);
    for (const std::string& boundary : {first, second}) {
        ASSERT_EQ(boundary.size(), 28u) << boundary;
        EXPECT_EQ(boundary.substr(0, 8), "--B-00=_");
        // Four characters of the time, in base 36, lowest digit first.
        EXPECT_EQ(boundary.substr(8, 4), "8EW4") << boundary;
        for (size_t group = 12; group < 28; group += 4) {
            EXPECT_NE(std::string_view("01234567").find(boundary[group + 2]), std::string_view::npos)
                << boundary;
            EXPECT_EQ(boundary[group + 3], '0') << boundary;
        }
    }
    EXPECT_NE(first, second) << "the counter changes the random part";
}

// The token is the third comma-separated field with its quotes stripped, and a trailing CR LF is
// cut. An empty, missing or absent third field yields nullopt.
TEST(UploadForm, TokenIsReadFromTheThirdFieldOfTheAnswer) {
    struct {
        const char* answer;
        std::optional<std::string> token;
    } const cases[] = {
        {"200,'null','3f0c:1a2b'", "3f0c:1a2b"},
        {"200,'null','tok'\r\n", "tok"},
        {"200,'x',unquoted", "nquoted"},  // the token always starts two characters after the comma
        {"200,'null',''", std::nullopt},
        {"200,'null',", std::nullopt},
        {"200,'null'", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseUploadToken(c.answer), c.token) << c.answer;
    }
}

// A quote, CR or LF in the name is percent-encoded in both name and filename, so the value cannot
// end its quoted field early.
TEST(UploadForm, AttachmentPartHeaderCannotBreakOutOfItsField) {
    EXPECT_EQ(UploadPartHeader("report.pdf", "application/pdf"),
              "Content-Disposition: form-data; name=\"report.pdf\"; filename=\"report.pdf\"\r\n"
              "Content-Type: application/pdf\r\n\r\n");
    EXPECT_EQ(UploadPartHeader("a\"b\r\nc", "text/plain"),
              "Content-Disposition: form-data; name=\"a%22b%0D%0Ac\"; filename=\"a%22b%0D%0Ac\"\r\n"
              "Content-Type: text/plain\r\n\r\n");
}

// Colons become dashes. Slashes, backslashes, control bytes and the dots of ".." become
// underscores. A single dot, as in v1.2 or .bashrc, is kept.
TEST(UploadForm, DumpNamesFromServerTokensStayInsideTheWorkDirectory) {
    struct {
        const char* token;
        const char* name;
    } const cases[] = {
        {"4a1f:9c2e-77", "4a1f-9c2e-77"},
        {"../../.bashrc", "______.bashrc"},
        {"a/b\\c", "a_b_c"},
        {"x\ny\x7f", "x_y_"},
        {"..", "__"},
        {"v1.2", "v1.2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tarvik::Util::DumpFileName(c.token), c.name) << c.token;
    }
}

// A name already in use gets -2, then -3, inserted before the extension. The returned path is
// where the text was written, and the first file keeps its original content.
TEST(DumpFile, NeverOverwritesAnEarlierRunsDumpOfTheSameName) {
    TestSupport::TempDir dir;
    std::string path = (dir / "1-request.xml").string();
    EXPECT_EQ(Tarvik::Util::WriteDumpFile(path, "first"), path);
    EXPECT_EQ(Tarvik::Util::WriteDumpFile(path, "second"), (dir / "1-request-2.xml").string());
    EXPECT_EQ(Tarvik::Util::WriteDumpFile(path, "third"), (dir / "1-request-3.xml").string());
    EXPECT_EQ(TestSupport::ReadFile(path), "first");
    EXPECT_EQ(TestSupport::ReadFile(dir / "1-request-2.xml"), "second");
}

}  // namespace
