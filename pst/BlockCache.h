#pragma once
// A cache of decoded blocks and B-tree pages, bounded by the bytes its buffers take up, so that
// memory stays flat however large the file is. Every block read passes through it, so it is built
// for lookups: one flat open-addressing table, where a lookup only marks its entry as used. When
// full, it drops entries in the order they came in, but gives one that was used since its last turn
// another round (second chance): close to least recently used, at a constant cost per entry instead
// of a sweep of the whole table. Not thread-safe: one cache per open file.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "pst/BlockBuffers.h"
#include "pst/Bytes.h"

namespace pst {

class BlockCache {
  public:
    explicit BlockCache(size_t capacityBytes) : capacity_(capacityBytes) {}

    std::shared_ptr<const BlockData> Find(uint64_t key);
    // Whether `key` is held, as a use of it, without handing out a reference: for the callers that
    // only skip what is held.
    bool Holds(uint64_t key) { return Use(key) != nullptr; }
    // Replaces what `key` held. The entry inserted last is never dropped to make room, whatever its
    // size: its caller is about to use it.
    void Insert(uint64_t key, std::shared_ptr<const BlockData> data);
    size_t SizeBytes() const { return size_; }

  private:
    struct Slot {
        uint64_t key = 0;
        bool used = false;                      // found since it came in, or since its last turn
        std::shared_ptr<const BlockData> data;  // empty: a free slot
    };
    size_t Home(uint64_t key) const;
    size_t Probe(uint64_t key) const;  // the key's slot, or the free slot where it belongs
    Slot* Use(uint64_t key);           // marks the key's entry as used; null when not held
    void Grow();
    void Erase(size_t slot);
    void DropUntilWithin(uint64_t newest);

    size_t capacity_;
    size_t size_ = 0;
    size_t count_ = 0;
    std::vector<Slot> slots_;        // a power of two in size, at most half full
    std::deque<uint64_t> arrivals_;  // the keys held, oldest turn first
};

}  // namespace pst
