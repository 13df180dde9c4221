#pragma once
// One converted item's MIME text, written out for its upload: in memory up to kStagedInMemoryUpTo
// bytes, where a file per item would cost more system calls than converting a small message, and
// in an anonymous StagingFile above, so that a large message is never held whole.

#include <cstdint>
#include <memory>
#include <string>

#include "base/ByteSource.h"

namespace Tarvik::Import {

class IMimeText;

inline constexpr uint64_t kStagedInMemoryUpTo = 1024 * 1024;

class StagedMime {
  public:
    virtual ~StagedMime() = default;

    // Writes `mime`. Nothing when no staging file could be made or a write to it failed; throws
    // what IMimeText::WriteTo throws for a part that cannot be read.
    static std::unique_ptr<StagedMime> Write(const IMimeText& mime);

    // The text as the upload reads it.
    virtual const tvk::ByteSource& Bytes() const = 0;
    uint64_t Written() const { return written_; }
    // The Message-ID in the text's header section; empty when it has none.
    std::string MessageId() const;

  protected:
    explicit StagedMime(uint64_t written) : written_(written) {}

  private:
    uint64_t written_;
};

}  // namespace Tarvik::Import
