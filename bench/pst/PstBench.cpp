// Reader speed and memory on a large mailbox, side by side with the tools users know.
//
//   build/release/bench/pst/pst_bench [--file MAILBOX.pst] [--messages N] [--size BYTES] [--skip-readpst]
//                                     [--runs N]
//
// Without --file it generates a synthetic mailbox (50,000 messages, about 1 GiB) in a temporary
// directory. Every measurement runs in a child process so that each peak memory is its own:
//   cat          reading the file once (second run, warm cache)
//   lspst        listing every item
//   readpst -e   extracting every item and attachment to files
//   enumerate    our reader: every folder, and per message the three contents-table columns a
//                scan needs (entry id, submit time, search key)
//   read all     our reader: every property, recipient and attachment (data streamed), embedded
//                messages included
// Each but readpst runs --runs times (3 by default), all in turns, and its fastest run counts, with
// the highest peak of them all. It prints the times, the peak resident memory and the ratios. Nothing is
// asserted. On a file of 100 MiB cat takes about 0.03 s: its times vary by a third from run to run.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/ChildMeasurement.h"
#include "bench/support/PstSource.h"
#include "pst/PropTags.h"
#include "pst/PstFile.h"
#include "tools/SyntheticMailbox.h"

namespace {

namespace fs = std::filesystem;

using BenchSupport::Command;
using BenchSupport::Fastest;
using BenchSupport::InChild;
using BenchSupport::Measurement;

void ReadProperties(const pst::PropertyContext& pc, uint64_t& bytes) {
    uint8_t buffer[65536];
    for (const auto& entry : pc.Entries()) {
        if (pc.Size(entry) > (1 << 20)) {
            auto stream = pc.OpenStream(entry);
            while (size_t n = stream->Read(buffer, sizeof buffer)) {
                bytes += n;
            }
        } else {
            bytes += pc.Decode(entry, 1 << 20).Raw().size();
        }
    }
}

void ReadMessage(const pst::Message& m, uint64_t& bytes, int depth) {
    ReadProperties(m.Properties(), bytes);
    if (auto r = m.RecipientTable()) {
        for (size_t i = 0; i < r->RowCount(); ++i) {
            bytes += r->ReadRow(i).values.size();
        }
    }
    auto attachments = m.AttachmentTable();
    for (size_t i = 0; attachments && i < attachments->RowCount(); ++i) {
        pst::Attachment a = m.OpenAttachment(attachments->RowId(i));
        ReadProperties(a.Properties(), bytes);
        if (a.HasEmbeddedMessage() && depth < 8) {
            ReadMessage(a.OpenEmbeddedMessage(), bytes, depth + 1);
        }
    }
}

int ReadAll(const std::string& path) {
    pst::PstFile file(path);
    uint64_t bytes = 0;
    pst::WalkFolders(file, file.RootFolderNid(), [&](const pst::FolderVisit& at) {
        if (at.folder.IsSearchFolder()) {
            return;
        }
        ReadProperties(at.folder.Properties(), bytes);
        auto contents = at.folder.ContentsTable();
        for (size_t i = 0; contents && i < contents->RowCount(); ++i) {
            ReadMessage(file.OpenMessage(contents->RowId(i), pst::PstFile::Reading::WholeItem), bytes, 0);
        }
    });
    return bytes > 0 ? 0 : 1;
}

void Print(const char* name, const Measurement& m) {
    std::printf("  %-12s %9.3f s %9.1f MiB   %s%s\n", name, m.seconds, m.peakMiB, m.load.c_str(),
                m.ok ? "" : "   (failed)");
}

}  // namespace

int main(int argc, char** argv) {
    BenchSupport::PstSource source;
    bool readpst = true;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (source.Parse(argc, argv, i)) {
            continue;
        }
        if (std::string(argv[i]) == "--skip-readpst") {
            readpst = false;
        } else if (std::string(argv[i]) == "--runs" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            runs = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: pst_bench %s [--skip-readpst] [--runs N]\n",
                         BenchSupport::PstSource::kUsage);
            return 2;
        }
    }
    fs::path work = fs::temp_directory_path() / ("pst_bench." + std::to_string(getpid()));
    fs::create_directories(work);
    std::string file = source.Prepare(work);

    Command({"cat", file});  // warms the page cache
    Fastest fastestCat, fastestLspst, fastestEnumerate, fastestReadAll;
    for (int run = 0; run < runs; ++run) {
        fastestCat.Add(Command({"cat", file}));
        fastestLspst.Add(Command({"lspst", file}));
        fastestEnumerate.Add(InChild([&] { return BenchSupport::EnumerateContents(file) > 0 ? 0 : 1; }));
        fastestReadAll.Add(InChild([&] { return ReadAll(file); }));
    }
    const Measurement& cat = fastestCat.Best();
    const Measurement& lspst = fastestLspst.Best();
    const Measurement& enumerate = fastestEnumerate.Best();
    const Measurement& readAll = fastestReadAll.Best();
    Measurement extract;
    if (readpst) {
        fs::create_directories(work / "readpst");
        extract = Command({"readpst", "-e", "-q", "-o", (work / "readpst").string(), file});
    }
    std::printf("\n  %-12s %11s %13s   (fastest of %d runs; readpst once)\n", "", "time", "peak memory",
                runs);
    Print("cat", cat);
    Print("lspst", lspst);
    if (readpst) {
        Print("readpst -e", extract);
    }
    Print("enumerate", enumerate);
    Print("read all", readAll);
    std::printf("\n  enumerate vs cat:        %6.1fx faster (target > 1)\n", cat.seconds / enumerate.seconds);
    std::printf("  enumerate vs lspst:      %6.1fx faster (target >= 10)\n",
                lspst.seconds / enumerate.seconds);
    std::printf("  read all vs cat:         %5.0f %% of cat's speed (target >= 25 %%)\n",
                100 * cat.seconds / readAll.seconds);
    if (readpst) {
        std::printf("  read all vs readpst -e:  %6.1fx faster (target >= 3)\n",
                    extract.seconds / readAll.seconds);
    }
    std::printf("  peak memory of our reader: %.1f MiB (target < 64)\n",
                std::max(enumerate.peakMiB, readAll.peakMiB));
    fs::remove_all(work);
    return enumerate.ok && readAll.ok ? 0 : 1;
}
