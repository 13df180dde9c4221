// Speed and memory of the MIME composer, printed (run: build/release/bench/mime/mime_bench).
//   1. base64 and quoted-printable encoding throughput, beside OpenSSL's EVP_EncodeBlock in the same
//      run (target: base64 at least half of OpenSSL's speed);
//   2. building and assembling a message with 10 attachments of 1 MiB against base64-encoding their
//      bytes (target: less than twice the time);
//   3. peak memory of encoding a 100 MiB attachment, assembling its message and writing it to a file
//      (target: a small multiple of the attachment's size).

#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/support/LoadAverage.h"
#include "mime/Mime.h"

namespace {

// MiB here means 1,048,576 bytes, while MegabytesPerSecond counts in decimal megabytes.
constexpr size_t kMiB = 1024 * 1024;
constexpr int kRuns = 5;

// CPU time of this thread (user and system, page faults included): the machines these figures come
// from are shared, and wall time there mostly measures the other processes.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The best of kRuns runs, in seconds of CPU time.
double BestSeconds(const std::function<size_t()>& work) {
    // Starting this high makes the first run's time always become the best.
    double best = 1e30;
    // Sums the sizes each run returns, so every result is used, and prints a note if all of them
    // were zero.
    size_t sink = 0;
    for (int run = 0; run < kRuns; ++run) {
        double start = ThreadSeconds();
        sink += work();
        best = std::min(best, ThreadSeconds() - start);
    }
    if (sink == 0) {
        std::puts("(no output)");
    }
    return best;
}

// Fills whole 8-byte words from a seeded generator, so the same seed always gives the same bytes.
// A tail shorter than 8 bytes stays zero: for size 13 only i = 0 runs, and bytes 8 to 12 remain
// '\0'.
std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t value = random();
        std::copy_n(reinterpret_cast<const char*>(&value), 8, bytes.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return bytes;
}

// Text lines of 60 to 100 characters with an accented letter now and then.
std::string MostlyText(size_t size) {
    std::string text;
    text.reserve(size + 128);
    std::mt19937 random(5);
    while (text.size() < size) {
        // 60 plus a value from 0 to 39 gives lines of 60 to 99 characters before the CR LF.
        size_t line = 60 + random() % 40;
        for (size_t i = 0; i < line; ++i) {
            // A value of 0, about 1 in 64, gives the two-byte letter; 1 to 9 give a space; 10 to
            // 63 give 'a' plus value % 26, for example 37 gives 'l'.
            unsigned value = random() % 64;
            text += value == 0 ? std::string("\xc3\xa9")
                               : std::string(1, value < 10 ? ' ' : static_cast<char>('a' + value % 26));
        }
        text += "\r\n";
    }
    // Cuts the last line to the exact size, which may split a line or the two-byte letter.
    text.resize(size);
    return text;
}

double MegabytesPerSecond(size_t bytes, double seconds) {
    // For example, 64 MiB (67,108,864 bytes) in 0.1 s gives about 671 MB/s.
    return static_cast<double>(bytes) / 1e6 / seconds;
}

void EncodingThroughput() {
    const std::string random = RandomBytes(64 * kMiB, 1);
    const std::string text = MostlyText(64 * kMiB);
    // EVP_EncodeBlock writes 4 characters for every 3 bytes, rounded up, plus a terminating NUL.
    // For 64 MiB that is 4 * 22,369,622 + 1 = 89,478,489 bytes.
    std::vector<unsigned char> openSslOut(4 * ((random.size() + 2) / 3) + 1);

    double ours = BestSeconds([&] { return mimepp::Base64Encode(random).size(); });
    auto encodeWithOpenSsl = [&](unsigned char* out) {
        return static_cast<size_t>(EVP_EncodeBlock(out, reinterpret_cast<const unsigned char*>(random.data()),
                                                   static_cast<int>(random.size())));
    };
    // The buffer is allocated once, outside the timed work, so this figure has no allocation in
    // it.
    double openSsl = BestSeconds([&] { return encodeWithOpenSsl(openSslOut.data()); });
    // Like ours, which returns new storage each time: the output's memory is part of the cost.
    double openSslFresh = BestSeconds([&] {
        std::vector<unsigned char> out(openSslOut.size());
        return encodeWithOpenSsl(out.data());
    });
    double qpText = BestSeconds([&] { return mimepp::QuotedPrintableEncode(text).size(); });
    double qpRandom = BestSeconds([&] { return mimepp::QuotedPrintableEncode(random).size(); });
    // The input to decode is encoded inside the same timed work, so the best encoding time is
    // subtracted. The two best runs need not come from the same moment, so this is only an
    // estimate.
    double b64Decode =
        BestSeconds([&] { return mimepp::Base64Decode(mimepp::Base64Encode(random).View()).size(); }) - ours;

    std::printf("1. Encoding 64 MiB (best of %d runs, CPU time)\n", kRuns);
    std::printf("   base64, mimepp::Base64Encode (lines of 72 + CR LF)  %8.0f MB/s\n",
                MegabytesPerSecond(random.size(), ours));
    std::printf("   base64, OpenSSL EVP_EncodeBlock into a reused buffer %7.0f MB/s\n",
                MegabytesPerSecond(random.size(), openSsl));
    std::printf("   base64, OpenSSL EVP_EncodeBlock into a new buffer   %8.0f MB/s\n",
                MegabytesPerSecond(random.size(), openSslFresh));
    // A time ratio, so it reads as our speed over OpenSSL's: ours 0.2 s and OpenSSL 0.1 s gives
    // 0.50, which just meets the target.
    std::printf("   mimepp / OpenSSL, reused buffer                     %8.2f   (target >= 0.50)\n",
                openSsl / ours);
    std::printf("   mimepp / OpenSSL, new buffer                        %8.2f   (target >= 0.50)\n",
                openSslFresh / ours);
    std::printf("   quoted-printable, text with a few 8-bit letters     %8.0f MB/s\n",
                MegabytesPerSecond(text.size(), qpText));
    std::printf("   quoted-printable, random bytes (worst case)         %8.0f MB/s\n",
                MegabytesPerSecond(random.size(), qpRandom));
    std::printf("   base64 decoding, mimepp::Base64Decode               %8.0f MB/s of input bytes\n",
                MegabytesPerSecond(random.size(), b64Decode));
}

// Builds a multipart/mixed message with one attachment part per input and returns the assembled
// text's size, which BestSeconds adds to its sink.
size_t BuildMessage(const std::vector<std::string>& attachments) {
    mimepp::Message message;
    message.Headers().FieldBodyByName("MIME-Version").FromString("1.0");
    message.Headers().Subject().FromString(mimepp::EncodeHeaderText("Ten attachments"));
    mimepp::MediaType& type = message.Headers().ContentType();
    type.SetText("multipart/mixed");
    // The type is set as text and parsed before a boundary is created; each part's type below is
    // set and parsed the same way.
    type.Parse();
    type.CreateBoundary(0);
    for (size_t i = 0; i < attachments.size(); ++i) {
        auto part = std::make_unique<mimepp::BodyPart>();
        part->Headers().ContentDisposition().SetType("attachment");
        part->Headers().ContentDisposition().SetFilename("attachment-" + std::to_string(i) + ".bin");
        part->Headers().ContentDisposition().Assemble();
        Tarvik::MAPI::Util::AddBodyToPart(*part, attachments[i].data(), attachments[i].size(), false);
        part->Headers().ContentType().SetText("application/octet-stream; charset=utf-8;");
        part->Headers().ContentType().Parse();
        message.Body().AddBodyPart(std::move(part));
    }
    // Assemble and AsString are inside the timed work, so the cost of producing the whole message
    // text counts.
    message.Assemble();
    return message.AsString().size();
}

void AssemblyCost() {
    std::vector<std::string> attachments;
    for (uint32_t i = 0; i < 10; ++i) {
        // Seeds 100 to 109 make the ten attachments differ from one another.
        attachments.push_back(RandomBytes(kMiB, 100 + i));
    }
    // The encoded attachments are kept until all are done, as a message keeps them.
    double encodeOnly = BestSeconds([&] {
        std::vector<mimepp::String> encoded;
        for (const auto& attachment : attachments) {
            encoded.push_back(mimepp::Base64Encode(attachment));
        }
        return encoded.back().size();
    });
    double assemble = BestSeconds([&] { return BuildMessage(attachments); });
    std::printf("2. A message with 10 attachments of 1 MiB (best of %d runs, CPU time)\n", kRuns);
    std::printf("   base64-encoding their bytes                         %8.2f ms\n", encodeOnly * 1e3);
    std::printf("   building and assembling the message                 %8.2f ms\n", assemble * 1e3);
    // For example, 10 ms of encoding and 15 ms of building give 1.50, under the target.
    std::printf("   assembling / encoding                               %8.2f   (target < 2)\n",
                assemble / encodeOnly);
}

// Runs work in a forked child and returns that child's peak resident memory, in KiB as wait4
// reports it on Linux. _exit leaves the child without running exit handlers or flushing its stdio
// buffers.
long PeakKibOfChild(const std::function<void()>& work) {
    pid_t child = fork();
    if (child == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return usage.ru_maxrss;
}

void LargeAttachmentMemory() {
    const size_t size = 100 * kMiB;
    auto path = std::filesystem::temp_directory_path() / ("mime_bench_" + std::to_string(getpid()) + ".eml");
    // What a child peaks at doing nothing; the final ratio subtracts it.
    long baseline = PeakKibOfChild([] {});
    long inputOnly = PeakKibOfChild([&] {
        std::string bytes = RandomBytes(size, 9);
        // Reads the string after filling it, so the 100 MiB input is built and held; nothing is
        // printed unless it is empty.
        std::printf("%s", bytes.empty() ? "?" : "");
    });
    size_t written = 0;
    long whole = PeakKibOfChild([&] {
        std::string bytes = RandomBytes(size, 9);
        auto message = std::make_unique<mimepp::Message>();
        message->Headers().ContentType().SetText("multipart/mixed");
        message->Headers().ContentType().Parse();
        message->Headers().ContentType().CreateBoundary(0);
        // AddBodyPart takes the new part and returns a reference to it, now owned by the message's
        // body.
        auto& part = message->Body().AddBodyPart(std::make_unique<mimepp::BodyPart>());
        Tarvik::MAPI::Util::AddBodyToPart(part, bytes.data(), bytes.size(), false);
        message->Assemble();
        std::ofstream out(path, std::ios::binary);
        message->AsString().WriteTo(out);
    });
    // The child wrote the file, and it is done by now because wait4 has returned, so the parent
    // can read its size here.
    written = std::filesystem::file_size(path);
    std::filesystem::remove(path);
    auto mib = [](long kib) { return static_cast<double>(kib) / 1024.0; };
    std::printf(
        "3. A 100 MiB attachment: encode, assemble, write %.1f MiB to a file (peak resident memory)\n",
        static_cast<double>(written) / kMiB);
    std::printf("   process baseline                                    %8.1f MiB\n", mib(baseline));
    std::printf("   holding the 100 MiB input only                      %8.1f MiB\n", mib(inputOnly));
    std::printf("   input + message, assembled and written              %8.1f MiB\n", mib(whole));
    std::printf(
        "   peak above baseline / attachment size               %8.2f   (encoded text alone is 1.37)\n",
        mib(whole - baseline) / 100.0);
}

}  // namespace

int main() {
    EncodingThroughput();
    AssemblyCost();
    LargeAttachmentMemory();
    std::printf("  measured at %s (compare figures only from an otherwise idle machine)\n",
                BenchSupport::LoadAverageText().c_str());
    return 0;
}
