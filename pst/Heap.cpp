/*
 * Reads a node's heap, the B-tree-on-heap built inside it, and values addressed by HNIDs. Heap
 * opens the node's data tree and checks the first block's header. Item turns a HID into a span
 * inside one block and carries the block's pointer, so the span stays valid. BTreeOnHeap reads its
 * header from one heap item and looks up or walks records, and each tree node is another heap
 * item. HnidSize, ReadHnid and OpenHnid choose between a heap item and a subnode's data by the low
 * five bits of the HNID.
 */
#include "pst/Heap.h"

#include <unordered_set>

#include <fmt/format.h>

namespace pst {

Heap::Heap(NodeDatabase& db, uint64_t bidData) : data_(db, bidData) {
    if (data_.BlockCount() == 0) {
        throw Error("the node has no data where a heap was expected");
    }
    auto first = data_.Block(0);
    ByteSpan d(*first);
    // Byte 2 of the first block must be the heap signature. Bytes 3 and 4..7 hold the client
    // signature and the user root HID.
    if (U8(d, 2, "heap header") != 0xEC) {
        throw Error(fmt::format("not a heap: signature 0x{:02x} instead of 0xec", d[2]));
    }
    clientSignature_ = d[3];
    userRoot_ = U32(d, 4);
}

HeapItem Heap::Item(uint32_t hid) const {
    if (hid == 0) {
        return {};
    }
    // A HID has its low five bits clear. Bits 5..15 are the 1-based allocation index and bits 16
    // and up the block index. E.g. 0x20 is allocation 1 in block 0, and 0x10040 is allocation 2 in
    // block 1.
    if ((hid & 0x1F) != 0) {
        throw Error(fmt::format("0x{:x} is not a heap id", hid));
    }
    const size_t index = (hid >> 5) & 0x7FF;
    const size_t blockIndex = hid >> 16;
    if (index == 0 || blockIndex >= data_.BlockCount()) {
        throw Error(
            fmt::format("heap id 0x{:x} points outside the heap's {} pages", hid, data_.BlockCount()));
    }
    auto block = data_.Block(blockIndex);
    ByteSpan d(*block);
    // Each block starts with the offset of its page map. The map holds the allocation count and,
    // from 4 bytes in, a table of 16-bit offsets where entries i-1 and i bound allocation i.
    const size_t map = U16(d, 0, "heap page header");
    const size_t count = U16(d, map, "heap page map");
    if (index > count) {
        throw Error(fmt::format("heap id 0x{:x}: page {} has only {} allocations", hid, blockIndex, count));
    }
    const size_t begin = U16(d, map + 4 + (index - 1) * 2, "heap page map");
    const size_t end = U16(d, map + 4 + index * 2, "heap page map");
    // An allocation must end at or before the page map; begin equal to end gives an empty item.
    if (begin > end || end > map) {
        throw Error(fmt::format("heap id 0x{:x}: allocation {}..{} is not inside page {}", hid, begin, end,
                                blockIndex));
    }
    return {block, d.subspan(begin, end - begin)};
}

BTreeOnHeap::BTreeOnHeap(const Heap& heap, uint32_t headerHid) : heap_(heap) {
    HeapItem header = heap.Item(headerHid);
    if (header.bytes.size() < 8 || header.bytes[0] != Heap::kBTreeOnHeap) {
        throw Error(fmt::format("heap id 0x{:x} is not a B-tree-on-heap header", headerHid));
    }
    keySize_ = header.bytes[1];
    dataSize_ = header.bytes[2];
    levels_ = header.bytes[3];
    root_ = U32(header.bytes, 4);
    // Keys wider than 8 bytes would not fit the uint64_t key. The level cap bounds the recursion
    // in Walk and the descent in Find.
    if (keySize_ == 0 || keySize_ > 8 || levels_ > 8) {
        throw Error(fmt::format("B-tree-on-heap with {}-byte keys and {} levels is not supported", keySize_,
                                levels_));
    }
}

uint64_t BTreeOnHeap::Key(ByteSpan record) const {
    uint64_t key = 0;
    // The loop reads from the last key byte down, so a 2-byte key stored as 34 12 becomes 0x1234.
    for (size_t i = keySize_; i-- > 0;) {
        key = (key << 8) | record[i];
    }
    return key;
}

void BTreeOnHeap::ForEach(const std::function<void(uint64_t, ByteSpan)>& visit) const {
    if (root_ != 0) {
        std::unordered_set<uint32_t> seen;
        Walk(root_, levels_, seen, visit);
    }
}

void BTreeOnHeap::Walk(uint32_t hid, int level, std::unordered_set<uint32_t>& seen,
                       const std::function<void(uint64_t, ByteSpan)>& visit) const {
    // A node reached twice would make the walk repeat (or explode) on a crafted heap. A tree of one
    // level is its root alone: most are, and they need no set.
    if (levels_ > 0 && !seen.insert(hid).second) {
        throw Error(fmt::format("B-tree-on-heap node 0x{:x} is referenced twice", hid));
    }
    HeapItem item = heap_.Item(hid);
    // Leaf records are key plus data, and index records are key plus a 4-byte child HID. E.g. with
    // keySize 2 and dataSize 6, leaves hold 8-byte records and index nodes 6-byte ones.
    const size_t recordSize = keySize_ + (level == 0 ? dataSize_ : 4);
    if (item.bytes.size() % recordSize != 0) {
        throw Error(
            fmt::format("B-tree-on-heap node 0x{:x}: {} bytes is not a whole number of {}-byte records", hid,
                        item.bytes.size(), recordSize));
    }
    for (size_t off = 0; off < item.bytes.size(); off += recordSize) {
        ByteSpan record = item.bytes.subspan(off, recordSize);
        if (level == 0) {
            visit(Key(record), record.subspan(keySize_));
        } else {
            Walk(U32(record, keySize_), level - 1, seen, visit);
        }
    }
}

std::optional<Bytes> BTreeOnHeap::Find(uint64_t key) const {
    uint32_t hid = root_;
    // Descends one level per pass, following the last record whose key is not above the target. If
    // the first key is already larger, next stays 0, hid becomes 0 and the loop ends with no
    // match.
    for (int level = levels_; hid != 0; --level) {
        HeapItem item = heap_.Item(hid);
        const size_t recordSize = keySize_ + (level == 0 ? dataSize_ : 4);
        if (item.bytes.size() % recordSize != 0) {
            throw Error(fmt::format("B-tree-on-heap node 0x{:x} has a partial record", hid));
        }
        uint32_t next = 0;
        for (size_t off = 0; off < item.bytes.size(); off += recordSize) {
            ByteSpan record = item.bytes.subspan(off, recordSize);
            uint64_t k = Key(record);
            if (level == 0) {
                if (k == key) {
                    // Returns a copy of the data bytes after the key, so the result does not
                    // depend on the heap block.
                    return Bytes(record.begin() + keySize_, record.end());
                }
            } else if (k <= key) {
                next = U32(record, keySize_);
            } else {
                break;
            }
        }
        if (level == 0) {
            return std::nullopt;
        }
        hid = next;
    }
    return std::nullopt;
}

}  // namespace pst

