#pragma once
// The lowest layer of a PST file: the header, the node and block B-trees, blocks with their
// trailers, data trees (XBLOCK/XXBLOCK) and subnode trees (SLBLOCK/SIBLOCK). The file is opened
// read-only and read with preadv through a bounded cache; nothing is ever written to it.
//
// Every offset, size, count and tree level read from the file is checked; a violation throws
// pst::Error naming the file. Trees are walked with strictly decreasing levels, so a cycle cannot
// make a walk run forever.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include <sys/uio.h>

#include "pst/BlockBuffers.h"
#include "pst/BlockCache.h"
#include "pst/Header.h"
#include "pst/Stream.h"

namespace pst {

// An entry of the node B-tree or of a subnode tree.
struct Node {
    uint32_t nid = 0;
    uint64_t bidData = 0;  // 0 = no data
    uint64_t bidSub = 0;   // 0 = no subnodes
    uint32_t nidParent = 0;
};

struct BlockRef {
    uint64_t bid = 0;
    uint64_t ib = 0;
    uint32_t cb = 0;  // bytes stored on disk (compressed size in 4 KiB-page files)
    uint16_t refCount = 0;
};

class DataTree;

class NodeDatabase {
  public:
    // Opens the file read-only and checks the header and both B-tree roots.
    // `verifyChecksums` false skips the CRCs of the header, pages and blocks (for fuzzing, so that
    // damage reaches the structures behind them; every other check stays).
    NodeDatabase(const std::string& path, size_t cacheBytes, bool verifyChecksums = true);
    ~NodeDatabase();
    NodeDatabase(const NodeDatabase&) = delete;
    NodeDatabase& operator=(const NodeDatabase&) = delete;

    const std::string& Path() const { return path_; }
    const Header& GetHeader() const { return header_; }
    const Geometry& GetGeometry() const { return geometry_; }
    uint64_t FileSize() const { return fileSize_; }

    std::optional<Node> FindNode(uint32_t nid);
    std::optional<BlockRef> FindBlock(uint64_t bid);
    // Every node of the node B-tree, in NID order.
    void ForEachNode(const std::function<void(const Node&)>& visit);

    // The decoded content of one block: trailer checked, inflated, decrypted. When it has to be read
    // from the file, the `following` blocks (those the caller will ask for next) are read along.
    std::shared_ptr<const BlockData> ReadBlock(uint64_t bid, std::span<const uint64_t> following = {});
    static bool IsInternal(uint64_t bid) { return (bid & 2) != 0; }

    DataTree OpenData(uint64_t bid);

    // Brings into the cache the blocks of a node that is about to be read whole: its data, its
    // subnodes' and theirs, up to kReadAheadBytes, in as few reads as their places in the file
    // allow. Best effort: a block it cannot read is left for the read that needs it to report.
    void ReadAhead(const Node& node);

    // Subnode trees.
    std::optional<Node> FindSubnode(uint64_t bidSub, uint32_t nid);
    void ForEachSubnode(uint64_t bidSub, const std::function<void(const Node&)>& visit);

