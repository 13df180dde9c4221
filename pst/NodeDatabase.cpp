/*
 * Opens a read-only file whose header names the roots of two B-trees: one maps node ids to node
 * entries, the other maps block ids to each block's place and size. From these it serves node
 * lookups, block reads, subnode walks and data trees. Every read goes through ReadAt, which checks
 * bounds against the size fstat gave and loops over preadv. Pages are checked (type, back pointer,
 * optional CRC) and cached by file offset. Blocks are checked, optionally inflated, decoded and
 * cached by id with bit 0 cleared. Lookups resume from the previous walk down the same tree, kept
 * in lastNodePath_ or lastBlockPath_, and read neighbouring pages and blocks ahead in batched
 * reads. Errors in those batches are swallowed, so the block's own later read reports them.
 * DataTree gathers a value's data block ids, and DataTreeStream turns it into a seekable byte
 * stream.
 */
#include "pst/NodeDatabase.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

#include "pst/Crc.h"

namespace pst {
namespace {

// ParsePage rejects pages at this level or higher, and each descent must drop exactly one level,
// so no lookup or walk reads more than this many pages on one path.
constexpr int kMaxTreeLevels = 16;

// Ids that differ only in bit 0 share one key in the block-tree search and the block cache; for
// example 0x25 and 0x24 both give 0x24.
uint64_t BidKey(uint64_t bid) {
    return bid & ~1ull;
}

// The page cache's key for a page: its place in the file, in the 64-byte units pages are aligned to.
uint64_t PageKey(const Bref& ref) {
    // For example, a page at offset 0x4400 gets key 0x110.
    return ref.ib / 64;
}

// A subnode block: a header, then entries. A leaf's entries name subnodes with their data and their
// own subnode trees; a branch's name the blocks of the level below.
struct SubnodeLayout {
    // Bytes before the first entry.
    size_t header;
    // Bytes per entry, which depend on both id width and level.
    size_t entry;
};

// With 4-byte ids the header is 4 bytes, a leaf entry 12 and a branch entry 8; otherwise 8, 24 and
// 16. So a wide leaf with 3 entries needs 8 + 3 * 24 = 80 bytes.
SubnodeLayout SubnodeLayoutOf(bool ansi, int level) {
    return {ansi ? 4u : 8u, level == 0 ? (ansi ? 12u : 24u) : (ansi ? 8u : 16u)};
}

Node SubnodeLeafEntry(ByteSpan e, bool ansi) {
    // The node id is in the first 4 bytes, then the data block id and the subnode block id; the
    // wide form skips bytes 4 to 7. The fourth Node field is left 0.
    return ansi ? Node{U32(e, 0), U32(e, 4), U32(e, 8), 0} : Node{U32(e, 0), U64(e, 8), U64(e, 16), 0};
}

uint64_t SubnodeBranchEntry(ByteSpan e, bool ansi) {
    // The child block id follows the entry's key, at byte 4 or byte 8. The key is not read,
    // because WalkSubnodes visits every child in order.
    return ansi ? U32(e, 4) : U64(e, 8);
}

// The i-th child of a data tree block (XBLOCK or XXBLOCK): ids follow its 8-byte header.
uint64_t DataTreeEntry(ByteSpan d, size_t i, size_t idSize) {
    // For example, with 8-byte ids, child 2 lies in bytes 24 to 31.
    return idSize == 4 ? U32(d, 8 + i * 4) : U64(d, 8 + i * 8);
}

}  // namespace

// A parsed B-tree page: bytes shared with the page cache, plus the entry count, entry size and
// level read from the page's metadata. Entries start at byte 0, and level 0 is a leaf.
struct NodeDatabase::Page {
    std::shared_ptr<const BlockData> data;
    size_t count = 0;
    size_t entrySize = 0;
    int level = 0;
    // ParsePage has checked that count * entrySize fits the entry area, so any i below count stays
    // inside the page.
    ByteSpan Entry(size_t i) const { return ByteSpan(*data).subspan(i * entrySize, entrySize); }

    // How many entries have a key not above `target`: B-tree entries are sorted by key, so the
    // entry before that count is the branch to follow or the leaf entry to compare.
    template <class KeyOf>
    size_t CountNotAbove(uint64_t target, KeyOf keyOf) const {
        // An upper-bound binary search. For keys 10, 20, 30 and target 20 it returns 2, so entry 1
        // is used. For target 5 it returns 0, which callers treat as not found.
        size_t lo = 0, hi = count;
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (keyOf(Entry(mid)) > target) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        return lo;
    }

