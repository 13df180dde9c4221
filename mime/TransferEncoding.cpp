/*
 * Chooses 7bit, quoted-printable or base64 for a body in one pass over its bytes, which may arrive
 * in pieces. Each byte is looked up in kKinds to count unsafe bytes and track the column for long
 * lines, while files also get a check for bare CR, LF or NUL. Feed may stop early once base64 is
 * certain, and Result turns the counts into the answer.
 */
#include "mime/TransferEncoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace mimepp {
namespace {

constexpr size_t kMaxSevenBitLine = 76;
// Unsafe-byte counts are compared with the threshold once per block: the loop over the bytes then
// has no data-dependent branch, which matters on binary attachments.
constexpr size_t kBlock = 4096;

constexpr uint8_t kUnsafe = 1;
constexpr uint8_t kLineBreak = 2;

// CR and LF are line breaks, other bytes below 0x20 and those from 0x7F up are unsafe, and
// printable ASCII is 0.
constexpr std::array<uint8_t, 256> MakeKinds() {
    std::array<uint8_t, 256> kinds{};
    for (size_t c = 0; c < 256; ++c) {
        if (c == '\r' || c == '\n') {
            kinds[c] = kLineBreak;
        } else if (c < 0x20 || c > 0x7E) {
            kinds[c] = kUnsafe;
        }
    }
    return kinds;
}
constexpr std::array<uint8_t, 256> kKinds = MakeKinds();

}  // namespace

// 17 percent rounded to nearest: 1000 bytes give 170 and 10 bytes give 2, so a 10-byte body with 3
// unsafe bytes is base64.
EncodingScan::EncodingScan(Kind kind, uint64_t totalLength)
    : kind_(kind), threshold_((totalLength * 17 + 50) / 100) {}

bool EncodingScan::HasNoBareLineBreak(std::string_view piece) {
    for (char c : piece) {
        // A CR must be followed by LF, which may be the first byte of the next piece; pendingCr_
        // carries that across pieces.
        if (pendingCr_) {
            pendingCr_ = false;
            if (c != '\n') {
                return false;
            }
        } else if (c == '\r') {
            pendingCr_ = true;
        } else if (c == '\n' || c == '\0') {
            return false;
        }
    }
    return true;
}

bool EncodingScan::IsBase64() const {
    // The PDF rule applies only once all four first bytes are known.
    const bool isPdf = started_ == sizeof start_ && std::memcmp(start_, "%PDF", 4) == 0;
    return noText_ || unsafe_ > threshold_ || (isPdf && unsafe_ > 0);
}

bool EncodingScan::Feed(std::string_view piece) {
    // The first four bytes are collected across pieces, however short each piece is.
    size_t startBytes = std::min(piece.size(), sizeof start_ - started_);
    std::memcpy(start_ + started_, piece.data(), startBytes);
    started_ += startBytes;
    if (kind_ == Kind::File && !HasNoBareLineBreak(piece)) {
        noText_ = true;
        return false;
    }
    for (size_t start = 0; start < piece.size(); start += kBlock) {
        const size_t end = std::min(piece.size(), start + kBlock);
        for (size_t i = start; i < end; ++i) {
            const uint8_t kind = kKinds[static_cast<unsigned char>(piece[i])];
            unsafe_ += kind & kUnsafe;
            // A break resets the column to 0 and then counts as 1: after 76 characters an LF is
            // column 1 again, while a 77th character without a break sets longLine_.
            column_ = ((kind & kLineBreak) ? 0 : column_) + 1;
            longLine_ |= column_ > kMaxSevenBitLine;
        }
        // The count only grows: once past the threshold (or, in a PDF document, above zero) the
        // answer is base64 whatever follows.
        if (IsBase64()) {
            return false;
        }
    }
    return true;
}

BodyEncoding EncodingScan::Result() const {
    // A file ending in CR is left with a bare CR pending, which makes it base64.
    if (IsBase64() || pendingCr_) {
        return BodyEncoding::Base64;
    }
    return (unsafe_ > 0 || longLine_) ? BodyEncoding::QuotedPrintable : BodyEncoding::SevenBit;
}

BodyEncoding ChooseTransferEncoding(const char* bytes, size_t length) {
    EncodingScan scan(EncodingScan::Kind::Text, length);
    scan.Feed(std::string_view(bytes, length));
    return scan.Result();
}

BodyEncoding ChooseFileTransferEncoding(const char* bytes, size_t length) {
    EncodingScan scan(EncodingScan::Kind::File, length);
    scan.Feed(std::string_view(bytes, length));
    return scan.Result();
}

}  // namespace mimepp
