#pragma once
// The choice of a body's Content-Transfer-Encoding.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mimepp {

enum class BodyEncoding : int {
    SevenBit = 0,
    QuotedPrintable = 1,
    Base64 = 2,
};

// 7bit for printable ASCII with CR/LF and lines of at most 76 bytes (the line-break byte counts
// as the first of the next line); base64 as soon as more than 17 % of the bytes (rounded) are
// unsafe (controls, tab, DEL, 0x80-0xFF), or at the first unsafe byte of a PDF document;
// quoted-printable otherwise.
BodyEncoding ChooseTransferEncoding(const char* bytes, size_t length);

// The choice for a file, whose bytes must come back unchanged even from a server that rewrites line
// ends: base64 when the data has a bare CR or LF, or a NUL byte (it is no text); otherwise as
// ChooseTransferEncoding, whose 7bit and quoted-printable forms keep CR LF text exact.
BodyEncoding ChooseFileTransferEncoding(const char* bytes, size_t length);

// The same choices made from bytes that arrive in pieces (a large attachment read from the store a
// piece at a time): feed every piece in order, then ask Result(). The answer is the one the two
// functions above give for the whole.
class EncodingScan {
  public:
    enum class Kind { Text, File };
    EncodingScan(Kind kind, uint64_t totalLength);
    // Takes the next piece; false once the answer is base64 whatever follows, so the rest need not
    // be fed.
    bool Feed(std::string_view piece);
    BodyEncoding Result() const;

  private:
    bool HasNoBareLineBreak(std::string_view piece);
    bool IsBase64() const;

    Kind kind_;
    uint64_t threshold_;
    char start_[4] = {};
    size_t started_ = 0;  // bytes of start_ known
    uint64_t unsafe_ = 0;
    size_t column_ = 0;  // the line break itself counts as the first character of the next line
    bool longLine_ = false;
    bool pendingCr_ = false;
    bool noText_ = false;
};

}  // namespace mimepp