    // The child page of a branch entry (key, then its block reference).
    Bref Child(size_t i, size_t idSize) const {
        ByteSpan e = Entry(i);
        // After the key come the two ids of the child's block reference, at bytes 4 and 8 with
        // 4-byte ids, or at bytes 8 and 16 with 8-byte ids.
        return idSize == 4 ? Bref{U32(e, 4), U32(e, 8)} : Bref{U64(e, 8), U64(e, 16)};
    }
};

// A page of the last walk down a tree, with the keys of its first and last entries.
struct NodeDatabase::PathPage {
    Page page;
    uint64_t firstKey = 1;  // an empty range until set
    uint64_t lastKey = 0;
};

// The pages from the root down to where the last lookup in one tree stopped. FindInTree trims this
// path and extends it, so a nearby key is searched from the deepest page whose range still
// encloses it.
struct NodeDatabase::LastPath {
    std::vector<PathPage> levels;  // root first
};

// geometry_ starts as the Unicode layout and is replaced once the header names the format.
// ParsePage reads page size and entry area from it, so the roots are parsed only after the
// replacement.
NodeDatabase::NodeDatabase(const std::string& path, size_t cacheBytes, bool verifyChecksums)
    : path_(path),
      geometry_(Geometry::For(Format::Unicode)),
      buffers_(std::make_shared<BlockBuffers>()),
      gap_(kReadAheadGap),
      cache_(cacheBytes),
      pageCache_(kPageCacheBytes),
      lastNodePath_(std::make_unique<LastPath>()),
      lastBlockPath_(std::make_unique<LastPath>()),
      verifyChecksums_(verifyChecksums) {
    // O_CLOEXEC keeps the descriptor out of programs started with exec.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        throw Error(fmt::format("cannot open: {}", std::strerror(errno)), path);
    }
    // A throwing constructor gets no destructor call, so the descriptor is closed here before the
    // Error is rethrown with the path.
    try {
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            throw Error("not a regular file");
        }
        fileSize_ = static_cast<uint64_t>(st.st_size);
        // Reads at most Header::kMaxSize bytes, fewer for a shorter file, so ReadAt's bounds check
        // does not fail before Header::Parse judges the size.
        Bytes head(std::min<uint64_t>(Header::kMaxSize, fileSize_));
        ReadAt(0, head.data(), head.size());
        header_ = Header::Parse(head, fileSize_, verifyChecksums_);
        geometry_ = Geometry::For(header_.format);
        // Both roots must be sound before anything else is trusted.
        ParsePage(header_.nodeBTree, kPageNodeTree);
        ParsePage(header_.blockBTree, kPageBlockTree);
    } catch (const Error& e) {
        ::close(fd_);
        throw e.InFile(path);
    }
}

NodeDatabase::~NodeDatabase() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void NodeDatabase::ReadAt(uint64_t offset, uint8_t* out, size_t size) {
    // Single-buffer form of the scatter read below.
    iovec part{out, size};
    ReadAt(offset, std::span(&part, 1));
}

void NodeDatabase::ReadAt(uint64_t offset, std::span<iovec> parts) {
    uint64_t size = 0;
    for (const iovec& part : parts) {
        size += part.iov_len;
    }
    // The sum is checked as size > fileSize_ - offset, after offset <= fileSize_, so no addition
    // can overflow. For example, 20 bytes at offset 90 of a 100-byte file are rejected before any
    // read.
    if (offset > fileSize_ || size > fileSize_ - offset) {
        throw Error(fmt::format("{} bytes at offset 0x{:x} lie beyond the end of the {}-byte file", size,
                                offset, fileSize_));
    }
    for (;;) {
        // Empty parts are skipped, and a call whose parts are all empty returns without reading.
        while (!parts.empty() && parts.front().iov_len == 0) {
            parts = parts.subspan(1);
        }
        if (parts.empty()) {
            return;
        }
        // preadv takes at most IOV_MAX parts at once; later rounds of the loop read the rest.
        const int count = static_cast<int>(std::min<size_t>(parts.size(), IOV_MAX));
        ssize_t n = ::preadv(fd_, parts.data(), count, static_cast<off_t>(offset));
        // A read interrupted by a signal is retried at the same offset.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 means end of file came before the size already checked, and it is reported
        // like a failed read.
        if (n <= 0) {
            throw Error(fmt::format("read error at offset 0x{:x}: {}", offset,
                                    n < 0 ? std::strerror(errno) : "unexpected end of file"));
        }
        offset += static_cast<uint64_t>(n);
        // A short read leaves the rest for the next call: drop the parts it filled.
        for (size_t filled = static_cast<size_t>(n); filled > 0;) {
            // For example, parts of 100 and 50 bytes with n = 120 drop the first part and leave 30
            // bytes of the second, starting 20 bytes in.
            const size_t step = std::min(filled, parts.front().iov_len);
            parts.front().iov_base = static_cast<uint8_t*>(parts.front().iov_base) + step;
            parts.front().iov_len -= step;
            filled -= step;
            if (parts.front().iov_len == 0) {
                parts = parts.subspan(1);
            }
        }
    }
}

std::shared_ptr<const BlockData> NodeDatabase::ReadPage(const Bref& ref, uint8_t pageType) {
    try {
        // Adds the file path to any Error from loading the page.
        return LoadPage(ref, pageType);
    } catch (const Error& e) {
        throw e.InFile(path_);
    }
}

std::shared_ptr<const BlockData> NodeDatabase::LoadPage(const Bref& ref, uint8_t pageType) {
    const uint64_t key = PageKey(ref);
    // A cached page is found by offset alone and returned without being checked again.
    if (auto cached = pageCache_.Find(key)) {
        return cached;
    }
    const size_t size = geometry_.pageSize;
    auto page = buffers_->Take(size);
    ReadAt(ref.ib, page->data(), size);
    CheckPage(ref, pageType, *page);
    pageCache_.Insert(key, page);
    return page;
}

