/*
 * Sends SOAP envelopes over one libcurl easy handle that is reused across requests and turns
 * transport failures into logged dumps and exceptions. Post sets every option it needs on the
 * handle, then runs one POST. Four callbacks share an Exchange with Post: ReadBody and SeekBody
 * pull and rewind the request body, and ReadHeader and WriteAnswer follow the answer. Together
 * they keep a TransferStage that tells how far the exchange got. Send wraps Post with a text body
 * and a size-capped answer buffer, and on failure DumpFailedRequest writes the request with its
 * passwords masked. ExecuteAndParse parses what Send returns.
 */
#include "tarvik/Connection.h"

#include <curl/curl.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <exception>

#include "runtime/Log.h"
#include "runtime/SettingsStore.h"
#include "runtime/Text.h"
#include "tarvik/CurlErrors.h"
#include "tarvik/DumpFiles.h"
#include "tarvik/Request.h"
#include "tarvik/RpcException.h"
#include "tarvik/TarvikException.h"

namespace Tarvik::Rpc {

namespace {

constexpr const char* kUserAgent = "Tarvik Systems Client";
// 900000 ms is 15 minutes; used when the setting is absent.
constexpr std::chrono::milliseconds kDefaultTimeout{900000};
// A SOAP answer larger than this is refused rather than exhausting memory.
constexpr size_t kMaxSoapAnswerBytes = size_t{256} << 20;

// Process-wide and atomic, so connections on worker threads never share a dump number; the
// pre-increment in DumpFailedRequest makes the first dump number 1.
std::atomic<int32_t> requestDumpCounter{0};

void EnsureCurlInitialised() {
    // A function-local static runs the global init once, even when several threads construct
    // connections at the same time.
    static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)initialised;
}

// The state one Post shares with libcurl's callbacks.
struct Exchange {
    // The body length is read once, at construction; ReadBody and ReadHeader compare bodySent
    // against it to tell when the whole body has been handed over.
    Exchange(Connection::Body& body, const Connection::AnswerWriter& answer)
        : body(body), answer(answer), bodyLength(body.Length()) {}

    Connection::Body& body;
    const Connection::AnswerWriter& answer;
    uint64_t bodyLength;
    uint64_t bodySent = 0;
    // Moved forward by the callbacks and moved back by SeekBody. Post reports it only when the
    // transfer fails.
    TransferStage stage = TransferStage::SendingRequest;
    // Exceptions must not pass through libcurl's C frames, so each callback stores what it caught
    // here and makes libcurl stop; Post rethrows it after curl_easy_perform returns.
    std::exception_ptr failure;
};

// Hands libcurl at most the bytes still owed. With length 10, 8 already sent and room for 16384,
// capacity becomes 2. Returning 0 tells libcurl the body has ended.
size_t ReadBody(char* buffer, size_t size, size_t count, void* data) {
    auto* exchange = static_cast<Exchange*>(data);
    size_t capacity = size * count;
    try {
        uint64_t left = exchange->bodyLength - exchange->bodySent;
        if (left < capacity) {
            capacity = static_cast<size_t>(left);
        }
        exchange->stage = TransferStage::SendingBody;
        size_t supplied = capacity > 0 ? exchange->body.Read(buffer, capacity) : 0;
        exchange->bodySent += supplied;
        // Also true for an empty body on the first call (0 == 0), so the stage goes straight to
        // AwaitingAnswer.
        if (exchange->bodySent == exchange->bodyLength) {
            exchange->stage = TransferStage::AwaitingAnswer;
        }
        return supplied;
    } catch (...) {
        exchange->failure = std::current_exception();
        // Makes curl_easy_perform fail at once instead of sending a truncated body.
        return CURL_READFUNC_ABORT;
    }
}

// Only a rewind to the very start is supported; libcurl asks for one when it resends the request
// on a new connection. Any other seek gets CANTSEEK.
int SeekBody(void* data, curl_off_t offset, int origin) {
    auto* exchange = static_cast<Exchange*>(data);
    if (offset != 0 || origin != SEEK_SET) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    try {
        exchange->body.Rewind();
    } catch (...) {
        exchange->failure = std::current_exception();
        return CURL_SEEKFUNC_FAIL;
    }
    // Reset only after Rewind succeeds, so the counters always match the body's real position.
    exchange->bodySent = 0;
    exchange->stage = TransferStage::SendingRequest;
    return CURL_SEEKFUNC_OK;
}

// Each header line updates the stage. After "100 Continue" and its blank line the stage is
// ReadingAnswer; the final "HTTP/1.1 200" line sets it back to AwaitingAnswer, and the next blank
// line sets ReadingAnswer again.
size_t ReadHeader(char* buffer, size_t size, size_t count, void* data) {
    auto* exchange = static_cast<Exchange*>(data);
    std::string_view line(buffer, size * count);
    // Covers a body whose end ReadBody never saw complete, so the stage cannot stay at a sending
    // stage once answer headers arrive.
    if (exchange->bodySent == exchange->bodyLength) {
        exchange->stage = TransferStage::AwaitingAnswer;
    }
    // The empty line ends a head; an interim 1xx head is followed by the real one.
    if (line == "\r\n" || line == "\n") {
        exchange->stage = TransferStage::ReadingAnswer;
    } else if (line.starts_with("HTTP/")) {
        exchange->stage = TransferStage::AwaitingAnswer;
    }
    // Returning anything other than the full length would make libcurl abort the transfer.
    return size * count;
}

// Returning 0 when the writer refuses a piece or throws makes libcurl stop with a write error.
size_t WriteAnswer(char* buffer, size_t size, size_t count, void* data) {
    auto* exchange = static_cast<Exchange*>(data);
    exchange->stage = TransferStage::ReadingAnswer;
    try {
        return exchange->answer(std::string_view(buffer, size * count)) ? size * count : 0;
    } catch (...) {
        exchange->failure = std::current_exception();
        return 0;
    }
}

// The name of the WinHTTP step that corresponds to a stage, for the log.
const char* FailingStep(TransferStage stage) {
    // ReadingAnswer and Complete both fall to the default branch.
    switch (stage) {
        case TransferStage::SendingRequest:
        case TransferStage::SendingBody:
            return "WinHttpSendRequest";
        case TransferStage::AwaitingAnswer:
            return "WinHttpReceiveResponse";
        default:
            return "WinHttpQueryDataAvailable";
    }
}

// Wraps a view, so the text must outlive the body; in Send the caller's xml does.
// string_view::copy returns 0 at the end, which ReadBody passes on as end of body.
class TextBody : public Connection::Body {
  public:
    explicit TextBody(std::string_view text) : text_(text) {}
    uint64_t Length() const override { return text_.size(); }
    size_t Read(char* buffer, size_t capacity) override {
        size_t n = text_.copy(buffer, capacity, offset_);
        offset_ += n;
        return n;
    }
    void Rewind() override { offset_ = 0; }

