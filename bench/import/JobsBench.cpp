// How a run with several jobs scales: eight synthetic mailboxes made by pstgen are imported by
// tvkimport into four accounts of the reference server with --jobs 1, 2 and 4 (a fresh server and
// work directory each time), and the total items per second are printed beside the reference
// server's own capacity, measured by testserver_bench in the same run, how busy the machine's
// processors were and the load average. With 4 jobs the rate should be at least 3 times that of 1
// job, or the server saturated; when every core is already busy, more jobs cannot help.
//
//   import_jobs_bench [--messages 400] [--size 4000000]

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/LoadAverage.h"
#include "bench/support/MachineCpu.h"
#include "tests/support/ReferenceServer.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::CommandResult;
using TestSupport::RunCommand;

constexpr int kMailboxes = 8;
constexpr int kAccounts = 4;

struct Settings {
    std::string messages = "400";
    std::string size = "4000000";
};

Settings ParseArguments(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        (name == "--messages" ? settings.messages : settings.size) = argv[i + 1];
    }
    return settings;
}

std::string Account(int mailbox) {
    return "user" + std::to_string(mailbox % kAccounts) + "@example.com";
}

std::string Accounts() {
    std::string config = R"({"accounts": [)";
    for (int account = 0; account < kAccounts; ++account) {
        config += std::string(account == 0 ? "" : ",") + R"({"name": ")" + Account(account) +
                  R"(", "password": "secret"})";
    }
    return config + "]}";
}

std::string JobFile(int port, const std::vector<fs::path>& mailboxes) {
    std::string file = "<TVKImport>\n<Server name=\"s\"><serverName>127.0.0.1</serverName><port>" + std::to_string(port) +
                       "</port><sslEnabled>0</sslEnabled></Server>\n<Options name=\"o\"/>\n";
    for (size_t i = 0; i < mailboxes.size(); ++i) {
        std::string n = std::to_string(i);
        file += "<Import TargetAccount=\"a" + n + "\" Server=\"s\" Data=\"d" + n + "\" Options=\"o\"/>\n<Account name=\"a" +
                n + "\"><userName>" + Account(static_cast<int>(i)) +
                "</userName><password>secret</password></Account>\n<Data name=\"d" + n + "\"><PST>" +
                mailboxes[i].string() + "</PST></Data>\n";
    }
    return file + "</TVKImport>\n";
}

// Items per second of one run with `jobs` jobs into a fresh server.
double ImportRate(int jobs, const std::vector<fs::path>& mailboxes, int items, const fs::path& scratch) {
    TestSupport::ReferenceServer server({.config = Accounts(), .requestLog = false});
    fs::path work = scratch / ("work-" + std::to_string(jobs));
    fs::path job = scratch / ("job-" + std::to_string(jobs) + ".xml");
    TestSupport::WriteFile(job, JobFile(server.Port(), mailboxes));
    setenv("TVKIMPORT_WORKDIR", work.c_str(), 1);
    BenchSupport::MachineCpu cpu;
    auto started = std::chrono::steady_clock::now();
    CommandResult run = RunCommand({(TestSupport::BinaryDir() / "import" / "console" / "tvkimport").string(),
                                    "-NoPause", "--jobs", std::to_string(jobs), job.string()});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (run.exitCode != 0) {
        fprintf(stderr, "tvkimport --jobs %d failed (%d):\n%s%s\n", jobs, run.exitCode, run.out.c_str(), run.err.c_str());
    }
    double rate = items / seconds;
    printf("  --jobs %d: %d items in %.2f s = %.0f items/s  (%s; %s)\n", jobs, items, seconds, rate,
           cpu.BusyText().c_str(), BenchSupport::LoadAverageText().c_str());
    fflush(stdout);
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings = ParseArguments(argc, argv);
    TestSupport::TempDir scratch;
    setenv("TVKIMPORT_REGISTRY", (scratch / "registry.ini").c_str(), 1);
    std::vector<fs::path> mailboxes;
    for (int i = 0; i < kMailboxes; ++i) {
        fs::path pst = scratch / ("mailbox" + std::to_string(i) + ".pst");
        CommandResult made = RunCommand({(TestSupport::BinaryDir() / "tools" / "pstgen").string(), "--synthetic",
                                         "--messages", settings.messages, "--folders", "4", "--size", settings.size,
                                         "--seed", std::to_string(i + 1), pst.string()});
        if (made.exitCode != 0) {
            fprintf(stderr, "pstgen failed: %s\n", made.err.c_str());
            return 1;
        }
        mailboxes.push_back(pst);
    }
    int items = kMailboxes * std::stoi(settings.messages);
    printf("import_jobs_bench: %d mailboxes of %s messages (about %s bytes each) into %d accounts\n", kMailboxes,
           settings.messages.c_str(), settings.size.c_str(), kAccounts);
    double single = ImportRate(1, mailboxes, items, scratch.Path());
    ImportRate(2, mailboxes, items, scratch.Path());
    double four = ImportRate(4, mailboxes, items, scratch.Path());
    printf("  4 jobs / 1 job: %.2fx (goal: at least 3x, or the server saturated)\n", four / single);
    printf("reference server capacity (testserver_bench):\n");
    fflush(stdout);
    CommandResult capacity = RunCommand({(TestSupport::BinaryDir() / "bench" / "testserver" / "testserver_bench").string()});
    printf("%s", capacity.out.c_str());
    return 0;
}
