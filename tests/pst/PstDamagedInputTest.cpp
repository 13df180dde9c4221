// Damaged files: corrupt headers and non-PST files are refused with a message saying what is wrong;
// damage inside one item is reported with its node id while the rest of the file stays readable;
// loops in the on-disk trees end in an error, not a hang.

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "pst/Crc.h"
#include "pst/PropTags.h"
#include "pst/PstFile.h"
#include "tests/pst/PstTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using nlohmann::json;

class DamagedInput : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_ / "good.pst";
        PstTest::Build(PstTest::LoadFixture("mailbox.json"), path_);
        bytes_ = TestSupport::ReadFile(path_);
    }

    // Every call writes the same damaged.pst, so each variant replaces the previous one and only
    // one damaged file exists at a time.
    std::string WriteVariant(const std::string& content) {
        auto path = dir_ / "damaged.pst";
        TestSupport::WriteFile(path, content);
        return path.string();
    }

    // Recomputes both header checksums after a deliberate change.
    static void FixHeaderChecksums(std::string& b) {
        // Checksums over a slice of b starting at from; b is captured by reference, so earlier
        // edits are included.
        auto crc = [&](size_t from, size_t size) {
            return pst::PstCrc32(pst::ByteSpan(reinterpret_cast<const uint8_t*>(b.data()) + from, size));
        };
        // The first checksum, stored at offset 4, covers 471 bytes from offset 8; the second,
        // stored at 524, covers 516 bytes from offset 8.
        pst::Put32(reinterpret_cast<uint8_t*>(b.data()) + 4, crc(8, 471));
        pst::Put32(reinterpret_cast<uint8_t*>(b.data()) + 524, crc(8, 516));
    }

    // Returns "(opened)" when the file opens, otherwise the error text, and also checks that the
    // error names the damaged file's path.
    std::string OpenError(const std::string& content) {
        try {
            pst::PstFile file(WriteVariant(content));
            return "(opened)";
        } catch (const pst::Error& e) {
            EXPECT_EQ(e.File(), (dir_ / "damaged.pst").string());
            return e.what();
        }
    }

    TestSupport::TempDir dir_;
    std::filesystem::path path_;
    std::string bytes_;
};

TEST_F(DamagedInput, BrokenHeadersAndOtherFilesAreRefused) {
    // Copies the good bytes, applies one change and, when asked, recomputes the header checksums,
    // so the change gets past the checksum check and reaches the check it is aimed at.
    auto patched = [&](auto change, bool fixChecksums) {
        std::string b = bytes_;
        change(b);
        if (fixChecksums) {
            FixHeaderChecksums(b);
        }
        return b;
    };
    // Each case pairs file content with a substring the error must contain; flipping byte 100
    // without fixing checksums must trip the checksum, while byte 600 lies beyond both checksummed
    // ranges (8 + 516 = 524) and must still open.
    const std::pair<std::string, std::string> cases[] = {
        {"", "not a PST file"},
        {"From alice@example.com Mon Jan  1 00:00:00 2024\n", "not a PST file"},
        {bytes_.substr(0, 40), "truncated file: 40 bytes"},
        {bytes_.substr(0, 530), "truncated file"},
        {patched([](std::string& b) { b[100] ^= 1; }, false), "corrupt header: checksum"},
        {patched([](std::string& b) { b[600] ^= 1; }, false),
         "(opened)"},  // past the header: not its business
        {patched([](std::string& b) { b[513] = 7; }, true), "unknown encryption method 7"},
        {patched([](std::string& b) { b[10] = 99; }, true), "unsupported PST format version 99"},
        {patched([](std::string& b) { pst::Put64(reinterpret_cast<uint8_t*>(b.data()) + 224, 1ull << 40); },
                 true),
         "node B-tree root page offset"},
        {bytes_.substr(0, bytes_.size() / 2), "lie"},  // a root page outside, or reads beyond the end
    };
    // Only a substring is compared, so messages may carry more context, such as offsets, around
    // the expected words.
    for (const auto& [content, expected] : cases) {
        std::string error = OpenError(content);
        EXPECT_NE(error.find(expected), std::string::npos)
            << "expected \"" << expected << "\", got: " << error;
    }
}

