// How fast the reference server takes an import: several clients, each logged on to its own account,
// upload small messages and add them in batches of AddMsgRequests, as the importer does. Prints the
// rates and the server's CPU time per request, so that one can see the server is never what limits
// an import benchmark.
//
//   testserver_bench [--clients 4] [--batches 50] [--batch-size 33] [--message-bytes 2000]

#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/LoadAverage.h"
#include "tests/support/ReferenceServer.h"

namespace {

// The defaults give 4 × 50 × 33 = 6600 added messages. That is 6600 uploads plus 200 batch
// requests, 6800 HTTP requests in all.
struct Settings {
    int clients = 4;
    int batches = 50;
    int batchSize = 33;
    int messageBytes = 2000;
};

Settings ParseArguments(int argc, char** argv) {
    Settings settings;
    // Options are read as name-value pairs. A trailing name without a value is ignored, an unknown
    // name throws std::invalid_argument, and a value that is not a number makes std::stoi throw.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        int value = std::stoi(argv[i + 1]);
        if (name == "--clients")
            settings.clients = value;
        else if (name == "--batches")
            settings.batches = value;
        else if (name == "--batch-size")
            settings.batchSize = value;
        else if (name == "--message-bytes")
            settings.messageBytes = value;
        else
            throw std::invalid_argument("unknown option " + name);
    }
    return settings;
}

// User plus system CPU time of a process, in seconds.
double ProcessCpuSeconds(pid_t pid) {
    // The command name in field 2 is in parentheses and may itself hold spaces or ')'. Parsing
    // therefore starts after the last ')'.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Skipping the ')' and the space after it leaves field 3, the state, at the front, which is
    // why the index below starts at 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; fields >> field; ++index) {
        // Fields 14 and 15 are utime and stime in clock ticks; reading stops once field 15 is
        // read.
        if (index == 14)
            user = std::stoull(field);
        if (index == 15) {
            system = std::stoull(field);
            break;
        }
    }
    // Ticks become seconds through the tick rate; for example, 250 ticks at 100 ticks per second
    // give 2.5 s.
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Builds a text message of at least `bytes` bytes: the header block, then 72-byte body lines until
// the size is reached. It can overshoot by up to 71 bytes, and a size below the header's length
// gives the header alone.
std::string Message(int bytes, int number) {
    std::string head =
        "From: Sender <sender@example.org>\r\nTo: user@example.com\r\nSubject: Message " +
        std::to_string(number) + "\r\nMessage-ID: <" + std::to_string(number) +
        "@bench.example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
    std::string body;
    while (head.size() + body.size() < static_cast<size_t>(bytes)) {
        body += "The quick brown fox jumps over the lazy dog again and again and again.\r\n";
    }
    return head + body;
}

// Holds one keep-alive connection and the auth token of one account. In main, each instance is
// driven by one thread only.
class ImportClient {
  public:
    ImportClient(const TestSupport::ReferenceServer& server, const std::string& account)
        : http_(server.BaseUrl()) {
        http_.set_keep_alive(true);
        http_.set_tcp_nodelay(true);  // as libcurl does by default
        // token_ is still empty here, so Soap sends this AuthRequest without an authToken in its
        // header.
        std::string answer = Soap("<AuthRequest xmlns=\"urn:tarvikAccount\"><account by=\"name\">" + account +
                                  "</account><password>secret</password></AuthRequest>");
        // 11 is the length of "<authToken>"; the token is the text up to the closing tag.
        size_t start = answer.find("<authToken>") + 11;
        token_ = answer.substr(start, answer.find("</authToken>") - start);
    }

    // Uploads `count` messages and adds them in one batch; returns the HTTP requests it took.
    int ImportBatch(const std::string& message, int count) {
        std::string batch = "<BatchRequest xmlns=\"urn:tarvik\">";
        for (int i = 0; i < count; ++i) {
            // Each AddMsgRequest names the message uploaded for it by the id the upload returned.
            // nextId_ gives each request its requestId and also feeds the upload's multipart
            // boundary.
            batch += "<AddMsgRequest xmlns=\"urn:tarvikMail\" requestId=\"" + std::to_string(nextId_++) +
                     "\"><m aid=\"" + Upload(message) +
                     "\" l=\"2\" d=\"1362492189000\" f=\"u\"/></AddMsgRequest>";
        }
        // The whole batch goes in one SOAP call. A fault anywhere in its answer ends the run,
        // showing the first 500 characters.
        std::string answer = Soap(batch + "</BatchRequest>");
        if (answer.find("soap:Fault") != std::string::npos) {
            throw std::runtime_error("the server refused a request: " + answer.substr(0, 500));
        }
        // This counts the uploads plus the one batch request, for example 34 for a batch of 33.
        return count + 1;
    }

