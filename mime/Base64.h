#pragma once
// Base64 (RFC 2045): the standard alphabet with "=" padding.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/ByteSource.h"
#include "mime/String.h"

namespace mimepp {

inline constexpr size_t kBase64LineBytes = 54;  // input bytes of one full line
inline constexpr size_t kBase64LineText = 74;   // its 72 characters and CR LF

// All bytes encoded, a CR LF after every 72 characters (54 input bytes) and after a shorter last
// line; empty input gives empty output.
String Base64Encode(std::string_view bytes);

// The length of Base64Encode's output for `bytes` input bytes.
uint64_t Base64EncodedSize(uint64_t bytes);

// Encodes `length` input bytes that start a line as Base64Encode does (CR LF after every line and
// after a shorter last one) into `out`, which has room for Base64EncodedSize(length); returns the
// end of the output.
char* Base64EncodeLines(const char* in, size_t length, char* out);

// The text Base64Encode would give for the bytes of `raw`, read and encoded only as it is asked
// for: any range of it can be read without encoding what comes before.
class Base64Source : public tvk::ByteSource {
  public:
    explicit Base64Source(std::shared_ptr<const tvk::ByteSource> raw) : raw_(std::move(raw)) {}
    uint64_t Size() const override { return Base64EncodedSize(raw_->Size()); }
    size_t ReadAt(uint64_t offset, char* buffer, size_t size) const override;

  private:
    std::shared_ptr<const tvk::ByteSource> raw_;
};

// One line without line breaks (encoded words).
std::string Base64EncodeLine(std::string_view bytes);

// Decodes alphabet characters and ignores every other byte (line breaks, white space, stray
// characters). "=" ends a group: a group of two or three characters still gives its one or two
// bytes, so unpadded text and concatenated encodings decode fully; a lone sixth-bit remnant is
// dropped.
String Base64Decode(std::string_view text);

}  // namespace mimepp