// Checks the trailer at the page's end: the type byte, which appears twice, the back pointer,
// which must equal ref.bid, and, when verifyChecksums_ is set, the CRC of everything before the
// trailer.
void NodeDatabase::CheckPage(const Bref& ref, uint8_t pageType, ByteSpan page) const {
    const size_t size = geometry_.pageSize;
    const bool ansi = header_.format == Format::Ansi;
    // The trailer starts 12 bytes from the end for ANSI, 24 for the 4 KiB-page format and 16
    // otherwise. For example, a 512-byte page puts a 16-byte trailer at 496.
    const size_t trailer = ansi ? size - 12 : size - (header_.format == Format::Unicode4K ? 24 : 16);
    uint8_t type = page[trailer];
    if (type != pageType || page[trailer + 1] != pageType) {
        throw Error(fmt::format("page at 0x{:x}: type 0x{:02x}, expected 0x{:02x}", ref.ib, type, pageType));
    }
    // The field order differs by format: ANSI puts the 4-byte back pointer at +4 and the CRC at
    // +8, while the wide formats put the CRC at +4 and the 8-byte back pointer at +8.
    uint64_t bid = ansi ? U32(page, trailer + 4) : U64(page, trailer + 8);
    uint32_t storedCrc = ansi ? U32(page, trailer + 8) : U32(page, trailer + 4);
    // Exact match, reserved bit included: a page whose back pointer differs is not trusted.
    if (bid != ref.bid) {
        throw Error(fmt::format("page at 0x{:x}: back pointer 0x{:x} does not match the expected 0x{:x}",
                                ref.ib, bid, ref.bid));
    }
    uint32_t crc = verifyChecksums_ ? PstCrc32(page.first(trailer)) : storedCrc;
    if (verifyChecksums_ && crc != storedCrc) {
        throw Error(fmt::format("page at 0x{:x}: checksum 0x{:08x} does not match the stored 0x{:08x}",
                                ref.ib, crc, storedCrc));
    }
}

// Starting at branch entry `first`, collects up to kPagesAhead child pages that lie back to back
// and are not cached, reads them in one scatter read and caches each one that passes CheckPage.
// For example, with 512-byte pages, children at 0x1000, 0x1200 and 0x1400 make one 1536-byte read.
// A cached child, or a gap, ends the run.
void NodeDatabase::ReadPagesAhead(const Page& parent, size_t first, uint8_t pageType) {
    const size_t size = geometry_.pageSize;
    std::array<Bref, kPagesAhead> refs;
    std::array<std::shared_ptr<BlockData>, kPagesAhead> pages;
    std::array<iovec, kPagesAhead> parts;
    size_t count = 0;
    for (size_t i = first; i < parent.count && count < kPagesAhead; ++i) {
        const Bref ref = parent.Child(i, geometry_.idSize);
        if ((count > 0 && ref.ib != refs[count - 1].ib + size) || pageCache_.Holds(PageKey(ref))) {
            break;
        }
        refs[count++] = ref;
    }
    if (count < 2) {
        return;  // nothing to read along: the page's own read follows
    }
    for (size_t i = 0; i < count; ++i) {
        pages[i] = buffers_->Take(size);
        parts[i] = {pages[i]->data(), size};
    }
    try {
        ReadAt(refs[0].ib, std::span(parts.data(), count));
    } catch (const Error&) {
        return;  // best effort, as for blocks: each page's own read reports what is wrong
    }
    for (size_t i = 0; i < count; ++i) {
        try {
            CheckPage(refs[i], pageType, *pages[i]);
            pageCache_.Insert(PageKey(refs[i]), std::move(pages[i]));
        } catch (const Error&) {
            // Not taken in: the lookup that needs it reads it again and reports it.
        }
    }
}

NodeDatabase::Page NodeDatabase::ParsePage(const Bref& ref, uint8_t pageType) {
    Page p;
    // The metadata sits right after the entry area: a 2-byte count in the 4 KiB-page format and a
    // 1-byte count otherwise, then entry size and level.
    p.data = ReadPage(ref, pageType);
    const ByteSpan d(*p.data);
    const size_t area = geometry_.pageEntryArea;
    if (header_.format == Format::Unicode4K) {
        p.count = U16(d, area);
        p.entrySize = d[area + 4];
        p.level = d[area + 5];
    } else {
        p.count = d[area];
        p.entrySize = d[area + 2];
        p.level = d[area + 3];
    }
    const size_t id = geometry_.idSize;
    // A branch entry holds three ids (key and child reference). A node leaf holds three ids plus 4
    // bytes, and a block leaf two ids plus 4 bytes. With 8-byte ids the minimums are 24, 28 and
    // 20.
    size_t minimum = p.level > 0 ? id * 3 : (pageType == kPageNodeTree ? id * 3 + 4 : id * 2 + 4);
    // These checks keep Entry(i) inside the entry area for every i below count, and they bound
    // tree depth.
    if (p.entrySize < minimum || p.count * p.entrySize > area || p.level >= kMaxTreeLevels) {
        throw Error(fmt::format("B-tree page at 0x{:x}: {} entries of {} bytes at level {} do not fit",
                                ref.ib, p.count, p.entrySize, p.level));
    }
    return p;
}