  private:
    // Adds the context header with nonotify, noqualify and nosession and, once logged on, the
    // token. Only a transport failure throws; any HTTP answer is returned as its body.
    std::string Soap(const std::string& request) {
        std::string envelope =
            "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Header><context "
            "xmlns=\"urn:tarvik\"><nonotify /><noqualify /><nosession />" +
            (token_.empty() ? "" : "<authToken>" + token_ + "</authToken>") +
            "</context></soap:Header><soap:Body>" + request + "</soap:Body></soap:Envelope>";
        httplib::Result result =
            http_.Post("/service/soap/", envelope, "application/soap+xml; charset=utf-8");
        if (!result) {
            throw std::runtime_error("SOAP request failed");
        }
        return result->body;
    }

    std::string Upload(const std::string& content) {
        const std::string boundary = "--B-00=_bnch" + std::to_string(nextId_) + "0A0";
        std::string body =
            "--" + boundary + "\r\nContent-Disposition: form-data; name=\"requestId\"\r\n\r\n" +
            "frfkh86-rmptai-dn\r\n--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"kvlib32\"; filename=\"kvlib32.bin\"\r\n"
            "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
            content + "\r\n--" + boundary + "--\r\n";
        // The upload carries the token in a cookie rather than in a SOAP header.
        httplib::Result result =
            http_.Post("/service/upload?fmt=raw", {{"Cookie", "TV_AUTH_TOKEN=" + token_}}, body,
                       ("multipart/form-data; boundary=" + boundary).c_str());
        if (!result || result->status != 200) {
            throw std::runtime_error("upload failed");
        }
        // The attachment id is the text after the second comma, less one character at each end.
        // For example, a body of 200,'x','abc' gives abc.
        size_t second = result->body.find(',', result->body.find(',') + 1);
        return result->body.substr(second + 2, result->body.size() - second - 3);
    }

    httplib::Client http_;
    std::string token_;
    // This counts request ids across all batches of this client, starting at 0.
    int64_t nextId_ = 0;
};

}  // namespace

// Starts a reference server with one account per client and logs each client on. It then times all
// batches on one thread per client and prints throughput and the server's CPU time.
int main(int argc, char** argv) {
    Settings settings = ParseArguments(argc, argv);
    nlohmann::json config;
    for (int c = 0; c < settings.clients; ++c) {
        config["accounts"].push_back(
            {{"name", "user" + std::to_string(c) + "@example.com"}, {"password", "secret"}});
    }
    TestSupport::ReferenceServerOptions options;
    options.config = config.dump();
    options.requestLog = false;
    options.extraArguments = {"--quiet"};
    TestSupport::ReferenceServer server(options);

    // Clients are created one after another on this thread, before any timing starts.
    std::vector<std::unique_ptr<ImportClient>> clients;
    for (int c = 0; c < settings.clients; ++c) {
        clients.push_back(
            std::make_unique<ImportClient>(server, "user" + std::to_string(c) + "@example.com"));
    }
    // Every upload sends this same message, so message building adds no cost inside the timed
    // loop.
    std::string message = Message(settings.messageBytes, 1);
    std::atomic<long> httpRequests{0};
    // The measurement starts after all logons, so their AuthRequests count neither in the CPU time
    // nor in httpRequests.
    double cpuBefore = ProcessCpuSeconds(server.Pid());
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (auto& client : clients) {
        // Each thread gets its own client pointer. Settings, message and the atomic counter are
        // shared by reference; they outlive the threads, which are joined below.
        threads.emplace_back([&, client = client.get()] {
            for (int b = 0; b < settings.batches; ++b) {
                httpRequests += client->ImportBatch(message, settings.batchSize);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Wall time runs from before the first thread starts to after the last join.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = ProcessCpuSeconds(server.Pid()) - cpuBefore;
    // The product is computed in long so that large runs cannot overflow int; with the defaults it
    // is 6600.
    long items = static_cast<long>(settings.clients) * settings.batches * settings.batchSize;

    printf("reference server: %d clients, %d batches of %d messages of %d bytes each\n", settings.clients,
           settings.batches, settings.batchSize, settings.messageBytes);
    printf("  messages added:         %ld in %.2f s = %.0f messages/s\n", items, seconds, items / seconds);
    printf("  HTTP requests:          %ld (uploads and batches) = %.0f requests/s\n", httpRequests.load(),
           httpRequests.load() / seconds);
    printf("  server CPU time:        %.2f s = %.1f us per HTTP request, %.1f us per message\n", cpu,
           cpu * 1e6 / static_cast<double>(httpRequests.load()), cpu * 1e6 / static_cast<double>(items));
    printf("  measured at %s (compare figures only from an otherwise idle machine)\n",
                BenchSupport::LoadAverageText().c_str());
    return 0;
}
