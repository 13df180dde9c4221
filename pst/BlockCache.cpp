#include "pst/BlockCache.h"

#include <algorithm>

namespace pst {

size_t BlockCache::Probe(uint64_t key) const {
    const size_t mask = slots_.size() - 1;
    // Block ids step by four: a multiplicative hash spreads them over the table.
    size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (slots_[i].data && slots_[i].key != key) {
        i = (i + 1) & mask;
    }
    return i;
}

std::shared_ptr<const BlockData> BlockCache::Find(uint64_t key) {
    if (count_ == 0) {
        return nullptr;
    }
    Slot& slot = slots_[Probe(key)];
    if (!slot.data) {
        return nullptr;
    }
    slot.lastUse = ++clock_;
    return slot.data;
}

void BlockCache::Insert(uint64_t key, std::shared_ptr<const BlockData> data) {
    if ((count_ + 1) * 2 > slots_.size()) {
        Rebuild(std::max<size_t>(64, slots_.size() * 2), 0);
    }
    Slot& slot = slots_[Probe(key)];
    if (slot.data) {
        size_ -= slot.data->capacity();
    } else {
        ++count_;
    }
    size_ += data->capacity();
    slot = {key, ++clock_, std::move(data)};
    if (size_ > capacity_) {
        EvictLeastRecent();
    }
}

// Keeps the entries used at or after `keepFrom`, in a table of `slotCount` slots.
void BlockCache::Rebuild(size_t slotCount, uint64_t keepFrom) {
    spare_.resize(slotCount);
    spare_.swap(slots_);
    count_ = 0;
    size_ = 0;
    for (Slot& slot : spare_) {
        if (slot.data && slot.lastUse >= keepFrom) {
            size_ += slot.data->capacity();
            ++count_;
            slots_[Probe(slot.key)] = std::move(slot);
        }
        slot = {};
    }
}

void BlockCache::EvictLeastRecent() {
    std::vector<uint64_t> uses;
    while (size_ > capacity_ && count_ > 1) {
        uses.clear();
        for (const Slot& slot : slots_) {
            if (slot.data) {
                uses.push_back(slot.lastUse);
            }
        }
        // The least recently used quarter goes; the newest entry always stays, whatever its size:
        // its caller is about to use it.
        const auto cut = uses.begin() + static_cast<ptrdiff_t>(std::max<size_t>(1, uses.size() / 4));
        std::nth_element(uses.begin(), cut, uses.end());
        Rebuild(slots_.size(), *cut);
    }
}

}  // namespace pst
