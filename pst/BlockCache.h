#pragma once
// A cache of decoded blocks and B-tree pages, bounded by the bytes its buffers take up, so that
// memory stays flat however large the file is. Every block read passes through it, so it is built
// for lookups: one flat open-addressing table, where a lookup only stamps its entry. When full, the
// least recently used quarter of the entries is dropped at once. Not thread-safe: one cache per
// open file.

#include <cstdint>
#include <memory>
#include <vector>

#include "pst/BlockBuffers.h"
#include "pst/Bytes.h"

namespace pst {

class BlockCache {
  public:
    explicit BlockCache(size_t capacityBytes) : capacity_(capacityBytes) {}

    std::shared_ptr<const BlockData> Find(uint64_t key);
    void Insert(uint64_t key, std::shared_ptr<const BlockData> data);
    size_t SizeBytes() const { return size_; }

  private:
    struct Slot {
        uint64_t key = 0;
        uint64_t lastUse = 0;
        std::shared_ptr<const BlockData> data;  // empty: a free slot
    };
    size_t Probe(uint64_t key) const;  // the key's slot, or the free slot where it belongs
    void Rebuild(size_t slotCount, uint64_t keepFrom);
    void EvictLeastRecent();

    size_t capacity_;
    size_t size_ = 0;
    size_t count_ = 0;
    uint64_t clock_ = 0;
    std::vector<Slot> slots_;  // a power of two in size, at most half full
    std::vector<Slot> spare_;  // all free: the next table of a rebuild, kept to spare its allocation
};

}  // namespace pst
