/*
 * Sends content to the upload service as a multipart/form-data POST and reads back the token the
 * service answers with. DoFileUpload wraps the content in a FormBody, which streams prefix,
 * content and suffix in pieces, and posts it with the auth token in a cookie. The answer collects
 * in an UploadAnswer capped at 1 MiB, and the token is parsed from it. Failures are logged and the
 * content is dumped to the work directory. UploadOn and UploadWithRelogon wrap DoFileUpload for
 * worker connections and for a mailbox that can log on again.
 */
#include "tarvik/Upload.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <random>
#include <stdexcept>

#include "runtime/Log.h"
#include "tarvik/Connection.h"
#include "tarvik/ConnectionWorkers.h"
#include "tarvik/DumpFiles.h"
#include "tarvik/Mailbox.h"
#include "tarvik/MessageStream.h"
#include "tarvik/TarvikFaults.h"

namespace Tarvik::Mail {

namespace {

// "$" twice and no "%": servers that percent-decode header values (as cpp-httplib does) would read a
// boundary holding "%" and two hexadecimal digits as another boundary than the one in the form, and
// refuse the upload.
constexpr std::string_view kBoundaryAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz$$";
// Used when the caller gives no part header; the field and file name kvlib32 stand as given.
constexpr std::string_view kDefaultPartHeader =
    "Content-Disposition: form-data; name=\"kvlib32\"; filename=\"kvlib32.bin\"\r\n"
    "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n";
// A fixed requestId field that comes before the file part in every form.
constexpr std::string_view kRequestIdPart =
    "Content-Disposition: form-data; name=\"requestId\"\r\n\r\nfrfkh86-rmptai-dn\r\n";
constexpr std::string_view kUploadPath = "/service/upload?fmt=raw";
// Size of the buffer through which a failed upload's content is copied into the dump file.
constexpr size_t kPieceSize = size_t{1} << 20;
// Cap on the kept answer text; the carriage returns that UploadAnswer inserts count toward it.
constexpr size_t kMaxAnswerBytes = size_t{1} << 20;
constexpr long kHttpOk = 200;

// Atomic because uploads run on several worker threads; each boundary takes the next value as its
// random seed.
std::atomic<uint32_t> uploadCounter{0};

bool HasControlCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Keeps a copy of the content that failed to upload in the connection's work directory, for diagnosis.
void DumpUploadRequest(const Rpc::Connection& connection, std::string_view label,
                       const tvk::ByteSource& content) {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // Month, day, four-digit year, then hour, minute, second and milliseconds, so successive dumps
    // rarely share a name.
    std::string name = fmt::sprintf("upload_request%02d%02d%d_%02d%02d%02d%03d.txt", local.tm_mon + 1,
                                    local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min,
                                    local.tm_sec, static_cast<int>(now.tv_usec / 1000));
    std::optional<std::string> path = Util::WorkDirectoryPath(connection.Options().workDirectory, name);
    // Without a usable work directory path, nothing is dumped and nothing is logged.
    if (!path) {
        return;
    }
    Util::DumpFile file(*path);
    std::string piece(kPieceSize, '\0');
    try {
        uint64_t size = content.Size();
        for (uint64_t offset = 0; file.IsOpen() && offset < size;) {
            size_t got = content.ReadAt(offset, piece.data(), piece.size());
            // Stops when the source yields zero bytes or a write fails; the loop also ends as soon
            // as the file is not open.
            if (got == 0 || !file.Write(std::string_view(piece.data(), got))) {
                break;
            }
            offset += got;
        }
    } catch (const std::exception&) {
        // The copy is incomplete; the log line below still names it.
    }
    LogLine("%.*s: Request file is: %s", static_cast<int>(label.size()), label.data(), path->c_str());
}

// The form around the content: prefix, content, suffix, handed out in pieces.
class FormBody : public Rpc::Connection::Body {
  public:
    // Holds the content by reference, so the source must outlive the body, and the content must
    // supply all contentLength bytes.
    FormBody(std::string prefix, const tvk::ByteSource& content, uint64_t contentLength, std::string suffix)
        : prefix_(std::move(prefix)),
          content_(content),
          contentLength_(contentLength),
          suffix_(std::move(suffix)) {}

    uint64_t Length() const override { return prefix_.size() + contentLength_ + suffix_.size(); }
    // Needed before the same body is sent again, since Read continues from position_.
    void Rewind() override { position_ = 0; }

    size_t Read(char* buffer, size_t capacity) override {
        size_t written = 0;
        // ReadPart stops at the end of a section, so one Read may call it up to three times,
        // crossing from prefix to content to suffix.
        while (written < capacity && position_ < Length()) {
            written += ReadPart(buffer + written, capacity - written);
        }
        return written;
    }

