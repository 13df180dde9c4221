// What the first phase of the item walk costs, against the PST library's own metadata enumeration.
//
//   build/release/bench/mapi/scan_bench [--file MAILBOX.pst] [--messages N] [--size BYTES] [--runs N]
//
// Without --file it generates the synthetic mailbox of the PST benchmark (50,000 messages, about
// 1 GiB) in a temporary directory. With a warm page cache it measures the processor time, best of
// --runs (default 5):
//   enumerate   the PST library: every folder, and per message the entry id, submit time and
//               search key from the contents table (as bench/pst does)
//   scan        the source side: logon, store, folder walk, then MailboxScanner::Scan up to its
//               first handler call: restriction, sort, batches of 50, ShouldImport, the heap
// and prints the ratio (target: scan no more than twice enumerate). Nothing is asserted.

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/support/LoadAverage.h"
#include "bench/support/PstSource.h"
#include "mapi/MailboxScanner.h"
#include "mapi/Session.h"
#include "mapi/TemporaryProfile.h"
#include "pst/PropTags.h"
#include "pst/PstFile.h"
#include "tools/SyntheticMailbox.h"

namespace {

namespace fs = std::filesystem;
using namespace Tarvik::MAPI;

// Processor time of the process: on a shared machine it varies far less than the wall clock.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double Seconds(const std::function<void()>& work) {
    double start = CpuSeconds();
    work();
    return CpuSeconds() - start;
}

struct FirstItem {};

// Collects the folders, counts the identifiers asked about, and stops the walk at the first item.
class StopAtFirstItem : public IItemHandler {
  public:
    bool OnEnterFolder(Folder& folder, Folder&) override {
        folders.push_back(folder);
        return true;
    }
    void OnLeaveFolder(Folder&) override {}
    bool ShouldImport(const std::string&, const Folder&) override {
        ++asked;
        return true;
    }
    void OnNewMessage(Message&, Folder&) override { throw FirstItem{}; }
    void OnNewContact(Message&, Folder&) override { throw FirstItem{}; }
    void OnNewAppointmentOrTask(Message&, Folder&) override { throw FirstItem{}; }
    void OnNewMeetingMessage(Message&, Folder&) override { throw FirstItem{}; }

    std::vector<Folder> folders;
    size_t asked = 0;
};

size_t ScanToFirstItem(const std::string& profile, bool foldersOnly) {
    Session session;
    session.Logon(profile);
    Store store;
    session.OpenDefaultStore(store);
    StopAtFirstItem handler;
    MailboxScanner walk(true);
    ScanFolders(store, walk, *session.Get(), handler);
    if (foldersOnly) {
        return handler.folders.size();
    }
    MailboxScanner scanner;
    try {
        scanner.Scan(*session.Get(), store, handler, handler.folders);
    } catch (const FirstItem&) {
    }
    return handler.asked;
}

}  // namespace

int main(int argc, char** argv) {
    BenchSupport::PstSource source;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (source.Parse(argc, argv, i)) {
            continue;
        }
        if (std::string(argv[i]) == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::stoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: scan_bench %s [--runs N]\n", BenchSupport::PstSource::kUsage);
            return 2;
        }
    }
    fs::path work = fs::temp_directory_path() / ("scan_bench." + std::to_string(getpid()));
    fs::create_directories(work);
    // Profiles of the benchmark stay out of the user's settings.
    setenv("TVKIMPORT_REGISTRY", (work / "registry.ini").c_str(), 1);
    std::string file = source.Prepare(work);

    MAPIInitialize(MAPI_MULTITHREAD_NOTIFICATIONS);
    std::optional<std::string> profile = CreateTemporaryProfile(file, true);
    if (!profile) {
        std::fprintf(stderr, "cannot make a profile\n");
        return 1;
    }

    size_t rows = BenchSupport::EnumerateContents(file);  // warms the page cache
    size_t asked = 0;
    double enumerate = 1e9;
    double scan = 1e9;
    double open = 1e9;
    size_t folders = 0;
    for (int run = 0; run < runs; ++run) {
        enumerate = std::min(enumerate, Seconds([&] { rows = BenchSupport::EnumerateContents(file); }));
        open = std::min(open, Seconds([&] { folders = ScanToFirstItem(*profile, true); }));
        scan = std::min(scan, Seconds([&] { asked = ScanToFirstItem(*profile, false); }));
    }
    std::printf("\n  %-34s %8.3f s  (%zu rows)\n", "enumerate (PST library)", enumerate, rows);
    std::printf("  %-34s %8.3f s  (%zu folders)\n", "logon, store, folder walk", open, folders);
    std::printf("  %-34s %8.3f s  (%zu items asked about)\n", "scan to the first handler call", scan, asked);
    std::printf("\n  scan / enumerate: %.2f (target <= 2)\n", scan / enumerate);
    DeleteTemporaryProfile(*profile);
    MAPIUninitialize();
    fs::remove_all(work);
    std::printf("  measured at %s (compare figures only from an otherwise idle machine)\n",
                BenchSupport::LoadAverageText().c_str());
    return rows > 0 && asked == rows ? 0 : 1;
}
