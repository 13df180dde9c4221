/*
 * Builds PST files from JSON descriptions with the writer, passing along the fixture directory in
 * the source tree, and walks a whole PST file for the tests. WalkEverything lets pst::WalkFolders
 * visit the folders and hands each to a Walker, which reads properties, contents rows, recipient
 * and attachment tables, attachments and embedded messages up to depth 8. Bytes read go into one
 * content hash, and counts collect in the same WalkResult. A pst::Error is recorded in problems,
 * and the walk goes on with the next entry, row or message.
 */
#include "tests/pst/PstTestSupport.h"

#include <fstream>

#include "pst/FolderWalk.h"
#include "tests/support/TestSupport.h"
#include "tools/Description.h"

namespace PstTest {

std::filesystem::path FixtureDir() {
    return TestSupport::SourceDir() / "tests/pst/fixtures";
}

void Build(const nlohmann::json& description, const std::filesystem::path& path) {
    pstgen::WriteDescription(description, FixtureDir(), path.string());
}

nlohmann::json LoadFixture(const std::string& name) {
    std::ifstream in(FixtureDir() / name);
    return nlohmann::json::parse(in);
}

namespace {

struct Walker {
    pst::PstFile& file;
    pst::PstFile::Reading reading;
    WalkResult result;

    void Report(const std::exception& e) { result.problems.push_back(e.what()); }

    // FNV-1a folds bytes in order, so two walks agree only when they read the same bytes in the
    // same order.
    void Hash(pst::ByteSpan data) {
        for (uint8_t b : data) {
            result.contentHash = (result.contentHash ^ b) * 0x100000001b3ull;  // FNV-1a
        }
    }

    // Each value counts twice: its raw bytes through the stream, then its decoded stored form. The
    // decode happens only within the default limit, so a large value is not turned into a reported
    // error.
    void Properties(const pst::PropertyContext& pc) {
        for (const auto& entry : pc.Entries()) {
            try {
                auto stream = pc.OpenStream(entry);
                uint8_t buffer[65536];
                while (size_t n = stream->Read(buffer, sizeof buffer)) {
                    Hash(pst::ByteSpan(buffer, n));
                }
                if (pc.Size(entry) <= pst::PropertyContext::kDefaultValueLimit) {
                    Hash(pc.Decode(entry, pst::PropertyContext::kDefaultValueLimit).Stored());
                }
            } catch (const pst::Error& e) {
                Report(e);
            }
        }
    }

    // The tag goes into the hash as 4 bytes before its value, so equal values under different tags
    // hash differently.
    void Table(const pst::TableContext& table) {
        for (size_t i = 0; i < table.RowCount(); ++i) {
            try {
                for (const auto& [tag, value] : table.ReadRow(i).values) {
                    uint8_t tagBytes[4];
                    pst::Put32(tagBytes, tag);
                    Hash(tagBytes);
                    Hash(value.Stored());
                }
            } catch (const pst::Error& e) {
                Report(e);
            }
        }
    }

    void Message(const pst::Message& m, int depth) {
        ++result.messages;
        Properties(m.Properties());
        if (auto r = m.RecipientTable()) {
            Table(*r);
        }
        auto attachments = m.AttachmentTable();
        if (!attachments) {
            return;
        }
        Table(*attachments);
        for (size_t i = 0; i < attachments->RowCount(); ++i) {
            try {
                pst::Attachment a = m.OpenAttachment(attachments->RowId(i));
                ++result.attachments;
                Properties(a.Properties());
                if (a.HasEmbeddedMessage() && depth < 8) {
                    Message(a.OpenEmbeddedMessage(), depth + 1);
                }
            } catch (const pst::Error& e) {
                Report(e);
            }
        }
    }

    // Search folders are counted but not read. items records a folder's row count even when some
    // of its rows later fail.
    void Folder(const pst::FolderVisit& at) {
        if (at.folder.IsSearchFolder()) {
            ++result.searchFolders;
            return;
        }
        Properties(at.folder.Properties());
        if (auto contents = at.folder.ContentsTable()) {
            result.items[at.path] = contents->RowCount();
            for (size_t i = 0; i < contents->RowCount(); ++i) {
                try {
                    contents->ReadRow(i);
                    Message(file.OpenMessage(contents->RowId(i), reading), 0);
                } catch (const pst::Error& e) {
                    Report(e);
                }
            }
        }
    }
};

}  // namespace

WalkResult WalkEverything(pst::PstFile& file, pst::PstFile::Reading reading) {
    // reading applies to every message the walk opens. Errors of the folder walk itself go to
    // problems along with the rest.
    Walker w{file, reading, {}};
    pst::WalkFolders(
        file, file.RootFolderNid(), [&](const pst::FolderVisit& at) { w.Folder(at); },
        [&](const std::string&, uint32_t, const pst::Error& e) { w.Report(e); });
    return w.result;
}

}  // namespace PstTest