  private:
    std::string_view text_;
    size_t offset_ = 0;
};

// Owns the curl_slist and frees it on destruction, which is why Post removes it from the handle
// after curl_easy_perform. An empty "Accept:" or "Expect:" line removes the header libcurl would
// add.
class HeaderList {
  public:
    explicit HeaderList(const std::vector<std::string>& lines) {
        // WinHTTP's cache-bypass flag adds the first two; curl's Expect and Accept are not wanted.
        for (const char* line : {"Cache-Control: no-cache", "Pragma: no-cache", "Accept:", "Expect:"}) {
            Append(line);
        }
        for (const std::string& line : lines) {
            Append(line.c_str());
        }
    }
    ~HeaderList() { curl_slist_free_all(list_); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    curl_slist* Get() const { return list_; }

  private:
    // On failure, list_ keeps the lines already appended, so the destructor still frees them.
    void Append(const char* line) {
        curl_slist* longer = curl_slist_append(list_, line);
        if (longer == nullptr) {
            throw std::bad_alloc();
        }
        list_ = longer;
    }
    curl_slist* list_ = nullptr;
};

}  // namespace

std::chrono::milliseconds ConfiguredTimeout() {
    std::optional<uint32_t> minutes = SettingsStore::User().ReadDword("Software\\Tarvik", "WConnectTimeout");
    // Minutes become milliseconds in 64 bits, so a large setting cannot overflow: 2 gives 120000
    // ms. 0 gives 0 ms, which Post treats as no time-out.
    return minutes ? std::chrono::milliseconds(int64_t{*minutes} * 60000) : kDefaultTimeout;
}

std::string_view SoapPath(bool administrativeMode) {
    return administrativeMode ? "/service/admin/soap/" : "/service/soap/";
}

// The time-out is read here, once; SetTimeout may replace it later.
Connection::Connection(ConnectionOptions options)
    : options_(std::move(options)), timeout_(ConfiguredTimeout()) {
    EnsureCurlInitialised();
    curl_ = curl_easy_init();
    if (curl_ == nullptr) {
        throw std::bad_alloc();
    }
}

Connection::~Connection() {
    curl_easy_cleanup(curl_);
}

std::string Connection::Url(std::string_view path) const {
    const std::string& name = options_.host;
    bool ipv6Literal = name.find(':') != std::string::npos && !name.starts_with('[');
    std::string host = ipv6Literal ? "[" + name + "]" : name;
    return (options_.secure ? "https://" : "http://") + host + ":" + std::to_string(options_.port) +
           std::string(path);
}

HttpOutcome Connection::Post(std::string_view path, const std::vector<std::string>& headerLines, Body& body,
                             const AnswerWriter& answer) {
    CURL* curl = curl_;
    Exchange exchange(body, answer);
    HeaderList headers(headerLines);
    char errorText[CURL_ERROR_SIZE] = "";
    std::string url = Url(path);

    // The handle outlives each call and keeps its options, so each Post sets every option it
    // depends on again.
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.Get());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // With no POSTFIELDS, libcurl pulls the body through ReadBody, and POSTFIELDSIZE_LARGE sends
    // its length as Content-Length.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.bodyLength));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
    curl_easy_setopt(curl, CURLOPT_READDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, SeekBody);
    curl_easy_setopt(curl, CURLOPT_SEEKDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    long lenient = options_.ignoreCertificateErrors ? 0L : 1L;
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, lenient);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, options_.ignoreCertificateErrors ? 0L : 2L);
    // There is no limit on the whole transfer. The low-speed check aborts when under 1 byte/s
    // lasts for the time-out in whole seconds, rounded up: 900000 ms gives 900 s and 1500 ms gives
    // 2 s.
    if (timeout_.count() > 0) {
        // WinHTTP's receive time-out is a limit on silence, not on the whole exchange.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout_.count()));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>((timeout_.count() + 999) / 1000));
    } else {
        // No time-out: connecting waits up to INT32_MAX ms, and a LOW_SPEED_TIME of 0 turns the
        // silence check off.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT32_MAX));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 0L);
    }

    CURLcode result = curl_easy_perform(curl);
    // The header list and errorText live only for this call, so the handle must not keep pointers
    // to them.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    // A callback's own exception takes precedence over libcurl's result, so the caller sees the
    // body's or writer's error.
    if (exchange.failure) {
        std::rethrow_exception(exchange.failure);
    }

    HttpOutcome outcome;
    outcome.errorCode = WinHttpErrorFromCurl(result);
    outcome.stage = result == CURLE_OK ? TransferStage::Complete : exchange.stage;
    // The status stays 0 when no answer head arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.httpStatus);
    if (result != CURLE_OK) {
        // libcurl's error buffer is usually more specific; the generic text for the code is used
        // only when the buffer stayed empty.
        outcome.detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
    }
    return outcome;
}

