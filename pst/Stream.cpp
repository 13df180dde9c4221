/*
 * Byte streams: ReadRest drains any stream through its Read, MemoryStream reads from a byte
 * buffer, and ToHex formats bytes.
 */
#include "pst/Stream.h"

#include <algorithm>

#include "base/Hex.h"

namespace pst {

Bytes ByteStream::ReadRest() {
    Bytes out;
    uint8_t buffer[16384];
    // Reads 16 KiB at a time and stops on the first call that returns 0.
    while (size_t n = Read(buffer, sizeof buffer)) {
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

size_t MemoryStream::Read(uint8_t* out, size_t size) {
    // Returns 0 at or past the end, which ends ReadRest's loop.
    if (position_ >= data_.size()) {
        return 0;
    }
    size_t n = std::min<uint64_t>(size, data_.size() - position_);
    std::copy_n(data_.data() + position_, n, out);
    position_ += n;
    return n;
}

std::string ToHex(ByteSpan data) {
    return Hex::Encode({reinterpret_cast<const char*>(data.data()), data.size()});
}

}  // namespace pst