// The first message in Sent Items is damaged, and then the one message and the whole file are read
// again in both reading modes.
TEST_F(DamagedInput, ADamagedMessageIsReportedWithItsNodeAndTheRestIsRead) {
    uint32_t victim = 0;
    size_t total = 0;
    {
        pst::PstFile file(path_.string());
        total = PstTest::WalkEverything(file).messages;
        auto top = file.OpenFolder(*file.IpmSubtreeNid()).HierarchyTable();
        // The loop stops at the first match because victim turns non-zero.
        for (size_t i = 0; i < top->RowCount() && victim == 0; ++i) {
            auto row = top->ReadRow(i);
            if (row.Find(pst::Tag::DisplayName)->AsText() == "Sent Items") {
                victim = file.OpenFolder(row.rowId).ContentsTable()->RowId(0);
            }
        }
        auto& db = file.Database();
        // ib is the file offset of the victim's data block, so the XOR below damages that block's
        // bytes without changing its length.
        uint64_t ib = db.FindBlock(db.FindNode(victim)->bidData)->ib;
        bytes_[ib + 20] ^= 0x55;
    }
    // The file opened above is closed at the end of its block before the damaged copy is written.
    std::string path = WriteVariant(bytes_);
    // Reading ahead passes over the damage; the message's own read must still report it.
    for (auto reading : {pst::PstFile::Reading::Properties, pst::PstFile::Reading::WholeItem}) {
        pst::PstFile file(path);
        try {
            file.OpenMessage(victim, reading);
            ADD_FAILURE() << "the damaged message opened";
        } catch (const pst::Error& e) {
            EXPECT_EQ(e.NodeId(), victim);
            EXPECT_EQ(e.File(), path);
            EXPECT_NE(std::string(e.what()).find("checksum mismatch"), std::string::npos) << e.what();
        }
        PstTest::WalkResult walk = PstTest::WalkEverything(file, reading);
        // Exactly one problem is expected, the victim is the only message missing, and its row is
        // still counted because folder counts come from the contents table.
        ASSERT_EQ(walk.problems.size(), 1u);
        EXPECT_EQ(walk.messages, total - 1);
        EXPECT_EQ(walk.items["/Top of Personal Folders/Sent Items"], 1u) << "its row is still listed";
    }
}

TEST_F(DamagedInput, ALoopInTheNodeTreeEndsInAnError) {
    pst::Bref root;
    {
        pst::PstFile file(path_.string());
        root = file.GetHeader().nodeBTree;
    }
    // Point the root page's first entry back at the root page itself and fix its checksum.
    auto* page = reinterpret_cast<uint8_t*>(bytes_.data()) + root.ib;
    // Byte 491 of a B-tree page is treated as its level; a leaf root (0) has no child entry to
    // redirect.
    ASSERT_GT(page[491], 0) << "the fixture's node B-tree needs a branch page";
    // The first 24-byte entry holds its child's block id at offset 8 and its file offset at 16;
    // both now point at the root itself.
    pst::Put64(page + 8, root.bid);
    pst::Put64(page + 16, root.ib);
    // The page checksum covers the first 496 bytes and is stored at offset 500, so the looping
    // page passes its own checksum.
    pst::Put32(page + 500, pst::PstCrc32(pst::ByteSpan(page, 496)));
    std::string path = WriteVariant(bytes_);
    try {
        pst::PstFile file(path);
        FAIL() << "opened a file whose node B-tree loops";
    } catch (const pst::Error& e) {
        EXPECT_NE(std::string(e.what()).find("expected 0"), std::string::npos) << e.what();
    }
    // Opening with NodeDatabase directly and visiting every node must throw as well, rather than
    // follow the loop without end.
    pst::NodeDatabase db(path, 1 << 20);
    EXPECT_THROW(db.ForEachNode([](const pst::Node&) {}), pst::Error);
}

TEST_F(DamagedInput, PageChecksumsAndBackPointersAreChecked) {
    pst::Bref root;
    {
        pst::PstFile file(path_.string());
        root = file.GetHeader().blockBTree;
    }
    std::string flipped = bytes_;
    // Byte 30 lies inside the checksummed part of the block B-tree root page, so only the checksum
    // can catch the change.
    flipped[root.ib + 30] ^= 1;
    EXPECT_NE(OpenError(flipped).find("checksum"), std::string::npos);
    // A back pointer differing only in the reserved low bit is still a mismatch.
    std::string pointer = bytes_;
    // Byte 504 is the low byte of the page's back pointer; flipping bit 0 changes only the
    // reserved low bit.
    pointer[root.ib + 504] ^= 1;
    EXPECT_NE(OpenError(pointer).find("back pointer"), std::string::npos);
}

