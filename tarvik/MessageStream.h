#pragma once
// An open file as the bytes of a message to upload: the staging file a converted message was
// written to is read in pieces, so that a large message is never held in memory, let alone twice.

#include "base/ByteSource.h"

namespace Tarvik::Mail {

// The descriptor is not owned; its file position is not used. Read errors throw std::system_error.
class FileMessageStream : public tvk::ByteSource {
  public:
    explicit FileMessageStream(int fd) : fd_(fd) {}
    uint64_t Size() const override;
    size_t ReadAt(uint64_t offset, char* buffer, size_t size) const override;

  private:
    int fd_;
};

}  // namespace Tarvik::Mail
