#pragma once
// What the PST benchmarks share: the mailbox they measure (a file given with --file, or a synthetic
// one made for the run with --messages and --size) and the reader's own metadata enumeration that
// the other figures are compared with.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/ChildMeasurement.h"
#include "pst/FolderWalk.h"
#include "pst/PropTags.h"
#include "pst/PstFile.h"
#include "tools/SyntheticMailbox.h"

namespace BenchSupport {

struct PstSource {
    std::string file;                    // --file
    pstgen::SyntheticOptions synthetic;  // --messages N, --size BYTES

    static constexpr const char* kUsage = "[--file PST] [--messages N] [--size BYTES]";

    // Takes argv[i] (and its value, advancing i) when it is one of the options above.
    bool Parse(int argc, char** argv, int& i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        if (arg == "--file") {
            file = argv[++i];
        } else if (arg == "--messages") {
            synthetic.messages = std::stoi(argv[++i]);
        } else if (arg == "--size") {
            synthetic.targetBytes = std::stoull(argv[++i]);
        } else {
            return false;
        }
        return true;
    }

    // The file to measure: --file, else a synthetic mailbox written into `work`, in a child so that
    // the writer's memory counts in no reader's peak. Prints what it measures.
    std::string Prepare(const std::filesystem::path& work) const {
        std::string path = file;
        if (path.empty()) {
            path = (work / "synthetic.pst").string();
            std::printf("generating %d messages, about %.0f MiB ...\n", synthetic.messages,
                        synthetic.targetBytes / 1048576.0);
            Measurement written = InChild([&] {
                pstgen::WriteSyntheticMailbox(path, synthetic);
                return 0;
            });
            std::printf("  written in %.1f s\n", written.seconds);
        }
        std::printf("file: %s (%.1f MiB)\n", path.c_str(), std::filesystem::file_size(path) / 1048576.0);
        return path;
    }
};

// The reader's own enumeration: every folder, and per message the three contents-table columns a
// scan needs (entry id, submit time, search key). Returns the rows read (0 when they read empty).
inline size_t EnumerateContents(const std::string& path) {
    pst::PstFile file(path);
    const std::vector<uint32_t> columns = {pst::Tag::ClientSubmitTime, pst::Tag::SearchKey};
    size_t rows = 0;
    uint64_t checksum = 0;
    pst::WalkFolders(file, file.RootFolderNid(), [&](const pst::FolderVisit& at) {
        auto contents = at.folder.IsSearchFolder() ? std::nullopt : at.folder.ContentsTable();
        for (size_t i = 0; contents && i < contents->RowCount(); ++i) {
            pst::TableRow row = contents->ReadRow(i, &columns);
            checksum += file.EntryIdOf(row.rowId)[20];
            if (const auto* t = row.Find(pst::Tag::ClientSubmitTime)) {
                checksum += static_cast<uint64_t>(t->AsInt64());
            }
            if (const auto* k = row.Find(pst::Tag::SearchKey)) {
                checksum += k->Raw().size();
            }
            ++rows;
        }
    });
    return checksum != 0 ? rows : 0;
}

}  // namespace BenchSupport