// Neighbouring leaf pages of a B-tree are read in one go; a damaged one among them must not be
// taken in, and the lookup that needs it reports it.
TEST_F(DamagedInput, ADamagedLeafPageReadAlongWithItsNeighbourIsReportedByItsOwnLookup) {
    pst::Bref root;
    {
        pst::PstFile file(path_.string());
        root = file.GetHeader().blockBTree;
    }
    const auto* page = reinterpret_cast<const uint8_t*>(bytes_.data()) + root.ib;
    // Level 1 means every entry of the root points directly at a leaf page; byte 488 holds the
    // entry count.
    ASSERT_EQ(page[491], 1) << "the fixture's block B-tree needs one level of branches";
    const auto entry = [&](size_t i) { return pst::ByteSpan(page + i * 24, 24); };
    size_t first = 0;
    // Looks for two consecutive entries whose leaf pages sit side by side, e.g. at 0x4400 and
    // 0x4600 (0x4400 + 512), so that both are read in one go.
    while (first + 1 < page[488] && pst::U64(entry(first + 1), 16) != pst::U64(entry(first), 16) + 512) {
        ++first;
    }
    ASSERT_LT(first + 1, page[488]) << "no two leaf pages side by side";
    const uint64_t damagedAt = pst::U64(entry(first + 1), 16);
    bytes_[damagedAt + 30] ^= 1;
    pst::NodeDatabase db(WriteVariant(bytes_), 1 << 20);
    // A lookup through the intact first leaf must still succeed even though its damaged neighbour
    // was read along with it.
    EXPECT_TRUE(db.FindBlock(pst::U64(entry(first), 0)));
    try {
        db.FindBlock(pst::U64(entry(first + 1), 0));
        ADD_FAILURE() << "a lookup went through the damaged page";
    } catch (const pst::Error& e) {
        // The error must name the damaged page by its hex file offset.
        EXPECT_NE(std::string(e.what()).find(fmt::format("page at 0x{:x}: checksum", damagedAt)),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace

namespace {

TEST(DamagedTable, UnreadableRowsAreReportedWithTheirTableAndTheOthersAreRead) {
    // 500 rows spread the contents table's row matrix over a data tree of many blocks; one
    // damaged block must cost only the rows it holds.
    TestSupport::TempDir dir;
    // Five hundred identical messages in one folder make the Inbox's contents table large enough
    // to need many data blocks.
    PstTest::Build(
        nlohmann::json{
            {"folders", {{{"name", "Inbox"}, {"messages", {{{"subject", "Same"}, {"repeat", 500}}}}}}}},
        dir / "table.pst");
    std::string bytes = TestSupport::ReadFile(dir / "table.pst");
    uint32_t table = 0;
    {
        pst::PstFile file((dir / "table.pst").string());
        auto top = file.OpenFolder(*file.IpmSubtreeNid()).HierarchyTable();
        for (size_t i = 0; i < top->RowCount(); ++i) {
            auto row = top->ReadRow(i);
            if (row.Find(pst::Tag::DisplayName)->AsText() == "Inbox") {
                table = file.OpenFolder(row.rowId).ContentsTable()->Nid();
            }
        }
        auto& db = file.Database();
        uint64_t matrix = 0;  // the XBLOCK listing the row matrix's blocks
        // If several subnodes have internal data, the last one visited is used.
        db.ForEachSubnode(db.FindNode(table)->bidSub, [&](const pst::Node& n) {
            if (pst::NodeDatabase::IsInternal(n.bidData)) {
                matrix = n.bidData;
            }
        });
        ASSERT_NE(matrix, 0u) << "the row matrix should span several blocks";
        // The block id at offset 16 of the XBLOCK's data is taken as its second listed block, so
        // the rows held in the first block stay intact.
        uint64_t second = pst::U64(*db.ReadBlock(matrix), 16);
        bytes[db.FindBlock(second)->ib + 20] ^= 0x55;
    }
    TestSupport::WriteFile(dir / "damaged.pst", bytes);
    pst::PstFile file((dir / "damaged.pst").string());
    PstTest::WalkResult walk = PstTest::WalkEverything(file);
    ASSERT_FALSE(walk.problems.empty());
    // The damage must stay confined to one block's rows, so the problem count stays well below the
    // 500 rows.
    EXPECT_LT(walk.problems.size(), 100u);
    // Each row either leads to a readable message or counts as exactly one problem.
    EXPECT_EQ(walk.messages + walk.problems.size(), 500u) << "every other row leads to its message";
    EXPECT_EQ(walk.items["/Top of Personal Folders/Inbox"], 500u) << "the table still counts them all";

    // Reading the table directly shows which rows fail: each throws with the table's node id, the
    // file path, and a detail naming its row index and the checksum mismatch.
    auto contents = pst::TableContext(file.Database(), *file.Database().FindNode(table));
    for (size_t i = 0; i < contents.RowCount(); ++i) {
        try {
            contents.ReadRow(i);
        } catch (const pst::Error& e) {
            EXPECT_EQ(e.NodeId(), table);
            EXPECT_EQ(e.File(), (dir / "damaged.pst").string());
            EXPECT_NE(e.Detail().find("table row " + std::to_string(i) + ": "), std::string::npos)
                << e.what();
            EXPECT_NE(e.Detail().find("checksum mismatch"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
