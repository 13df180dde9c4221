#pragma once
// Recycled buffers for the blocks and pages read from a file. A mailbox is read as hundreds of
// thousands of blocks of a few KiB; allocating, zeroing and freeing a buffer for each cost more
// than reading it. Buffers come in power-of-two capacities, so a recycled one is at most twice the
// size asked for, and the free ones kept are bounded in bytes. Thread-safe: the last owner of a
// block may let it go on any thread, and buffers may outlive the file they were read from.

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "pst/Bytes.h"

namespace pst {

class BlockBuffers : public std::enable_shared_from_this<BlockBuffers> {
  public:
    // Made with std::make_shared only: each buffer handed out keeps its pool alive.
    explicit BlockBuffers(size_t spareBytes) : spareBytes_(spareBytes) {}

    // A buffer of `size` bytes with unspecified content. When its last owner lets go, it comes back
    // here to be handed out again, or is freed when enough are kept.
    std::shared_ptr<Bytes> Take(size_t size);

  private:
    static constexpr size_t kSmallestClass = 6;  // 64 bytes
    static constexpr size_t kLargestClass = 16;  // 64 KiB: the largest block of any format
    static size_t ClassOf(size_t size);
    void GiveBack(Bytes* buffer);

    std::mutex mutex_;
    std::array<std::vector<std::unique_ptr<Bytes>>, kLargestClass + 1> free_;
    size_t spareBytes_;
    size_t freeBytes_ = 0;
};

}  // namespace pst
