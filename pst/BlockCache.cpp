/*
 * Holds entries in a linear-probing table keyed by block id, with arrivals_ as the eviction queue.
 * Insert adds a new key to both. DropUntilWithin walks the queue, and Erase removes a dropped key
 * by shifting later entries back, so each held key is queued once and stays reachable from its
 * home slot.
 */
#include "pst/BlockCache.h"

#include <algorithm>
#include <utility>

namespace pst {

size_t BlockCache::Home(uint64_t key) const {
    // Block ids step by four: a multiplicative hash spreads them over the table.
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
}

size_t BlockCache::Probe(uint64_t key) const {
    const size_t mask = slots_.size() - 1;
    size_t i = Home(key);
    while (slots_[i].data && slots_[i].key != key) {
        i = (i + 1) & mask;
    }
    return i;
}

BlockCache::Slot* BlockCache::Use(uint64_t key) {
    // Before the first Insert the table is empty, and Probe would index into it.
    if (count_ == 0) {
        return nullptr;
    }
    Slot& slot = slots_[Probe(key)];
    if (!slot.data) {
        return nullptr;
    }
    slot.used = true;
    return &slot;
}

std::shared_ptr<const BlockData> BlockCache::Find(uint64_t key) {
    const Slot* slot = Use(key);
    return slot ? slot->data : nullptr;
}

void BlockCache::Insert(uint64_t key, std::shared_ptr<const BlockData> data) {
    // Keeps the table at most half full so that Probe always meets a free slot: with 64 slots, the
    // 33rd entry doubles the table.
    if ((count_ + 1) * 2 > slots_.size()) {
        Grow();
    }
    Slot& slot = slots_[Probe(key)];
    if (slot.data) {
        size_ -= slot.data->capacity();
    } else {
        ++count_;
        arrivals_.push_back(key);
    }
    size_ += data->capacity();
    slot = {key, false, std::move(data)};
    if (size_ > capacity_) {
        DropUntilWithin(key);
    }
}

void BlockCache::Grow() {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<size_t>(64, slots_.size() * 2)));
    for (Slot& slot : old) {
        if (slot.data) {
            slots_[Probe(slot.key)] = std::move(slot);
        }
    }
}

// Linear probing without tombstones: the entries after the freed slot that would no longer be
// found from their home slot move back into it.
void BlockCache::Erase(size_t freed) {
    const size_t mask = slots_.size() - 1;
    for (size_t next = (freed + 1) & mask; slots_[next].data; next = (next + 1) & mask) {
        const size_t home = Home(slots_[next].key);
        // An entry stays where it is if its home lies cyclically in (freed, next]: with 8 slots,
        // freed 6 and next 1, an entry with home 7 stays and one with home 5 moves to slot 6.
        const bool reachable =
            freed <= next ? (freed < home && home <= next) : (freed < home || home <= next);
        if (!reachable) {
            slots_[freed] = std::move(slots_[next]);
            freed = next;
        }
    }
    slots_[freed] = {};
}

void BlockCache::DropUntilWithin(uint64_t newest) {
    // Stops at one entry, so the newest stays even when it alone exceeds the capacity. A used or
    // newest entry has its mark cleared and goes to the back of the queue.
    while (size_ > capacity_ && count_ > 1) {
        const uint64_t key = arrivals_.front();
        arrivals_.pop_front();
        const size_t i = Probe(key);
        if (slots_[i].used || key == newest) {
            slots_[i].used = false;
            arrivals_.push_back(key);
            continue;
        }
        size_ -= slots_[i].data->capacity();
        --count_;
        Erase(i);
    }
}

}  // namespace pst