  private:
    size_t ReadPart(char* buffer, size_t capacity) {
        uint64_t contentEnd = prefix_.size() + contentLength_;
        size_t n = 0;
        if (position_ < prefix_.size()) {
            // copy takes at most capacity bytes, starting at position_.
            n = prefix_.copy(buffer, capacity, static_cast<size_t>(position_));
        } else if (position_ < contentEnd) {
            uint64_t left = contentEnd - position_;
            // The content offset is position_ minus the prefix length, and the read is capped at
            // what remains of the announced length.
            n = content_.ReadAt(position_ - prefix_.size(), buffer,
                                static_cast<size_t>(std::min<uint64_t>(capacity, left)));
            if (n == 0) {
                // Without this throw, Read would loop forever on a source shorter than its Size.
                throw std::runtime_error("the message ended before its announced size");
            }
        } else {
            n = suffix_.copy(buffer, capacity, static_cast<size_t>(position_ - contentEnd));
        }
        position_ += n;
        return n;
    }

    std::string prefix_;
    const tvk::ByteSource& content_;
    uint64_t contentLength_;
    std::string suffix_;
    uint64_t position_ = 0;
};

// The upload answer, with a carriage return put before every bare line feed.
class UploadAnswer {
  public:
    // last_ persists across pieces, so a CR ending one piece and an LF starting the next stay a
    // single pair.
    bool Append(std::string_view piece) {
        for (char c : piece) {
            if (c == '\n' && last_ != '\r') {
                Put('\r');
            }
            Put(c);
            last_ = c;
        }
        return true;
    }
    bool TooLong() const { return tooLong_; }
    const std::string& Text() const { return text_; }

