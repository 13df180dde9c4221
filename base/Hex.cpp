/*
 * Hex encoding in lower or upper case, sharing one loop that takes a sixteen-digit table.
 */
#include "base/Hex.h"

namespace Hex {

namespace {

std::string EncodeWith(std::string_view bytes, const char (&digits)[17]) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        // High nibble first, so byte 0x1f becomes "1f".
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}

}  // namespace

std::string Encode(std::string_view bytes) {
    return EncodeWith(bytes, "0123456789abcdef");
}

std::string EncodeUpper(std::string_view bytes) {
    return EncodeWith(bytes, "0123456789ABCDEF");
}

}  // namespace Hex
