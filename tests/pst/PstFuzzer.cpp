// libFuzzer target: opens arbitrary bytes as a PST file and reads everything reachable. Any crash,
// hang, leak or exception other than pst::Error is a finding.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>

#include "pst/PstFile.h"

namespace {

// Caps on the rows read from any one table and on the nesting of subfolders and embedded messages,
// so a damaged row count or a cycle of embedded messages ends quickly instead of hanging the run.
constexpr size_t kMaxRows = 200;
constexpr int kMaxDepth = 6;

// Reads each value twice: as a stream of at most 64 reads of 4096 bytes (256 KiB), and decoded
// with a 1 MiB limit. A pst::Error skips only that entry.
void Properties(const pst::PropertyContext& pc) {
    for (const auto& entry : pc.Entries()) {
        try {
            auto stream = pc.OpenStream(entry);
            uint8_t buffer[4096];
            for (int i = 0; i < 64 && stream->Read(buffer, sizeof buffer) > 0; ++i) {
            }
            pc.Decode(entry, 1 << 20);
        } catch (const pst::Error&) {
        }
    }
}

// An absent table reads nothing. Each row sits in its own try, so one bad row does not hide the
// rows after it.
void Table(const std::optional<pst::TableContext>& table) {
    for (size_t i = 0; table && i < std::min(table->RowCount(), kMaxRows); ++i) {
        try {
            table->ReadRow(i);
        } catch (const pst::Error&) {
        }
    }
}

void Message(const pst::Message& m, int depth) {
    Properties(m.Properties());
    Table(m.RecipientTable());
    auto attachments = m.AttachmentTable();
    Table(attachments);
    for (size_t i = 0; attachments && i < std::min(attachments->RowCount(), kMaxRows); ++i) {
        try {
            pst::Attachment a = m.OpenAttachment(attachments->RowId(i));
            Properties(a.Properties());
            if (a.HasEmbeddedMessage() && depth < kMaxDepth) {
                Message(a.OpenEmbeddedMessage(), depth + 1);
            }
        } catch (const pst::Error&) {
        }
    }
}

void Folder(pst::PstFile& file, uint32_t nid, int depth, std::set<uint32_t>& seen) {
    // The seen set stops hierarchy tables that lead back to a folder already visited, and the size
    // check ends the walk after 64 distinct folders.
    if (depth > kMaxDepth || !seen.insert(nid).second || seen.size() > 64) {
        return;
    }
    try {
        pst::Folder folder = file.OpenFolder(nid);
        Properties(folder.Properties());
        auto contents = folder.ContentsTable();
        Table(contents);
        for (size_t i = 0; contents && i < std::min(contents->RowCount(), kMaxRows); ++i) {
            try {
                // Every other message read ahead whole, so that both ways of reading meet the damage.
                Message(file.OpenMessage(contents->RowId(i), i % 2 ? pst::PstFile::Reading::WholeItem
                                                                   : pst::PstFile::Reading::Properties),
                        0);
            } catch (const pst::Error&) {
            }
        }
        Table(folder.AssociatedContentsTable());
        auto hierarchy = folder.HierarchyTable();
        for (size_t i = 0; hierarchy && i < std::min(hierarchy->RowCount(), kMaxRows); ++i) {
            try {
                Folder(file, hierarchy->RowId(i), depth + 1, seen);
            } catch (const pst::Error&) {
            }
        }
    } catch (const pst::Error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Puts the input in an anonymous in-memory file so PstFile can open it by path through
    // /proc/self/fd. write may return short, hence the loop.
    int fd = memfd_create("pst", MFD_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    try {
        // Checksums off: mutations would otherwise rarely get past them to the structures behind.
        pst::PstFile file("/proc/self/fd/" + std::to_string(fd), {1 << 20, false});
        // Reads the named-property map up front, before any folder is opened.
        file.Names();
        std::set<uint32_t> seen;
        Folder(file, file.RootFolderNid(), 0, seen);
        size_t nodes = 0;
        // Visits every node of the database, whether a folder reaches it or not. The count itself
        // is not used.
        file.Database().ForEachNode([&](const pst::Node&) { ++nodes; });
    } catch (const pst::Error&) {
    }
    close(fd);
    return 0;
}