  private:
    struct Page;
    struct PathPage;
    struct LastPath;
    // The leaf entry holding `key` exactly. The walk goes on from where the tree's last walk went
    // when `key` lies within the keys of its pages, as neighbouring lookups (the blocks of one
    // message, the messages of a folder) do, instead of starting at the root.
    template <class KeyOf>
    std::optional<ByteSpan> FindInTree(uint8_t pageType, uint64_t key, KeyOf keyOf, LastPath& last);
    template <class KeyOf>
    PathPage ReadTreePage(const Bref& ref, uint8_t pageType, int expectedLevel, KeyOf keyOf);
    std::shared_ptr<const BlockData> ReadPage(const Bref& ref, uint8_t pageType);
    std::shared_ptr<const BlockData> LoadPage(const Bref& ref, uint8_t pageType);
    // Throws unless `page` is a page of `pageType` that names itself `ref` and passes its checksum.
    void CheckPage(const Bref& ref, uint8_t pageType, ByteSpan page) const;
    // Brings into the page cache, in one read, the children of `parent` from `first` on that follow
    // one another in the file as in the parent: lookups go on in key order, and a tree's pages are
    // mostly written side by side. Best effort, like reading blocks ahead.
    void ReadPagesAhead(const Page& parent, size_t first, uint8_t pageType);
    std::shared_ptr<const BlockData> LoadBlock(uint64_t bid, std::span<const uint64_t> following);
    BlockRef RequireBlock(uint64_t bid);
    uint64_t StoredSize(const BlockRef& ref) const;
    // Checks the trailer and CRC of a block as stored, then inflates and decodes it, in `raw` itself
    // when it needs no inflating.
    std::shared_ptr<const BlockData> DecodeStored(uint64_t bid, const BlockRef& ref,
                                                  std::shared_ptr<BlockData> raw) const;
    void ReadBlocksAhead(std::span<const uint64_t> bids);
    void LoadTogether(std::span<const uint64_t> bids, uint64_t& budget);
    void ChildrenOfCached(std::span<const uint64_t> bids, std::vector<uint64_t>& children);
    Page ParsePage(const Bref& ref, uint8_t pageType);
    void ReadAt(uint64_t offset, uint8_t* out, size_t size);
    void ReadAt(uint64_t offset, std::span<iovec> parts);  // one stretch of the file, scattered
    void WalkNodes(const Bref& ref, int expectedLevel, std::unordered_set<uint64_t>& seen,
                   const std::function<void(const Node&)>& visit);
    Node ParseNodeEntry(ByteSpan entry) const;
    void WalkSubnodes(uint64_t bid, int depth, const std::function<bool(const Node&)>& visit);

    std::string path_;
    int fd_ = -1;
    uint64_t fileSize_ = 0;
    Header header_;
    Geometry geometry_;
    std::shared_ptr<BlockBuffers> buffers_;
    Bytes gap_;  // where the gaps between blocks read together go
    BlockCache cache_;
    // B-tree pages apart from the blocks, so that a mailbox's blocks do not push out the upper
    // levels that lookups come back to. A lookup goes on from the last walk's pages, so the cache
    // matters little beyond them: 4 MiB read no faster than 1 MiB and took more memory.
    static constexpr size_t kPageCacheBytes = 1 << 20;
    static constexpr size_t kPagesAhead = 16;
    BlockCache pageCache_;
    std::unique_ptr<LastPath> lastNodePath_;
    std::unique_ptr<LastPath> lastBlockPath_;
    bool verifyChecksums_;
    // Reading ahead stays within half the cache's default size, so that nothing it brings is dropped
    // unused.
    static constexpr uint64_t kReadAheadBytes = 256 << 10;
    // A read costs as much as some 16 KiB of copying: a smaller gap between blocks is read along.
    static constexpr uint64_t kReadAheadGap = 16 << 10;
    static constexpr uint64_t kReadAheadRun = 1 << 20;
    static constexpr size_t kReadAheadParts = 256;  // blocks and gaps in one read
    static constexpr int kReadAheadRounds = 5;
    // Kept from one read-ahead to the next, which comes with every message read.
    struct AheadBlock {
        uint64_t bid;
        BlockRef ref;
        uint64_t stored;
    };
    struct ReadAheadScratch {
        std::vector<uint64_t> level;
        std::vector<uint64_t> nextLevel;
        std::vector<AheadBlock> blocks;
        std::vector<iovec> parts;
        std::vector<std::shared_ptr<BlockData>> buffers;
    };
    ReadAheadScratch ahead_;
};

// The data of a node: one block or a tree of them, read lazily block by block.
class DataTree {
  public:
    DataTree() = default;
    DataTree(NodeDatabase& db, uint64_t bid);

    uint64_t Size() const { return size_; }
    size_t BlockCount() const { return leaves_.size(); }
    std::shared_ptr<const BlockData> Block(size_t index) const;
    // The whole content; throws when it is larger than `limit`.
    Bytes ReadAll(uint64_t limit) const;
    std::unique_ptr<ByteStream> OpenStream() const;

  private:
    void Collect(uint64_t bid, int level);

    NodeDatabase* db_ = nullptr;
    std::vector<uint64_t> leaves_;
    uint64_t size_ = 0;
    // The block asked for last: heaps and streams ask for the same one many times in a row.
    mutable std::shared_ptr<const BlockData> lastBlock_;
    mutable size_t lastIndex_ = 0;
    static constexpr size_t kBlocksAhead = 32;  // read along when a block is not in the cache
};

}  // namespace pst