Node NodeDatabase::ParseNodeEntry(ByteSpan e) const {
    Node n;
    // Each entry holds a node id, two block ids and a 4-byte field; the wide form skips bytes 4 to
    // 7.
    if (geometry_.idSize == 4) {
        n = {U32(e, 0), U32(e, 4), U32(e, 8), U32(e, 12)};
    } else {
        n = {U32(e, 0), U64(e, 8), U64(e, 16), U32(e, 24)};
    }
    return n;
}

std::optional<Node> NodeDatabase::FindNode(uint32_t nid) {
    // The node tree is keyed by the full 4-byte node id at the start of each entry.
    const auto keyOf = [](ByteSpan e) -> uint64_t { return U32(e, 0); };
    auto entry = FindInTree(kPageNodeTree, nid, keyOf, *lastNodePath_);
    return entry ? std::optional<Node>(ParseNodeEntry(*entry)) : std::nullopt;
}

template <class KeyOf>
std::optional<ByteSpan> NodeDatabase::FindInTree(uint8_t pageType, uint64_t key, KeyOf keyOf,
                                                 LastPath& last) {
    // Go on from the deepest page of the last walk whose keys enclose `key`: in a sound tree the
    // key can only be below it.
    size_t depth = last.levels.size();
    // For example, after a walk whose leaf covered keys 40 to 60, a lookup of 50 starts at that
    // leaf. A lookup of 70 drops the leaf and resumes at the parent if the parent covers 10 to 90.
    while (depth > 0 && !(last.levels[depth - 1].firstKey <= key && key <= last.levels[depth - 1].lastKey)) {
        --depth;
    }
    // Pages below the kept depth are dropped, so levels stays a path from the root.
    last.levels.resize(depth);
    if (depth == 0) {
        // The root is read with expected level -1, so any level is accepted there.
        last.levels.push_back(ReadTreePage(pageType == kPageNodeTree ? header_.nodeBTree : header_.blockBTree,
                                           pageType, -1, keyOf));
    }
    for (;;) {
        const Page& page = last.levels.back().page;
        const size_t n = page.CountNotAbove(key, keyOf);
        // The key is smaller than every entry on this page, so it is not in the tree.
        if (n == 0) {
            return std::nullopt;
        }
        if (page.level == 0) {
            // Only an exact key match is returned. The span points into page data that the path
            // keeps alive, which may be dropped by the next lookup in the same tree.
            return keyOf(page.Entry(n - 1)) == key ? std::optional<ByteSpan>(page.Entry(n - 1))
                                                   : std::nullopt;
        }
        // Before descending, siblings from the chosen child onward are read ahead in one batch
        // when they lie back to back.
        ReadPagesAhead(page, n - 1, pageType);
        const Bref child = page.Child(n - 1, geometry_.idSize);
        // Each child must be exactly one level below its parent.
        last.levels.push_back(ReadTreePage(child, pageType, page.level - 1, keyOf));
    }
}

template <class KeyOf>
NodeDatabase::PathPage NodeDatabase::ReadTreePage(const Bref& ref, uint8_t pageType, int expectedLevel,
                                                  KeyOf keyOf) {
    // The range starts empty (1 to 0), so a page with no entries never encloses a key in
    // FindInTree.
    PathPage at{ParsePage(ref, pageType), 1, 0};
    if (expectedLevel >= 0 && at.page.level != expectedLevel) {
        throw Error(fmt::format("{} B-tree page at 0x{:x} has level {}, expected {}",
                                pageType == kPageNodeTree ? "node" : "block", ref.ib, at.page.level,
                                expectedLevel));
    }
    if (at.page.count > 0) {
        at.firstKey = keyOf(at.page.Entry(0));
        at.lastKey = keyOf(at.page.Entry(at.page.count - 1));
    }
    return at;
}

// Visits the leaf entries depth first in key order; seen keeps page offsets for the whole walk.
void NodeDatabase::ForEachNode(const std::function<void(const Node&)>& visit) {
    std::unordered_set<uint64_t> seen;
    WalkNodes(header_.nodeBTree, -1, seen, visit);
}

void NodeDatabase::WalkNodes(const Bref& ref, int expectedLevel, std::unordered_set<uint64_t>& seen,
                             const std::function<void(const Node&)>& visit) {
    // Pages shared between branches would make the walk repeat itself exponentially.
    if (!seen.insert(ref.ib).second) {
        throw Error(fmt::format("node B-tree page at 0x{:x} is referenced twice", ref.ib));
    }
    Page page = ParsePage(ref, kPageNodeTree);
    if (expectedLevel >= 0 && page.level != expectedLevel) {
        throw Error(fmt::format("node B-tree page at 0x{:x} has level {}, expected {}", ref.ib, page.level,
                                expectedLevel));
    }
    for (size_t i = 0; i < page.count; ++i) {
        ByteSpan e = page.Entry(i);
        if (page.level == 0) {
            visit(ParseNodeEntry(e));
        } else {
            // Uses the same child layout as Page::Child.
            Bref child = geometry_.idSize == 4 ? Bref{U32(e, 4), U32(e, 8)} : Bref{U64(e, 8), U64(e, 16)};
            WalkNodes(child, page.level - 1, seen, visit);
        }
    }
}

