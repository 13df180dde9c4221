#include "pst/Crc.h"

#include <zlib.h>

namespace pst {

// The same polynomial as zlib's crc32, which inverts the value before and after: inverting around
// it gives the plain running CRC, at zlib's speed (several times a table loop's; block CRCs are a
// large share of reading a file).
uint32_t PstCrc32(ByteSpan data, uint32_t crc) {
    return ~static_cast<uint32_t>(crc32_z(~crc, data.data(), data.size()));
}

}  // namespace pst
