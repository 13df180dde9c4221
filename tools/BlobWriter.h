#pragma once
// Writes the little-endian fields of a binary property value front to back: the recurrence blobs
// and zone records pstgen encodes, and the damaged blobs tests build field by field.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Utf8.h"

namespace pstgen {

class BlobWriter {
  public:
    BlobWriter& U16(uint32_t v) {
        bytes_ += static_cast<char>(v & 0xFF);
        bytes_ += static_cast<char>(v >> 8 & 0xFF);
        return *this;
    }
    BlobWriter& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    BlobWriter& Raw(std::string_view b) {
        bytes_ += b;
        return *this;
    }
    // 8-bit text as an ExceptionInfo holds it: the length with the terminator, without it, the bytes.
    BlobWriter& Ansi(std::string_view text) { return U16(text.size() + 1).U16(text.size()).Raw(text); }
    // UTF-16LE text after its length in characters (no terminator).
    BlobWriter& Wide(std::string_view utf8) {
        std::string utf16 = Utf8::ToUtf16LE(utf8);
        return U16(utf16.size() / 2).Raw(utf16);
    }
    const std::string& Bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

}  // namespace pstgen