std::optional<BlockRef> NodeDatabase::FindBlock(uint64_t bid) {
    const size_t id = geometry_.idSize;
    // Entry keys and the search key both have bit 0 cleared, so either form of an id finds the
    // entry. The returned BlockRef carries the id as the entry stores it.
    const auto keyOf = [id](ByteSpan e) { return BidKey(id == 4 ? U32(e, 0) : U64(e, 0)); };
    auto entry = FindInTree(kPageBlockTree, BidKey(bid), keyOf, *lastBlockPath_);
    if (!entry) {
        return std::nullopt;
    }
    const ByteSpan e = *entry;
    if (id == 4) {
        return BlockRef{U32(e, 0), U32(e, 4), U16(e, 8), U16(e, 10)};
    }
    return BlockRef{U64(e, 0), U64(e, 8), U16(e, 16), U16(e, 18)};
}

std::shared_ptr<const BlockData> NodeDatabase::ReadBlock(uint64_t bid, std::span<const uint64_t> following) {
    try {
        // Adds the file path to any Error from loading the block.
        return LoadBlock(bid, following);
    } catch (const Error& e) {
        throw e.InFile(path_);
    }
}

// Tries the cache first. With `following` ids, the block and those after it are loaded in one
// batch and the cache is checked again. Only a block the batch skipped or failed to decode is read
// alone, so its error comes from its own read.
std::shared_ptr<const BlockData> NodeDatabase::LoadBlock(uint64_t bid, std::span<const uint64_t> following) {
    if (auto cached = cache_.Find(BidKey(bid))) {
        return cached;
    }
    if (!following.empty()) {
        // ahead_.level serves as scratch here: the requested id first, then the ones after it.
        // LoadTogether does not touch ahead_.level.
        std::vector<uint64_t>& together = ahead_.level;
        together.assign(1, bid);
        together.insert(together.end(), following.begin(), following.end());
        ReadBlocksAhead(together);
        if (auto cached = cache_.Find(BidKey(bid))) {
            return cached;
        }
    }
    const BlockRef ref = RequireBlock(bid);
    // The read covers the stored size: the content plus the trailer, rounded up to the block
    // alignment.
    auto raw = buffers_->Take(StoredSize(ref));
    ReadAt(ref.ib, raw->data(), raw->size());
    auto data = DecodeStored(bid, ref, std::move(raw));
    cache_.Insert(BidKey(bid), data);
    return data;
}

// Rejects ids missing from the block tree, and sizes whose stored form exceeds the largest block,
// before a buffer of that size is taken.
BlockRef NodeDatabase::RequireBlock(uint64_t bid) {
    auto ref = FindBlock(bid);
    if (!ref) {
        throw Error(fmt::format("block 0x{:x} is missing from the block B-tree", bid));
    }
    if (StoredSize(*ref) > geometry_.maxBlockSize) {
        throw Error(fmt::format("block 0x{:x} claims {} bytes, more than a block can hold", bid, ref->cb));
    }
    return *ref;
}

uint64_t NodeDatabase::StoredSize(const BlockRef& ref) const {
    const size_t align = geometry_.blockAlign;
    // For example, with 64-byte alignment and a 16-byte trailer, cb 100 gives (100 + 16 + 63) / 64
    // * 64 = 128.
    return (static_cast<uint64_t>(ref.cb) + geometry_.blockTrailer + align - 1) / align * align;
}

// Takes ownership of raw. Checks the trailer against the tree entry, verifies the CRC of the first
// cb bytes, inflates when a 4 KiB-page trailer names a different size, and decodes blocks for
// which IsInternal is false.
std::shared_ptr<const BlockData> NodeDatabase::DecodeStored(uint64_t bid, const BlockRef& ref,
                                                            std::shared_ptr<BlockData> raw) const {
    ByteSpan trailer = ByteSpan(*raw).last(geometry_.blockTrailer);
    const bool ansi = header_.format == Format::Ansi;
    uint16_t cb = U16(trailer, 0);
    uint64_t trailerBid = ansi ? U32(trailer, 4) : U64(trailer, 8);
    uint32_t storedCrc = ansi ? U32(trailer, 8) : U32(trailer, 4);
    // A trailer id of 0 is accepted; any other trailer id must match the requested id apart from
    // bit 0.
    if (cb != ref.cb || (trailerBid != 0 && BidKey(trailerBid) != BidKey(bid))) {
        throw Error(
            fmt::format("block 0x{:x} at 0x{:x}: its trailer (size {}, id 0x{:x}) does not match the "
                        "block B-tree (size {})",
                        bid, ref.ib, cb, trailerBid, ref.cb));
    }
    ByteSpan content = ByteSpan(*raw).first(cb);
    // A stored CRC of 0 skips the check.
    if (verifyChecksums_ && storedCrc != 0 && PstCrc32(content) != storedCrc) {
        throw Error(fmt::format("block 0x{:x} at 0x{:x}: checksum mismatch", bid, ref.ib));
    }
    // Only the 4 KiB-page format carries an inflated size in the trailer. A value of 0, or one
    // equal to cb, means the content is stored as is.
    const uint16_t inflated = header_.format == Format::Unicode4K ? U16(trailer, 18) : 0;
    std::shared_ptr<BlockData> data;
    if (inflated != 0 && inflated != cb) {
        data = buffers_->Take(inflated);
        uLongf outSize = inflated;
        // zlib must produce exactly the announced size; a shorter result is an error too.
        if (::uncompress(data->data(), &outSize, content.data(), content.size()) != Z_OK ||
            outSize != inflated) {
            throw Error(fmt::format("block 0x{:x}: its compressed data cannot be inflated", bid));
        }
    } else {
        raw->Shrink(cb);  // decoded where it was read: no second copy of every block
        data = std::move(raw);
    }
    if (!IsInternal(bid)) {
        // Decoded with the low 32 bits of the block id.
        DecodeBlock(header_.encryption, *data, static_cast<uint32_t>(bid));
    }
    return data;
}