namespace pst {
namespace {

bool IsHid(uint32_t hnid) {
    return (hnid & 0x1F) == 0;
}

// The NID is looked up in the subnode tree rooted at bidSub, and a missing entry is reported with
// that NID.
DataTree SubnodeData(NodeDatabase& db, uint64_t bidSub, uint32_t nid) {
    auto node = db.FindSubnode(bidSub, nid);
    if (!node) {
        throw Error(fmt::format("value subnode 0x{:x} is missing", nid));
    }
    return db.OpenData(node->bidData);
}

}  // namespace

uint64_t HnidSize(NodeDatabase& db, const Heap& heap, uint64_t bidSub, uint32_t hnid) {
    // An HNID with its low five bits clear is a heap id; any other value is taken as a subnode
    // NID.
    return IsHid(hnid) ? heap.Item(hnid).bytes.size() : SubnodeData(db, bidSub, hnid).Size();
}

// Heap items are copied whole without checking limit; only subnode data goes through ReadAll with
// the limit.
Bytes ReadHnid(NodeDatabase& db, const Heap& heap, uint64_t bidSub, uint32_t hnid, uint64_t limit) {
    if (IsHid(hnid)) {
        HeapItem item = heap.Item(hnid);
        return Bytes(item.bytes.begin(), item.bytes.end());
    }
    return SubnodeData(db, bidSub, hnid).ReadAll(limit);
}

std::unique_ptr<ByteStream> OpenHnid(NodeDatabase& db, const Heap& heap, uint64_t bidSub, uint32_t hnid) {
    if (IsHid(hnid)) {
        HeapItem item = heap.Item(hnid);
        // The item bytes are copied into the MemoryStream, so the stream does not hold the heap
        // block.
        return std::make_unique<MemoryStream>(Bytes(item.bytes.begin(), item.bytes.end()));
    }
    return SubnodeData(db, bidSub, hnid).OpenStream();
}

}  // namespace pst
