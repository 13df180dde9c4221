#pragma once
// An open PST (or OST) file: the entry point of the reader.
//
//   pst::PstFile file("mail.pst");                      // read-only; throws pst::Error
//   file.GetHeader().format / .encryption              // header facts
//   file.PasswordCrc()                                  // set when the store is password-protected
//   const auto& store = file.StoreProperties();         // the message store's properties
//   pst::Folder root = file.OpenFolder(file.RootFolderNid());
//   for (size_t i = 0; i < table.RowCount(); ++i) table.ReadRow(i) ...   // hierarchy / contents rows
//   pst::Message m = file.OpenMessage(row.rowId);
//
// Entry ids are 24 bytes: four zero flag bytes, the store's 16-byte record key and the NID.
// Objects opened from a PstFile refer to it and must not outlive it. One thread at a time may use
// a PstFile and everything opened from it (the block cache is not locked); open the file once per
// thread to read in parallel.
//
// Errors are pst::Error naming the file and, where one is involved, the node.

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "pst/Folder.h"
#include "pst/Message.h"
#include "pst/NameMap.h"
#include "pst/NodeDatabase.h"
#include "pst/NodeIds.h"

namespace pst {

struct OpenOptions {
    // Decoded blocks kept in memory. A small cache reads faster: the buffers it recycles and its
    // table stay in the processor's caches, and what a reader uses again (tables, the blocks of the
    // message at hand) stays in any size from a few hundred KiB.
    size_t cacheBytes = 512 << 10;
    bool verifyChecksums = true;  // false only for fuzzing (see NodeDatabase)
};

class PstFile {
  public:
    explicit PstFile(const std::string& path, OpenOptions options = {});

    const std::string& Path() const { return db_->Path(); }
    const Header& GetHeader() const { return db_->GetHeader(); }
    NodeDatabase& Database() { return *db_; }

    const PropertyContext& StoreProperties() const { return *store_; }
    // The CRC-32 of the password when one is set (the password itself is not in the file). Never
    // set for an OST: they cannot have a password, whatever the property says.
    std::optional<uint32_t> PasswordCrc() const;
    // The store's code page for 8-bit strings: PR_MESSAGE_CODEPAGE of the store; else the one most
    // of its first items name (PR_MESSAGE_CODEPAGE and PR_INTERNET_CPID, counted only where they
    // agree when an item has both, as the Windows code page of their script); else 1252.
    uint32_t Codepage() const;

    const NameMap& Names();

    const std::array<uint8_t, 16>& RecordKey() const { return recordKey_; }
    Bytes EntryIdOf(uint32_t nid) const;
    // The NID an entry id names, when it is an entry id of this store. In an OST this includes
    // the Exchange folder entry ids its special-folder properties hold (matched by global counter).
    std::optional<uint32_t> NidOfEntryId(ByteSpan entryId) const;

    uint32_t RootFolderNid() const { return Nid::RootFolder; }
    std::optional<uint32_t> IpmSubtreeNid() const;
    // The folder that receives messages of `messageClass` (the store's receive folder table, with
    // MAPI's fallback from "IPM.Note.X" to "IPM.Note", "IPM" and ""); nothing without that table.
    std::optional<uint32_t> ReceiveFolderNid(const std::string& messageClass = "");

    Folder OpenFolder(uint32_t nid);
    // WholeItem: the caller will read the message whole (recipients, attachments, large values), so
    // its blocks are read ahead together, in far fewer reads than one per block.
    enum class Reading { Properties, WholeItem };
    Message OpenMessage(uint32_t nid, Reading reading = Reading::Properties);
    bool Exists(uint32_t nid) { return db_->FindNode(nid).has_value(); }

  private:
    Node RequireNode(uint32_t nid);
    std::optional<uint32_t> NidOfExchangeFolderId(ByteSpan entryId) const;
    void IndexOstFolders(uint32_t nid, std::set<uint32_t>& visited) const;
    std::optional<uint32_t> CodepageOfItems() const;
    void CountItemCodepages(uint32_t folderNid, std::map<uint32_t, int>& votes, int& budget,
                            std::set<uint32_t>& visited) const;

    std::unique_ptr<NodeDatabase> db_;
    std::unique_ptr<PropertyContext> store_;
    std::unique_ptr<NameMap> names_;
    std::array<uint8_t, 16> recordKey_{};
    // OST folders by the global counter of their Exchange id; built on first use.
    mutable std::optional<std::map<uint64_t, uint32_t>> ostFolders_;
    mutable std::optional<uint32_t> codepage_;
};

}  // namespace pst