// Starts from a node's data and subnode block ids. Each round loads the current level in batches,
// under one byte budget shared by all rounds, then takes child ids from those of them that are
// cached tree blocks to form the next level.
void NodeDatabase::ReadAhead(const Node& node) {
    try {
        uint64_t budget = kReadAheadBytes;
        ahead_.level.assign({node.bidData, node.bidSub});
        // Each level of the node's trees names the blocks of the next: a few rounds reach them all.
        for (int round = 0; round < kReadAheadRounds && !ahead_.level.empty(); ++round) {
            LoadTogether(ahead_.level, budget);
            // Only blocks now in the cache give children, so a block that the budget or a failed
            // read left out ends its branch.
            ChildrenOfCached(ahead_.level, ahead_.nextLevel);
            // Swapping reuses both vectors in the next round.
            std::swap(ahead_.level, ahead_.nextLevel);
        }
    } catch (const Error&) {
        // Best effort: whatever it could not read, the read that needs it reports in its context.
    }
}

void NodeDatabase::ReadBlocksAhead(std::span<const uint64_t> bids) {
    try {
        uint64_t budget = kReadAheadBytes;
        // One batch with a fresh budget; any Error is swallowed.
        LoadTogether(bids, budget);
    } catch (const Error&) {
        // As above: the block's own read reports the fault.
    }
}

// Keeps the ids that are not cached, have a tree entry and whose stored size fits a block. It
// stops at the first id that would overrun budget and lowers budget by each size taken. Ids of 0
// are skipped.
void NodeDatabase::LoadTogether(std::span<const uint64_t> bids, uint64_t& budget) {
    std::vector<AheadBlock>& wanted = ahead_.blocks;
    std::vector<iovec>& parts = ahead_.parts;
    std::vector<std::shared_ptr<BlockData>>& buffers = ahead_.buffers;
    wanted.clear();
    for (uint64_t bid : bids) {
        if (bid == 0 || cache_.Holds(BidKey(bid))) {
            continue;
        }
        auto ref = FindBlock(bid);
        const uint64_t stored = ref ? StoredSize(*ref) : 0;
        if (!ref || stored > geometry_.maxBlockSize) {
            continue;
        }
        if (stored > budget) {
            break;
        }
        budget -= stored;
        wanted.push_back({bid, *ref, stored});
    }
    // Sorting by offset, then id, puts file neighbours side by side and makes equal ids adjacent,
    // so unique can drop duplicates.
    std::sort(wanted.begin(), wanted.end(), [](const AheadBlock& a, const AheadBlock& b) {
        return a.ref.ib != b.ref.ib ? a.ref.ib < b.ref.ib : a.bid < b.bid;
    });
    wanted.erase(std::unique(wanted.begin(), wanted.end(),
                             [](const AheadBlock& a, const AheadBlock& b) { return a.bid == b.bid; }),
                 wanted.end());
    // Neighbours in the file travel in one read, each block straight into its own buffer; a gap
    // between them is read along (into a scratch buffer) when that is cheaper than a read of its own.
    buffers.assign(wanted.size(), nullptr);
    for (size_t first = 0; first < wanted.size();) {
        const uint64_t start = wanted[first].ref.ib;
        uint64_t end = start;
        size_t last = first;
        parts.clear();
        // Each block can add a gap part and its own part, hence two free slots. A run ends at a
        // block that overlaps the previous one, starts more than kReadAheadGap past its end, or
        // would stretch the run past kReadAheadRun bytes.
        while (last < wanted.size() && parts.size() + 2 <= kReadAheadParts) {
            const AheadBlock& w = wanted[last];
            if (last > first && (w.ref.ib < end || w.ref.ib > end + kReadAheadGap ||
                                 w.ref.ib + w.stored - start > kReadAheadRun)) {
                break;
            }
            if (w.ref.ib > end) {
                // Gaps are read into gap_, whose contents are never used; the check above keeps
                // each gap at most kReadAheadGap bytes.
                parts.push_back({gap_.data(), w.ref.ib - end});
            }
            buffers[last] = buffers_->Take(w.stored);
            parts.push_back({buffers[last]->data(), w.stored});
            end = w.ref.ib + w.stored;
            ++last;
        }
        // A failed read throws out of the whole batch, and both callers catch it.
        ReadAt(start, parts);
        for (size_t i = first; i < last; ++i) {
            try {
                cache_.Insert(BidKey(wanted[i].bid),
                              DecodeStored(wanted[i].bid, wanted[i].ref, std::move(buffers[i])));
            } catch (const Error&) {
                // Left for its own read to report.
            }
        }
        first = last;
    }
    buffers.clear();
}