// answer_ is cleared first, so the returned reference holds only this answer. The writer refuses
// any piece that would take the total past 256 MiB, which ends the transfer as a failure. An HTTP
// error status alone does not throw.
const std::string& Connection::Send(std::string_view xml) {
    answer_.clear();
    TextBody body(xml);
    auto answer = [&](std::string_view piece) {
        if (answer_.size() + piece.size() > kMaxSoapAnswerBytes) {
            return false;
        }
        answer_.append(piece);
        return true;
    };
    HttpOutcome outcome = Post(SoapPath(options_.administrativeMode),
                               {"Content-Type: application/soap+xml; charset=utf-8"}, body, answer);
    if (outcome.errorCode != 0) {
        LogLine("RPC Error:- %s (curl: %s)", FailingStep(outcome.stage), outcome.detail.c_str());
        DumpFailedRequest(xml, outcome.stage);
        throw RpcException(outcome.errorCode);
    }
    return answer_;
}

// Dumps are numbered across the process: "1-RPCErrorRequest.xml", "2-RPCErrorRequest.xml" and so
// on. With no work directory nothing is written or logged. Text that does not parse as XML is not
// written; the log line names the path anyway.
void Connection::DumpFailedRequest(std::string_view xml, TransferStage stage) const {
    int32_t number = ++requestDumpCounter;
    std::optional<std::string> path =
        Util::WorkDirectoryPath(options_.workDirectory, std::to_string(number) + "-RPCErrorRequest.xml");
    if (!path) {
        return;
    }
    std::optional<Xml::Document> request = Xml::Document::Parse(xml, nullptr, {.keepBlankText = true});
    if (!request) {
        LogLine("RPC Error:- %s failed. The RPC request is logged as %s", FailingStep(stage), path->c_str());
        return;
    }
    // Log-on requests put the password in the account or admin namespace: match the local name.
    for (Xml::Node password : request->SelectNodes("//*[local-name()='password']")) {
        password.SetText("*******");
    }
    // WriteDumpFile may choose a suffixed name; the log shows the name actually created, or the
    // intended path when writing failed.
    std::optional<std::string> written = Util::WriteDumpFile(*path, request->ToString());
    LogLine("RPC Error:- %s failed. The RPC request is logged as %s", FailingStep(stage),
            written.value_or(*path).c_str());
}

Xml::Document Connection::ExecuteAndParse(const Request& request) {
    // The answer is parsed from answer_ straight away, before any other Send could overwrite it.
    const std::string& answer = Send(request.Document().ToString());
    std::optional<Xml::Document> document = Xml::Document::Parse(answer);
    return document ? std::move(*document) : Xml::Document();
}

}  // namespace Tarvik::Rpc
