#pragma once
// The memory of the blocks and B-tree pages read from a file. A mailbox is read as hundreds of
// thousands of blocks of a few KiB; allocating, zeroing, faulting in and freeing a buffer for each
// cost more than reading it. So buffers are cut from slabs of 1 MiB made resident in one call, come
// in power-of-two capacities (at most twice the size asked for), and go back to their pool when the
// last owner of their block lets go, to be handed out again.
//
// Slabs are kept until the pool and every block from it are gone: the pool holds about the most
// that was in use at once, which the block cache bounds. Thread-safe: the last owner of a block may
// let it go on any thread, and blocks may outlive the file they were read from.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace pst {

class BlockBuffers;

// The bytes of one block or page.
class BlockData {
  public:
    explicit BlockData(size_t size);  // memory of its own, outside any pool
    BlockData(std::shared_ptr<BlockBuffers> pool, uint8_t* bytes, size_t size, size_t capacity)
        : pool_(std::move(pool)), bytes_(bytes), size_(size), capacity_(capacity) {}
    ~BlockData();
    BlockData(const BlockData&) = delete;
    BlockData& operator=(const BlockData&) = delete;

    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    uint8_t* begin() { return bytes_; }
    uint8_t* end() { return bytes_ + size_; }
    const uint8_t* begin() const { return bytes_; }
    const uint8_t* end() const { return bytes_ + size_; }
    uint8_t operator[](size_t i) const { return bytes_[i]; }
    void Shrink(size_t size);  // to `size` bytes, no more than it has

  private:
    std::shared_ptr<BlockBuffers> pool_;  // empty: the memory is its own
    uint8_t* bytes_;
    size_t size_;
    size_t capacity_;
};

class BlockBuffers : public std::enable_shared_from_this<BlockBuffers> {
  public:
    BlockBuffers() = default;  // made with std::make_shared only: each block keeps its pool alive
    ~BlockBuffers();
    BlockBuffers(const BlockBuffers&) = delete;
    BlockBuffers& operator=(const BlockBuffers&) = delete;

    // A block of `size` bytes with unspecified content.
    std::shared_ptr<BlockData> Take(size_t size);

  private:
    friend class BlockData;
    static constexpr size_t kSmallestClass = 6;  // 64 bytes
    static constexpr size_t kLargestClass = 16;  // 64 KiB: the largest block of any format
    static constexpr size_t kSlabBytes = 1 << 20;
    static size_t ClassOf(size_t size);
    uint8_t* Cut(size_t capacity);
    void GiveBack(uint8_t* bytes, size_t capacity);

    std::mutex mutex_;
    std::array<std::vector<uint8_t*>, kLargestClass + 1> free_;
    std::array<size_t, kLargestClass + 1> cut_{};  // buffers of each class ever cut
    std::vector<std::span<uint8_t>> slabs_;
    uint8_t* slabNext_ = nullptr;  // the unused rest of the newest slab
    size_t slabLeft_ = 0;
};

}  // namespace pst