// Reads child ids only from tree blocks already cached and never loads one. A type 0x01 block
// gives its listed ids. A type 0x02 leaf gives each subnode's data and subnode ids, and a type
// 0x02 branch gives its child blocks. Entries past the block's end are cut off, not rejected.
void NodeDatabase::ChildrenOfCached(std::span<const uint64_t> bids, std::vector<uint64_t>& children) {
    children.clear();
    const bool ansi = geometry_.idSize == 4;
    for (uint64_t bid : bids) {
        std::shared_ptr<const BlockData> block;
        if (bid == 0 || !IsInternal(bid) || !(block = cache_.Find(BidKey(bid)))) {
            continue;
        }
        ByteSpan d(*block);
        // Shorter than the 8-byte header that all three layouts start with.
        if (d.size() < 8) {
            continue;
        }
        const int level = d[1];
        const size_t count = U16(d, 2);
        if (d[0] == 0x01) {
            for (size_t i = 0; i < count && 8 + (i + 1) * geometry_.idSize <= d.size(); ++i) {
                children.push_back(DataTreeEntry(d, i, geometry_.idSize));
            }
        } else if (d[0] == 0x02) {
            const SubnodeLayout layout = SubnodeLayoutOf(ansi, level);
            for (size_t i = 0; i < count && layout.header + (i + 1) * layout.entry <= d.size(); ++i) {
                ByteSpan e = d.subspan(layout.header + i * layout.entry, layout.entry);
                if (level == 0) {
                    const Node n = SubnodeLeafEntry(e, ansi);
                    children.insert(children.end(), {n.bidData, n.bidSub});
                } else {
                    children.push_back(SubnodeBranchEntry(e, ansi));
                }
            }
        }
    }
}

DataTree NodeDatabase::OpenData(uint64_t bid) {
    return DataTree(*this, bid);
}

// Walks the entries in order and stops at the first with a matching node id. Returns empty when
// bidSub is 0 or nothing matches.
std::optional<Node> NodeDatabase::FindSubnode(uint64_t bidSub, uint32_t nid) {
    std::optional<Node> found;
    WalkSubnodes(bidSub, 0, [&](const Node& n) {
        if (n.nid == nid) {
            found = n;
            return false;
        }
        return true;
    });
    return found;
}

void NodeDatabase::ForEachSubnode(uint64_t bidSub, const std::function<void(const Node&)>& visit) {
    WalkSubnodes(bidSub, 0, [&](const Node& n) {
        visit(n);
        return true;
    });
}