  private:
    void Put(char c) {
        // Beyond kMaxAnswerBytes, characters are dropped and only the overflow flag is set.
        if (text_.size() < kMaxAnswerBytes) {
            text_ += c;
        } else {
            tooLong_ = true;
        }
    }
    std::string text_;
    char last_ = '\0';
    bool tooLong_ = false;
};

}  // namespace

std::string MakeUploadBoundary(time_t now) {
    std::string boundary = "--B-";
    boundary += kBoundaryAlphabet[0];
    boundary += kBoundaryAlphabet[0];
    boundary += "=_";
    auto seconds = static_cast<uint64_t>(now);
    // Base-36 digits of the time, least significant first: now = 100 gives 28, 2, 0, 0, that is
    // "S200".
    for (uint64_t divisor : {1, 36, 1296, 46656}) {
        boundary += kBoundaryAlphabet[(seconds / divisor) % 36];
    }
    // Seeding with the incremented counter gives each upload in the process its own sequence, even
    // for two uploads in the same second.
    std::minstd_rand random(++uploadCounter);
    for (int group = 0; group < 4; ++group) {
        uint32_t r = static_cast<uint32_t>(random()) & 0x7FFF;
        for (int shift : {0, 6, 12, 18}) {
            boundary += kBoundaryAlphabet[(r >> shift) & 63];
        }
    }
    return boundary;
}

std::optional<std::string> ParseUploadToken(std::string_view answer) {
    size_t first = answer.find(',');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    size_t second = answer.find(',', first + 1);
    // The character after the second comma is skipped as the opening apostrophe; if nothing
    // follows it there is no token.
    if (second == std::string_view::npos || second + 2 > answer.size()) {
        return std::nullopt;
    }
    std::string_view token = answer.substr(second + 2);
    // Example: "200,'null','abc:123'" gives "abc:123"; without a closing apostrophe, the rest of
    // the answer is taken.
    token = token.substr(0, token.find('\''));
    if (token.empty()) {
        return std::nullopt;
    }
    return std::string(token);
}

std::string UploadPartHeader(std::string_view name, std::string_view mediaType) {
    std::string safeName;
    // Example: the name a"b becomes a%22b in both the name and the filename parameters.
    for (char c : name) {
        switch (c) {
            case '"':
                safeName += "%22";
                break;
            case '\r':
                safeName += "%0D";
                break;
            case '\n':
                safeName += "%0A";
                break;
            default:
                safeName += c;
        }
    }
    return "Content-Disposition: form-data; name=\"" + safeName + "\"; filename=\"" + safeName +
           "\"\r\nContent-Type: " + std::string(mediaType) + "\r\n\r\n";
}

std::optional<std::string> DoFileUpload(const std::optional<std::string>& partHeader,
                                        Rpc::Connection& connection,
                                        const std::optional<std::string>& authToken,
                                        const tvk::ByteSource& content) {
    // Checked before anything is sent: a missing or empty token, or one with control characters,
    // returns nothing without contacting the server.
    if (!authToken || authToken->empty()) {
        LogLine("DoFileUpload NULL authtoken.  Make sure the domain name exists.");
        return std::nullopt;
    }
    if (HasControlCharacters(*authToken)) {
        // It goes into a header line, where a line break would start a header of the server's choosing.
        LogLine("DoFileUpload Error: the auth token holds control characters.");
        return std::nullopt;
    }
    uint64_t contentLength = 0;
    try {
        // Read once here and handed to FormBody as the announced length; a source that throws ends
        // the upload with a log line.
        contentLength = content.Size();
    } catch (const std::exception& error) {
        LogLine("DoFileUpload Error: NormalizeOutgoingMime Failed. (%s)", error.what());
        return std::nullopt;
    }

    std::string boundary = MakeUploadBoundary(time(nullptr));
    std::string header(partHeader.value_or(std::string(kDefaultPartHeader)));
    // The prefix holds the requestId field, the next boundary and the file part's header; the
    // suffix holds the closing boundary that follows the content.
    FormBody body(fmt::format("--{}\r\n{}--{}\r\n{}", boundary, kRequestIdPart, boundary, header), content,
                  contentLength, fmt::format("\r\n--{}--\r\n", boundary));
    // The cookie name follows the connection's admin mode.
    std::string cookie = connection.Options().adminMode ? "TV_ADMIN_AUTH_TOKEN" : "TV_AUTH_TOKEN";
    std::vector<std::string> headerLines = {"Cookie: " + cookie + "=" + *authToken,
                                            "Content-Type: multipart/form-data; boundary=" + boundary};

    UploadAnswer answer;
    Rpc::HttpOutcome outcome;
    // At most two sendings: the loop breaks after the second one whatever its outcome.
    for (int sending = 1;; ++sending) {
        try {
            outcome = connection.Post(kUploadPath, headerLines, body,
                                      [&](std::string_view piece) { return answer.Append(piece); });
        } catch (const std::exception& error) {
            LogLine("DoFileUpload Error: WriteToHttp Failed (%s)", error.what());
            DumpUploadRequest(connection, "DoFileUpload:WriteToHttp failed", content);
            return std::nullopt;
        }
        // A connection that died before any answer came: an upload creates nothing by itself, so it
        // is sent once more, on a new connection.
        if (sending > 1 || outcome.errorCode == 0 || outcome.stage != Rpc::TransferStage::AwaitingAnswer) {
            break;
        }
        LogLine("DoFileUpload: no answer came (%d) %s; sending the upload once more",
                static_cast<int>(outcome.errorCode), outcome.detail.c_str());
        // Both are reset so the second sending starts at the form's first byte and the answer
        // keeps nothing from the first.
        body.Rewind();
        answer = UploadAnswer();
    }

    if (outcome.errorCode != 0) {
        if (outcome.stage == Rpc::TransferStage::SendingRequest) {
            LogLine("DoFileUpload Error: WinHttpSendRequest for headers Failed: (%d) %s",
                    static_cast<int>(outcome.errorCode), outcome.detail.c_str());
            return std::nullopt;
        }
        if (outcome.stage == Rpc::TransferStage::SendingBody) {
            LogLine("DoFileUpload Error: WriteToHttp Failed (%d) %s", static_cast<int>(outcome.errorCode),
                    outcome.detail.c_str());
            DumpUploadRequest(connection, "DoFileUpload:WriteToHttp failed", content);
            return std::nullopt;
        }
        // A failure while receiving is logged but does not return; whatever arrived is still
        // examined below.
        LogLine("DoFileUpload Error: receiving the answer failed: (%d) %s",
                static_cast<int>(outcome.errorCode), outcome.detail.c_str());
    }
    if (answer.TooLong()) {
        LogLine("DoFileUpload Error: the answer is longer than 1 MB.");
        return std::nullopt;
    }
    // Only a successful answer carries a token: an error page of the server or of a proxy between
    // may hold commas and apostrophes that would read as one.
    if (outcome.httpStatus == kHttpOk) {
        if (std::optional<std::string> token = ParseUploadToken(answer.Text())) {
            return token;
        }
    }
    // Searched for in every answer regardless of status, and matched case-sensitively.
    if (answer.Text().find("authtoken expired") != std::string::npos) {
        throw TarvikServiceException::AuthExpired("DoFileUpload:authtoken expired");
    }
    DumpUploadRequest(connection, "DoFileUpload Failed", content);
    LogLine("HTTP Response: %s ", answer.Text().c_str());
    return std::nullopt;
}

std::future<std::optional<std::string>> UploadOn(Rpc::ConnectionWorkers& workers,
                                                 const tvk::ByteSource& content,
                                                 const std::optional<std::string>& authToken) {
    // content is captured by reference and authToken by copy, so only the source's lifetime is the
    // caller's concern.
    return workers.Run<std::optional<std::string>>([&content, authToken](Rpc::Connection& connection) {
        return DoFileUpload(std::nullopt, connection, authToken, content);
    });
}

std::optional<std::string> UploadWithRelogon(Mailbox& mailbox, const tvk::ByteSource& content,
                                             const std::optional<std::string>& partHeader) {
    for (int trial = 1;; ++trial) {
        try {
            // Any return, with or without a token, ends the loop; only AuthExpired leads to
            // another trial, and other exceptions reach the caller.
            return DoFileUpload(partHeader, mailbox.Connection(), mailbox.Session().authToken, content);
        } catch (const TarvikServiceException::AuthExpired&) {
            LogLine("**INFO**AuthToken Expired: ReLogon Trial:%d", trial);
            mailbox.ReLogon();
            // The re-logon runs before this check, so the third expiry also logs on again; at most
            // three uploads are made.
            if (trial >= 3) {
                return std::nullopt;
            }
        }
    }
}

}  // namespace Tarvik::Mail
