/*
 * Opens the node database, reads the message store's property context at construction and answers
 * store-wide questions from it: password, code page, named property map, entry ids and receive
 * folders. The code page, name map and OST folder index are each worked out on first use and kept.
 * The last two come from recursive walks of the folder hierarchy from the root, which skip already
 * visited NIDs and swallow damage in single folders. Opening a folder or message looks its NID up
 * in the node B-tree and rethrows any error naming the node and file.
 */
#include "pst/PstFile.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "pst/Codepage.h"
#include "pst/PropTags.h"

namespace pst {

namespace {

// An Exchange folder entry id: flags (4), provider uid (16), folder type (2), database guid (16),
// global counter (6, big-endian), pad (2).
constexpr size_t kExchangeFolderIdSize = 46;
// Flags 4 + provider uid 16 + folder type 2 + database guid 16 put the counter at 38; counter 6
// and pad 2 bring the id to 46.
constexpr size_t kExchangeCounterOffset = 38;
constexpr size_t kCounterSize = 6;

// How many items at most are read to find the code page of a store that does not name one.
constexpr int kCodepageSample = 100;

// The Windows code page an item's 8-bit strings are in, when it says so consistently.
std::optional<uint32_t> ItemCodepage(const PropertyContext& item) {
    auto codepageOf = [&item](uint32_t tag) -> uint32_t {
        auto v = item.Get(tag);
        // A missing, zero or negative value gives 0, which the checks below treat as no code page.
        return v && v->AsInt32() > 0 ? AnsiCodepageOf(static_cast<uint32_t>(v->AsInt32())) : 0;
    };
    uint32_t message = codepageOf(Tag::MessageCodepage);
    uint32_t internet = codepageOf(Tag::InternetCodepage);
    if (message != 0 && internet != 0 && message != internet) {
        return std::nullopt;
    }
    uint32_t codepage = message != 0 ? message : internet;
    return codepage != 0 ? std::optional<uint32_t>(codepage) : std::nullopt;
}

uint64_t BigEndianCounter(const uint8_t* bytes) {
    uint64_t counter = 0;
    for (size_t i = 0; i < kCounterSize; ++i) {
        // Each byte shifts the total left by 8: bytes 00 00 00 00 01 02 give 0x0102, that is 258.
        counter = (counter << 8) | bytes[i];
    }
    return counter;
}

}  // namespace

PstFile::PstFile(const std::string& path, OpenOptions options)
    : db_(std::make_unique<NodeDatabase>(path, options.cacheBytes, options.verifyChecksums)) {
    try {
        store_ = std::make_unique<PropertyContext>(*db_, RequireNode(Nid::MessageStore));
        // A key of any other size is ignored.
        if (auto key = store_->Get(Tag::RecordKey); key && key->Raw().size() == 16) {
            std::copy_n(key->Raw().begin(), 16, recordKey_.begin());
        }
    } catch (const Error& e) {
        throw e.AtNode(Nid::MessageStore).InFile(path);
    }
}

Node PstFile::RequireNode(uint32_t nid) {
    auto node = db_->FindNode(nid);
    if (!node) {
        throw Error("the node is missing from the node B-tree", {}, nid);
    }
    return *node;
}

std::optional<uint32_t> PstFile::PasswordCrc() const {
    // An OST cannot be protected by a password; Exchange caches still carry the property (all ones).
    if (GetHeader().clientMagic == "SO") {
        return std::nullopt;
    }
    auto v = store_->Get(Tag::PstPassword);
    if (!v || v->AsInt32() == 0) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(v->AsInt32());
}

uint32_t PstFile::Codepage() const {
    if (!codepage_) {
        auto v = store_->Get(Tag::MessageCodepage);
        codepage_ =
            v && v->AsInt32() > 0 ? static_cast<uint32_t>(v->AsInt32()) : CodepageOfItems().value_or(1252);
    }
    return *codepage_;
}

std::optional<uint32_t> PstFile::CodepageOfItems() const {
    std::map<uint32_t, int> votes;
    int budget = kCodepageSample;
    std::set<uint32_t> visited;
    CountItemCodepages(Nid::RootFolder, votes, budget, visited);
    // max_element keeps the first of equal maxima, so on a tie the lowest code page, first in map
    // order, wins.
    auto most = std::max_element(votes.begin(), votes.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    return most != votes.end() ? std::optional<uint32_t>(most->first) : std::nullopt;
}

void PstFile::CountItemCodepages(uint32_t folderNid, std::map<uint32_t, int>& votes, int& budget,
                                 std::set<uint32_t>& visited) const {
    auto node = db_->FindNode(folderNid);
    // The visited set keeps a hierarchy that lists a folder twice, or loops, from being walked
    // again; only normal folders are counted.
    if (budget <= 0 || !visited.insert(folderNid).second || !node ||
        NidTypeOf(folderNid) != NidType::NormalFolder) {
        return;
    }
    try {
        Folder folder(*db_, *node);
        if (auto contents = folder.ContentsTable()) {
            // The budget falls with each row, even one whose message is missing, so at most
            // kCodepageSample rows are looked at over the whole walk.
            for (size_t i = 0; i < contents->RowCount() && budget > 0; ++i, --budget) {
                auto message = db_->FindNode(contents->ReadRow(i).rowId);
                if (!message) {
                    continue;
                }
                if (auto codepage = ItemCodepage(PropertyContext(*db_, *message))) {
                    ++votes[*codepage];
                }
            }
        }
        if (auto children = folder.HierarchyTable()) {
            for (size_t i = 0; i < children->RowCount() && budget > 0; ++i) {
                // Subfolders share the budget and are walked depth first, so a large first folder
                // can use all of it.
                CountItemCodepages(children->ReadRow(i).rowId, votes, budget, visited);
            }
        }
    } catch (const Error&) {
        // A damaged folder or item gives no vote.
    }
}

const NameMap& PstFile::Names() {
    if (!names_) {
        // The map is made before the lookup, so a file with no name map node yields an empty one.
        names_ = std::make_unique<NameMap>();
        if (auto node = db_->FindNode(Nid::NameToIdMap)) {
            try {
                *names_ = NameMap(PropertyContext(*db_, *node));
            } catch (const Error& e) {
                throw e.AtNode(Nid::NameToIdMap).InFile(Path());
            }
        }
    }
    return *names_;
}

Bytes PstFile::EntryIdOf(uint32_t nid) const {
    Bytes id(24, 0);
    // Bytes 0 to 3 stay zero, bytes 4 to 19 hold the record key and bytes 20 to 23 the NID.
    std::copy(recordKey_.begin(), recordKey_.end(), id.begin() + 4);
    Put32(id.data() + 20, nid);
    return id;
}

std::optional<uint32_t> PstFile::NidOfEntryId(ByteSpan entryId) const {
    if (entryId.size() == kExchangeFolderIdSize && GetHeader().clientMagic == "SO") {
        return NidOfExchangeFolderId(entryId);
    }
    // A 24-byte id names this store only when its bytes 4 to 19 equal the record key.
    if (entryId.size() != 24 || !std::equal(recordKey_.begin(), recordKey_.end(), entryId.begin() + 4)) {
        return std::nullopt;
    }
    return U32(entryId, 20);
}

std::optional<uint32_t> PstFile::NidOfExchangeFolderId(ByteSpan entryId) const {
    if (!ostFolders_) {
        ostFolders_.emplace();
        std::set<uint32_t> visited;
        IndexOstFolders(Nid::RootFolder, visited);
    }
    // Only the 6-byte global counter is matched; the database guid and the other fields of the id
    // are not compared.
    auto it = ostFolders_->find(BigEndianCounter(entryId.data() + kExchangeCounterOffset));
    return it != ostFolders_->end() ? std::optional<uint32_t>(it->second) : std::nullopt;
}

void PstFile::IndexOstFolders(uint32_t nid, std::set<uint32_t>& visited) const {
    if (!visited.insert(nid).second) {
        return;
    }
    auto node = db_->FindNode(nid);
    if (!node || NidTypeOf(nid) != NidType::NormalFolder) {
        return;
    }
    try {
        Folder folder(*db_, *node);
        if (auto id = folder.Properties().Get(Tag::OstFolderId)) {
            Bytes little;
            // The 8-byte value is laid out again as bytes and the counter is read from offset 2,
            // past the 2-byte replica id, as from an entry id, so both keys agree.
            Append64(little, static_cast<uint64_t>(id->AsInt64()));
            ostFolders_->emplace(BigEndianCounter(little.data() + 2), nid);
        }
        if (auto children = folder.HierarchyTable()) {
            for (size_t i = 0; i < children->RowCount(); ++i) {
                IndexOstFolders(children->ReadRow(i).rowId, visited);
            }
        }
    } catch (const Error&) {
        // A damaged folder is left out of the index; opening its id then fails as not found.
    }
}

std::optional<uint32_t> PstFile::IpmSubtreeNid() const {
    auto v = store_->Get(Tag::IpmSubtreeEntryId);
    return v ? NidOfEntryId(v->Raw()) : std::nullopt;
}

std::optional<uint32_t> PstFile::ReceiveFolderNid(const std::string& messageClass) {
    auto node = db_->FindNode(Nid::ReceiveFolderTable);
    if (!node) {
        return std::nullopt;
    }
    try {
        TableContext table(*db_, *node);
        std::optional<uint32_t> best;
        size_t bestLength = 0;
        // Class names are compared without regard to ASCII case.
        auto lower = [](std::string s) {
            for (auto& c : s) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            return s;
        };
        const std::string wanted = lower(messageClass);
        for (size_t i = 0; i < table.RowCount(); ++i) {
            TableRow row = table.ReadRow(i);
            const Value* cls = row.Find(Tag::MessageClass);
            const Value* folder = row.Find(Tag::ReceiveFolderNid);
            if (cls == nullptr || folder == nullptr) {
                continue;
            }
            // A class receives in the folder of its longest registered prefix, whole parts only.
            std::string prefix = lower(cls->AsText());
            // A match is an empty prefix, the whole class, or a prefix ending at a dot: for
            // "ipm.note.x", "ipm" and "ipm.note" match but "ipm.no" does not, and the longest,
            // "ipm.note", wins.
            bool matches = prefix.empty() || wanted == prefix ||
                           (wanted.size() > prefix.size() && wanted.compare(0, prefix.size(), prefix) == 0 &&
                            wanted[prefix.size()] == '.');
            // Using >= lets a later row of equal length replace an earlier one.
            if (matches && (!best || prefix.size() >= bestLength)) {
                best = static_cast<uint32_t>(folder->AsInt32());
                bestLength = prefix.size();
            }
        }
        return best;
    } catch (const Error& e) {
        throw e.AtNode(Nid::ReceiveFolderTable).InFile(Path());
    }
}

Folder PstFile::OpenFolder(uint32_t nid) {
    try {
        return Folder(*db_, RequireNode(nid));
    } catch (const Error& e) {
        throw e.AtNode(nid).InFile(Path());
    }
}

Message PstFile::OpenMessage(uint32_t nid, Reading reading) {
    try {
        const Node node = RequireNode(nid);
        if (reading == Reading::WholeItem) {
            // The read-ahead runs before the Message is built, so the blocks the message then
            // reads can come from the cache.
            db_->ReadAhead(node);
        }
        return Message(*db_, node);
    } catch (const Error& e) {
        throw e.AtNode(nid).InFile(Path());
    }
}

}  // namespace pst
