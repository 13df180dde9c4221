// How fast a whole import runs: a synthetic mailbox made by pstgen is imported into the reference
// server by ImportWorker, in this process, as tvkimport does. Prints items and MIME megabytes per
// second, the client's and the reference server's CPU time per item and their shares of the wall
// time, and the client's peak memory. The server runs in its own process, so its work is not counted
// as the client's.
//
//   import_bench [--messages 50000] [--folders 20] [--size 1073741824] [--pst FILE] [--keep]
//   import_bench --attachment 500
//
// --pst reuses a mailbox made earlier (pstgen --synthetic ...); --keep leaves the generated one.
// --attachment N imports one message with an attachment of N MiB instead: the client's peak memory
// must not grow with it (target: under 64 MiB for 500 MiB).

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/LoadAverage.h"
#include "bench/support/ProcessCpu.h"
#include "import/EngineSettings.h"
#include "import/ImportParams.h"
#include "import/ImportStatistics.h"
#include "runtime/Log.h"
#include "tests/import/EngineTestSupport.h"
#include "tests/import/ImportJob.h"
#include "tests/support/ReferenceServer.h"

using namespace Tarvik::Import;

namespace {

struct Settings {
    std::string messages = "50000";
    std::string folders = "20";
    std::string size = "1073741824";
    std::string pst;
    std::string attachmentMiB;
    bool keep = false;
};

Settings ParseArguments(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--keep") {
            settings.keep = true;
            continue;
        }
        if (i + 1 >= argc) {
            break;
        }
        std::string value = argv[++i];
        if (name == "--messages") {
            settings.messages = value;
        } else if (name == "--folders") {
            settings.folders = value;
        } else if (name == "--size") {
            settings.size = value;
        } else if (name == "--pst") {
            settings.pst = value;
        } else if (name == "--attachment") {
            settings.attachmentMiB = value;
        }
    }
    return settings;
}

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// pstgen's description of one message with an attachment of `mebibytes` MiB of binary data.
std::string LargeAttachmentDescription(const std::string& mebibytes) {
    uint64_t size = std::stoull(mebibytes) * 1024 * 1024;
    return R"({"folders": [{"name": "Inbox", "messages": [{"subject": "A large attachment", "body": "See the file.",
        "attachments": [{"filename": "large.bin", "data": {"size": )" +
           std::to_string(size) + R"(, "pattern": "large attachment \u0001\n"}}]}]}]})";
}

// Makes the mailbox the settings ask for; false after saying why it could not.
bool MakeMailbox(const Settings& settings, const std::string& pst, const std::filesystem::path& scratch) {
    std::vector<std::string> command = {(TestSupport::BinaryDir() / "tools/pstgen").string()};
    if (!settings.attachmentMiB.empty()) {
        std::printf("making one message with a %s MiB attachment ...\n", settings.attachmentMiB.c_str());
        std::filesystem::path description = scratch / "large-attachment.json";
        TestSupport::WriteFile(description, LargeAttachmentDescription(settings.attachmentMiB));
        command.insert(command.end(), {description.string(), pst});
    } else {
        std::printf("making %s messages in %s folders (about %s bytes) ...\n", settings.messages.c_str(),
                    settings.folders.c_str(), settings.size.c_str());
        command.insert(command.end(), {"--synthetic", "--messages", settings.messages, "--folders",
                                       settings.folders, "--size", settings.size, pst});
    }
    TestSupport::CommandResult made = TestSupport::RunCommand(command);
    if (made.exitCode != 0) {
        std::fprintf(stderr, "pstgen failed: %s\n", made.err.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings = ParseArguments(argc, argv);
    TestSupport::TempDir scratch;
    setenv("TVKIMPORT_REGISTRY", (scratch / "registry").c_str(), 1);
    if (!settings.attachmentMiB.empty()) {
        // Room for the message: the default limit (10 MiB) would skip it.
        GetEngineSettings().itemSizeLimit = 0;
    }
    std::string pst = settings.pst;
    if (pst.empty()) {
        pst =
            (settings.keep ? std::filesystem::current_path() / "import_bench.pst" : scratch / "synthetic.pst")
                .string();
        if (!MakeMailbox(settings, pst, scratch.Path())) {
            return 1;
        }
    }

    std::string config = TestSupport::ReferenceServer::DefaultConfig();
    if (!settings.attachmentMiB.empty()) {
        // The server's upload limit (100 MiB) raised for the large message.
        config.insert(config.find('{') + 1, R"("maxUploadBytes": 4294967296,)");
    }
    TestSupport::ReferenceServer server(TestSupport::ReferenceServerOptions{.config = config, .requestLog = false});
    EngineTest::JobOptions options;
    options.pstPath = pst;
    options.port = server.Port();
    options.workDirectory = scratch.Path().string();
    OpenLogFile((scratch / "import.log").string());
    EngineTest::RecordingProgress progress;

    double cpuBefore = CpuSeconds();
    double serverCpuBefore = BenchSupport::ProcessCpuSeconds(server.Pid());
    auto started = std::chrono::steady_clock::now();
    if (!EngineTest::RunImportJob(options, progress)) {
        std::fprintf(stderr, "the import could not start\n");
        return 1;
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    double cpu = CpuSeconds() - cpuBefore;
    double serverCpu = BenchSupport::ProcessCpuSeconds(server.Pid()) - serverCpuBefore;
    CloseLogFile();

    std::shared_ptr<ImportStatistics> statistics = GetImportParams().statistics;
    double items = statistics ? statistics->itemsAttempted : 0;
    double megabytes = statistics ? static_cast<double>(statistics->totalBytes) / (1024.0 * 1024.0) : 0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    std::printf("items imported        : %.0f (%zu errors, %zu warnings)\n", items, progress.errors.size(),
                progress.warnings.size());
    std::printf("MIME data             : %.1f MiB in %d batches\n", megabytes,
                statistics ? statistics->batches : 0);
    std::printf("wall time             : %.2f s\n", wall);
    std::printf("items per second      : %.0f\n", wall > 0 ? items / wall : 0);
    std::printf("MiB per second        : %.2f\n", wall > 0 ? megabytes / wall : 0);
    std::printf("client CPU per item   : %.3f ms\n", items > 0 ? cpu * 1000 / items : 0);
    std::printf("client CPU / wall     : %.1f %% (target: under 25 %%)\n", wall > 0 ? cpu * 100 / wall : 0);
    std::printf("server CPU per item   : %.3f ms (%.1f %% of the wall time)\n",
                items > 0 ? serverCpu * 1000 / items : 0, wall > 0 ? serverCpu * 100 / wall : 0);
    std::printf("client peak memory    : %.1f MiB (target: under %d MiB)\n",
                static_cast<double>(usage.ru_maxrss) / 1024.0, settings.attachmentMiB.empty() ? 128 : 64);
    for (size_t i = 0; i < progress.errors.size() && i < 5; ++i) {
        std::printf("error: %s\n", progress.errors[i].c_str());
    }
    for (size_t i = 0; i < progress.warnings.size() && i < 5; ++i) {
        std::printf("warning: %s\n", progress.warnings[i].c_str());
    }
    std::printf("  measured at %s (compare figures only from an otherwise idle machine)\n",
                BenchSupport::LoadAverageText().c_str());
    return progress.errors.empty() ? 0 : 1;
}
