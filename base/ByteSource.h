#pragma once
// Bytes read in pieces from wherever they are (a file, a PST stream, memory): how a large message
// or attachment travels from the store through the MIME text to the upload without being held
// whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tvk {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Copies up to `size` bytes from `offset` into `buffer` and returns the count; fewer than asked
    // only at the end (0 at or past it). Throws (a tvk::Error or std::system_error) when the bytes
    // cannot be read. Safe to call from one thread at a time.
    virtual size_t ReadAt(uint64_t offset, char* buffer, size_t size) const = 0;
};

// Fills `buffer` with `size` bytes from `offset`, reading as often as it takes. Throws a tvk::Error
// (kind Source) when the source ends first: it has fewer bytes than it said.
void ReadExactly(const ByteSource& source, uint64_t offset, char* buffer, size_t size);

// Bytes already in memory (a contact picture, a small attachment, a test message). Not owned.
class MemorySource : public ByteSource {
  public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    size_t ReadAt(uint64_t offset, char* buffer, size_t size) const override {
        return offset >= bytes_.size() ? 0 : bytes_.copy(buffer, size, static_cast<size_t>(offset));
    }

  private:
    std::string_view bytes_;
};

// Bytes in memory that the source owns (a value read whole from the store).
class StringSource : public ByteSource {
  public:
    explicit StringSource(std::string bytes) : bytes_(std::move(bytes)), view_(bytes_) {}
    uint64_t Size() const override { return view_.Size(); }
    size_t ReadAt(uint64_t offset, char* buffer, size_t size) const override {
        return view_.ReadAt(offset, buffer, size);
    }

  private:
    std::string bytes_;
    MemorySource view_;
};

// Bytes [offset, offset + length) of another source (the file inside a wrapping).
class ByteRange : public ByteSource {
  public:
    ByteRange(std::shared_ptr<const ByteSource> whole, uint64_t offset, uint64_t length)
        : whole_(std::move(whole)), offset_(offset), length_(length) {}
    uint64_t Size() const override { return length_; }
    size_t ReadAt(uint64_t offset, char* buffer, size_t size) const override;

  private:
    std::shared_ptr<const ByteSource> whole_;
    uint64_t offset_;
    uint64_t length_;
};

// All the bytes of `source` from `offset` on.
std::string ReadAll(const ByteSource& source, uint64_t offset = 0);

}  // namespace tvk
