/*
 * Test helpers that find nodes in a PST file by folder name, message subject or attachment table,
 * and that corrupt one node's data block in place. Each helper opens the file with its own
 * pst::PstFile and returns plain node ids. A test first gets an id from PstFolderNid,
 * PstMessageNid or PstAttachmentNids, then passes it to DamagePstNode.
 */
#include "tests/support/PstDamage.h"

#include <fstream>
#include <stdexcept>

#include "pst/FolderWalk.h"
#include "pst/Message.h"
#include "pst/PropTags.h"
#include "pst/PstFile.h"

namespace TestSupport {

// The reader lives in the inner block so the file is closed before it is reopened for writing;
// only the offset leaves that block. With ib 0x4000 and cb 512, the eight bytes are written at
// 0x4100.
void DamagePstNode(const std::filesystem::path& file, uint32_t nid, std::optional<uint32_t> subnode) {
    uint64_t offset = 0;
    {
        pst::PstFile pstFile(file.string());
        pst::NodeDatabase& db = pstFile.Database();
        std::optional<pst::Node> node = db.FindNode(nid);
        // The subnode is looked up under the node's bidSub, so a missing subnode also ends in the
        // throw below.
        if (node && subnode) {
            node = db.FindSubnode(node->bidSub, *subnode);
        }
        if (!node) {
            throw std::runtime_error("no such node to damage");
        }
        std::optional<pst::BlockRef> block = db.FindBlock(node->bidData);
        offset = block->ib + block->cb / 2;
    }
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write("\xDE\xAD\xBE\xEF\xDE\xAD\xBE\xEF", 8);
}

uint32_t PstFolderNid(const std::filesystem::path& file, const std::string& name) {
    uint32_t nid = 0;
    pst::PstFile pstFile(file.string());
    pst::WalkFolders(pstFile, pstFile.RootFolderNid(), [&](const pst::FolderVisit& at) {
        // The walk does not stop at a match, so when two folders share a name the last one visited
        // wins.
        if (at.folder.DisplayName() == name) {
            nid = at.nid;
        }
    });
    return nid;
}

uint32_t PstMessageNid(const std::filesystem::path& file, const std::string& subject) {
    uint32_t nid = 0;
    pst::PstFile pstFile(file.string());
    pst::WalkFolders(pstFile, pstFile.RootFolderNid(), [&](const pst::FolderVisit& at) {
        std::optional<pst::TableContext> contents = at.folder.ContentsTable();
        for (size_t i = 0; contents && i < contents->RowCount(); ++i) {
            pst::TableRow row = contents->ReadRow(i);
            const pst::Value* s = row.Find(pst::Tag::Subject);
            if (s != nullptr && s->AsText() == subject) {
                nid = row.rowId;
            }
        }
    });
    return nid;
}

std::vector<uint32_t> PstAttachmentNids(const std::filesystem::path& file, uint32_t messageNid) {
    pst::PstFile pstFile(file.string());
    std::optional<pst::TableContext> table = pstFile.OpenMessage(messageNid).AttachmentTable();
    std::vector<uint32_t> nids;
    for (size_t i = 0; table && i < table->RowCount(); ++i) {
        nids.push_back(table->RowId(i));
    }
    return nids;
}

}  // namespace TestSupport