// visit returns false to stop the walk, and the branch lambda below carries that stop up through
// each level.
void NodeDatabase::WalkSubnodes(uint64_t bid, int depth, const std::function<bool(const Node&)>& visit) {
    if (bid == 0) {
        return;
    }
    if (depth > 2) {
        throw Error(fmt::format("subnode tree block 0x{:x} is nested too deeply", bid));
    }
    auto block = ReadBlock(bid);
    ByteSpan d(*block);
    if (U8(d, 0, "subnode block") != 0x02) {
        throw Error(fmt::format("block 0x{:x} is not a subnode block (type 0x{:02x})", bid, d[0]));
    }
    const int level = U8(d, 1);
    const size_t count = U16(d, 2);
    const bool ansi = geometry_.idSize == 4;
    const SubnodeLayout layout = SubnodeLayoutOf(ansi, level);
    // Only a level-1 root recurses, and its children must be leaves, so at most two levels of
    // subnode blocks are read.
    if (level > 1 || (depth > 0 && level != 0) || layout.header + count * layout.entry > d.size()) {
        throw Error(
            fmt::format("subnode block 0x{:x}: {} entries at level {} do not fit", bid, count, level));
    }
    for (size_t i = 0; i < count; ++i) {
        ByteSpan e = d.subspan(layout.header + i * layout.entry, layout.entry);
        if (level == 0) {
            if (!visit(SubnodeLeafEntry(e, ansi))) {
                return;
            }
        } else {
            bool stop = false;
            // The inner visitor records a stop, so this loop ends too.
            WalkSubnodes(SubnodeBranchEntry(e, ansi), depth + 1, [&](const Node& n) {
                if (!visit(n)) {
                    stop = true;
                    return false;
                }
                return true;
            });
            if (stop) {
                return;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------

DataTree::DataTree(NodeDatabase& db, uint64_t bid) : db_(&db) {
    // A data id of 0 gives an empty tree with no blocks and size 0.
    if (bid != 0) {
        // The root may be one data block or a tree block of level 1 or 2.
        Collect(bid, 2);
    }
}

// A data block id is read at once, so its size is known, and it is kept as lastBlock_. A tree
// block of level 1 lists data blocks, and one of level 2 lists level-1 blocks. Its children's
// sizes must add up to the 4-byte total in its header.
void DataTree::Collect(uint64_t bid, int maxLevel) {
    if (!NodeDatabase::IsInternal(bid)) {
        leaves_.push_back(bid);
        lastBlock_ = db_->ReadBlock(bid);
        size_ += lastBlock_->size();
        return;
    }
    auto block = db_->ReadBlock(bid);
    ByteSpan d(*block);
    if (U8(d, 0, "data tree block") != 0x01) {
        throw Error(fmt::format("block 0x{:x} is not a data tree block (type 0x{:02x})", bid, d[0]));
    }
    const int level = U8(d, 1);
    const size_t count = U16(d, 2);
    const uint32_t total = U32(d, 4);
    const size_t idSize = db_->GetGeometry().idSize;
    if (level < 1 || level > maxLevel || 8 + count * idSize > d.size()) {
        throw Error(
            fmt::format("data tree block 0x{:x}: {} entries at level {} do not fit", bid, count, level));
    }
    const uint64_t before = size_;
    for (size_t i = 0; i < count; ++i) {
        uint64_t child = DataTreeEntry(d, i, idSize);
        if (level == 1) {
            if (NodeDatabase::IsInternal(child)) {
                throw Error(
                    fmt::format("data tree block 0x{:x} refers to internal block 0x{:x}", bid, child));
            }
            leaves_.push_back(child);
            auto ref = db_->FindBlock(child);
            if (!ref) {
                throw Error(fmt::format("block 0x{:x} is missing from the block B-tree", child));
            }
            // The total is checked below; 4 KiB-page blocks may be compressed, so ask the block.
            size_ += db_->GetHeader().format == Format::Unicode4K ? db_->ReadBlock(child)->size() : ref->cb;
        } else {
            if (!NodeDatabase::IsInternal(child)) {
                throw Error(
                    fmt::format("data tree block 0x{:x} refers to data block 0x{:x} at level 2", bid, child));
            }
            Collect(child, 1);
        }
    }
    // For example, a level-2 block claiming 20000 bytes over level-1 children of 12000 and 8000
    // passes; each child has already checked its own total.
    if (size_ - before != total) {
        throw Error(fmt::format("data tree block 0x{:x}: its blocks hold {} bytes, not the {} it claims", bid,
                                size_ - before, total));
    }
}

// Returns the last block again without a read. Otherwise it reads the block with up to
// kBlocksAhead later ids as read-ahead hints. For example, with 10 leaves, index 8 and
// kBlocksAhead 4, only leaf 9 is passed.
std::shared_ptr<const BlockData> DataTree::Block(size_t index) const {
    if (index >= leaves_.size()) {
        throw Error(fmt::format("data block {} of {} requested", index, leaves_.size()));
    }
    if (lastBlock_ && lastIndex_ == index) {
        return lastBlock_;
    }
    const auto following =
        std::span(leaves_).subspan(index + 1, std::min(kBlocksAhead, leaves_.size() - index - 1));
    lastBlock_ = db_->ReadBlock(leaves_[index], following);
    lastIndex_ = index;
    return lastBlock_;
}

Bytes DataTree::ReadAll(uint64_t limit) const {
    // The limit is checked against the total from Collect before any block is read.
    if (size_ > limit) {
        throw Error(fmt::format("value of {} bytes exceeds the limit of {} bytes", size_, limit));
    }
    Bytes out;
    out.reserve(size_);
    for (size_t i = 0; i < leaves_.size(); ++i) {
        auto b = Block(i);
        out.insert(out.end(), b->begin(), b->end());
    }
    return out;
}

namespace {

// Read returns fewer bytes than asked only at the end of the value. Seek accepts any position, and
// a position at or past Size reads 0 bytes.
class DataTreeStream : public ByteStream {
  public:
    // The stream works on its own copy of the tree, so its cached last block is separate from the
    // caller's. The copy keeps a pointer to the NodeDatabase, which must outlive the stream.
    DataTreeStream(DataTree tree) : tree_(std::move(tree)) {}
    uint64_t Size() const override { return tree_.Size(); }
    uint64_t Tell() const override { return position_; }
    void Seek(uint64_t position) override { position_ = position; }

    size_t Read(uint8_t* out, size_t size) override {
        size_t done = 0;
        while (done < size && position_ < tree_.Size()) {
            Locate();
            auto block = tree_.Block(blockIndex_);
            uint64_t within = position_ - blockStart_;
            if (within >= block->size()) {
                throw Error("data tree stream: block sizes changed while reading");
            }
            // For example, a 4096-byte block read from 100 bytes in, with 8000 bytes wanted,
            // copies 3996 bytes now and the rest from later blocks.
            size_t n = std::min<uint64_t>(size - done, block->size() - within);
            std::copy_n(block->data() + within, n, out + done);
            done += n;
            position_ += n;
        }
        return done;
    }

  private:
    // Moves the block cursor to the block holding position_, a block at a time: readers go forward
    // or step back a little (an encoder that re-reads the start of a line), and a step back must not
    // cost a walk from the first block, which made reading a large attachment quadratic.
    void Locate() {
        // Stepping back subtracts each earlier block's size until blockStart_ is at or before
        // position_.
        while (position_ < blockStart_) {
            --blockIndex_;
            blockStart_ -= tree_.Block(blockIndex_)->size();
        }
        // Then it steps forward; Read calls this only with position_ below Size, which keeps
        // blockIndex_ within the leaves.
        for (;;) {
            uint64_t size = tree_.Block(blockIndex_)->size();
            if (position_ < blockStart_ + size) {
                return;
            }
            blockStart_ += size;
            ++blockIndex_;
        }
    }

    DataTree tree_;
    uint64_t position_ = 0;
    size_t blockIndex_ = 0;
    // The offset within the value of the first byte of block blockIndex_.
    uint64_t blockStart_ = 0;
};

}  // namespace

std::unique_ptr<ByteStream> DataTree::OpenStream() const {
    // The stream receives a copy of this tree, leaving this tree's block cursor untouched.
    return std::make_unique<DataTreeStream>(*this);
}

}  // namespace pst
