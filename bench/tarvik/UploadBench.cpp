// Uploads one large message from a file to a local sink and prints the throughput and how much the
// client's peak memory grew: the message must stream through, never be held whole.
//
//   build/release/bench/tarvik/upload_bench [megabytes, default 256]

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/LoadAverage.h"
#include "tarvik/Connection.h"
#include "tarvik/MessageStream.h"
#include "tarvik/Upload.h"

namespace {

// ru_maxrss is the highest resident size so far, never the current one. So a difference of two
// readings shows only growth past the earlier peak, and it is 0 if the upload stays below it.
long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A child process that reads one request, discards its body and answers with a token.
pid_t StartSink(int& port) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays 0, so the kernel picks a free port, and getsockname then reads that port
    // back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    pid_t child = fork();
    // The parent closes its copy of the socket. Because listen ran before fork, the client's
    // connection is queued even if the child has not reached accept yet.
    if (child != 0) {
        close(listener);
        return child;
    }
    int connection = accept(listener, nullptr, nullptr);
    std::string head;
    char buffer[1 << 16];
    size_t body = 0;
    ssize_t got = 0;
    while (head.find("\r\n\r\n") == std::string::npos &&
           (got = read(connection, buffer, sizeof buffer)) > 0) {
        head.append(buffer, static_cast<size_t>(got));
    }
    // Body bytes that arrived in the same reads as the head count toward the total: if a
    // 65,536-byte read held a 200-byte head, 65,336 body bytes are already counted.
    size_t headEnd = head.find("\r\n\r\n") + 4;
    // 16 is the length of "Content-Length: ", so the number is parsed from right after it.
    size_t total = std::stoull(head.substr(head.find("Content-Length: ") + 16));
    body = head.size() - headEnd;
    while (body < total && (got = read(connection, buffer, sizeof buffer)) > 0) {
        body += static_cast<size_t>(got);
    }
    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n200,'null','t1'";
    (void)!write(connection, answer, sizeof answer - 1);
    close(connection);
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    char path[] = "/tmp/tvk-upload-bench-XXXXXX";
    int fd = mkstemp(path);
    // Unlinking at once leaves the file reachable only through fd, and the system removes it when
    // fd is closed.
    unlink(path);
    std::string piece(1 << 20, 'x');
    for (size_t i = 0; i < megabytes; ++i) {
        (void)!write(fd, piece.data(), piece.size());
    }
    // Frees the 1 MiB piece before the upload, though its memory already counts in the peak that
    // is read before the upload.
    piece = std::string();

    int port = 0;
    pid_t sink = StartSink(port);
    Tarvik::Rpc::ConnectionOptions options;
    options.host = "127.0.0.1";
    options.port = static_cast<uint32_t>(port);
    Tarvik::Rpc::Connection connection(options);
    Tarvik::Mail::FileMessageStream message(fd);
    long before = PeakKiB();
    auto start = std::chrono::steady_clock::now();
    std::optional<std::string> token = Tarvik::Mail::DoFileUpload(std::nullopt, connection, "bench", message);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long after = PeakKiB();
    // Reaps the sink, which exits after answering the one request.
    waitpid(sink, nullptr, 0);
    close(fd);

    std::printf("upload of %zu MiB: %s, %.2f s, %.0f MiB/s, client peak memory grew by %ld KiB\n", megabytes,
                token ? "token received" : "FAILED", seconds, static_cast<double>(megabytes) / seconds,
                after - before);
    std::printf("  measured at %s (compare figures only from an otherwise idle machine)\n",
                BenchSupport::LoadAverageText().c_str());
    return token ? 0 : 1;
}
