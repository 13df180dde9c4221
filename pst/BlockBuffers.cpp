#include "pst/BlockBuffers.h"

#include <algorithm>
#include <bit>
#include <new>

namespace pst {

size_t BlockBuffers::ClassOf(size_t size) {
    return std::max<size_t>(kSmallestClass, std::bit_width(size - 1));
}

std::shared_ptr<Bytes> BlockBuffers::Take(size_t size) {
    if (size == 0 || size > (size_t{1} << kLargestClass)) {
        return std::make_shared<Bytes>(size);
    }
    const size_t k = ClassOf(size);
    std::shared_ptr<BlockBuffers> self = shared_from_this();
    std::unique_ptr<Bytes> buffer;
    {
        std::lock_guard lock(mutex_);
        if (!free_[k].empty()) {
            buffer = std::move(free_[k].back());
            free_[k].pop_back();
            freeBytes_ -= buffer->capacity();
        }
    }
    if (!buffer) {
        buffer = std::make_unique<Bytes>();
        buffer->reserve(size_t{1} << k);
    }
    // A recycled buffer keeps its old size: only what lies beyond it is filled.
    buffer->resize(size);
    // Should making the owner fail, it calls the deleter itself: the buffer comes back here.
    return std::shared_ptr<Bytes>(buffer.release(),
                                  [pool = std::move(self)](Bytes* b) { pool->GiveBack(b); });
}

void BlockBuffers::GiveBack(Bytes* buffer) {
    std::unique_ptr<Bytes> owned(buffer);
    const size_t capacity = owned->capacity();
    if (!std::has_single_bit(capacity) || capacity < (size_t{1} << kSmallestClass) ||
        capacity > (size_t{1} << kLargestClass)) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (freeBytes_ + capacity <= spareBytes_) {
        try {
            free_[ClassOf(capacity)].push_back(std::move(owned));
            freeBytes_ += capacity;
        } catch (const std::bad_alloc&) {
            // Called as a deleter, where nothing may throw: the buffer is freed instead.
        }
    }
}

}  // namespace pst
