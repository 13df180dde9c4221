#include "pst/BlockBuffers.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <new>

namespace pst {

BlockData::BlockData(size_t size) : bytes_(new uint8_t[size]), size_(size), capacity_(size) {}

BlockData::~BlockData() {
    if (pool_) {
        pool_->GiveBack(bytes_, capacity_);
    } else {
        delete[] bytes_;
    }
}

void BlockData::Shrink(size_t size) {
    size_ = std::min(size_, size);
}

BlockBuffers::~BlockBuffers() {
    for (std::span<uint8_t> slab : slabs_) {
        ::munmap(slab.data(), slab.size());
    }
}

size_t BlockBuffers::ClassOf(size_t size) {
    return std::max<size_t>(kSmallestClass, std::bit_width(size - 1));
}

std::shared_ptr<BlockData> BlockBuffers::Take(size_t size) {
    if (size == 0 || size > (size_t{1} << kLargestClass)) {
        return std::make_shared<BlockData>(size);
    }
    const size_t k = ClassOf(size);
    uint8_t* bytes = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (free_[k].empty()) {
            // Room for every buffer of the class to come back: giving back then never allocates.
            if (free_[k].capacity() < ++cut_[k]) {
                free_[k].reserve(2 * cut_[k]);
            }
            bytes = Cut(size_t{1} << k);
        } else {
            bytes = free_[k].back();
            free_[k].pop_back();
        }
    }
    try {
        return std::make_shared<BlockData>(shared_from_this(), bytes, size, size_t{1} << k);
    } catch (...) {
        GiveBack(bytes, size_t{1} << k);
        throw;
    }
}

// A new buffer from the newest slab, or from a new one. The rest of a slab too small for it is
// left unused: capacities are powers of two, so it is less than the largest class, and for most
// files (blocks of at most 8 KiB) under 1 % of the slab.
uint8_t* BlockBuffers::Cut(size_t capacity) {
    if (slabLeft_ < capacity) {
        slabs_.reserve(slabs_.size() + 1);
        // Resident at once: one call instead of a page fault for every 4 KiB.
        void* slab = ::mmap(nullptr, kSlabBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (slab == MAP_FAILED) {
            throw std::bad_alloc();
        }
        slabs_.emplace_back(static_cast<uint8_t*>(slab), kSlabBytes);
        slabNext_ = static_cast<uint8_t*>(slab);
        slabLeft_ = kSlabBytes;
    }
    uint8_t* bytes = slabNext_;
    slabNext_ += capacity;
    slabLeft_ -= capacity;
    return bytes;
}

void BlockBuffers::GiveBack(uint8_t* bytes, size_t capacity) {
    std::lock_guard lock(mutex_);
    free_[ClassOf(capacity)].push_back(bytes);  // within the room reserved when it was cut
}

}  // namespace pst
